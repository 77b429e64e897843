/*
 * Opens an outgoing TCP connection under a single time limit, and offers a few calls on a socket
 * that is already open. ConnectTcp turns its timeout into one steady-clock deadline that Resolve
 * and then ConnectOne count down, so time spent on the name is taken from the connect. Errors
 * travel as errno values or resolver codes and end as words in why. The calls on an open socket
 * borrow the descriptor and never close it.
 */
#include "platform/line/tcp_connect.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoFree>;

// A name looked up in the background, so that the wait for the resolver has
// the same bound as the connect. Everything the lookup reads lives here.
struct Lookup {
  std::string Host, Port;
  addrinfo Hints{};
  gaicb Request{};
};

// Lookups still running when their time ran out and that could not be
// cancelled: the resolver's thread still writes into them, so they are kept.
std::vector<std::unique_ptr<Lookup>> abandonedLookups;

// AI_NUMERICSERV keeps the port from being looked up as a service name; SOCK_STREAM keeps an
// address from being listed once per socket type.
addrinfo Hints(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  return hints;
}

// For EAI_SYSTEM the reason is in errno, so call this before anything else can change it.
std::string ResolverWords(int rc) {
  return rc == EAI_SYSTEM ? std::string(std::strerror(errno)) : std::string(gai_strerror(rc));
}

AddrList Resolve(const std::string& host, const std::string& port, int64_t deadline,
                 std::string& why) {
  // A literal needs no resolver.
  const addrinfo numeric = Hints(AI_NUMERICHOST);
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &numeric, &found);
  if (rc == 0) return AddrList(found);
  // With AI_NUMERICHOST, EAI_NONAME only means the host is no literal, so it goes on to the
  // lookup; any other code is final.
  if (rc != EAI_NONAME) {
    why = ResolverWords(rc);
    return nullptr;
  }
  // On the heap, because the request points into this object and its address must hold even when
  // ownership moves to abandonedLookups.
  auto lookup = std::make_unique<Lookup>();
  lookup->Host = host;
  lookup->Port = port;
  lookup->Hints = Hints(0);
  lookup->Request.ar_name = lookup->Host.c_str();
  lookup->Request.ar_service = lookup->Port.c_str();
  lookup->Request.ar_request = &lookup->Hints;
  gaicb* list[1] = {&lookup->Request};
  rc = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
  if (rc != 0) {
    why = ResolverWords(rc);
    return nullptr;
  }
  for (;;) {
    // Asked before the clock is, so an answer already there counts even when the deadline has
    // passed.
    rc = gai_error(&lookup->Request);
    if (rc != EAI_INPROGRESS) break;
    const int64_t left = deadline - SteadyMs();
    if (left <= 0) break;
    // 2500 ms left becomes 2 s and 500,000,000 ns.
    const timespec wait{static_cast<time_t>(left / 1000),
                        static_cast<long>(left % 1000) * 1'000'000};
    gai_suspend(list, 1, &wait);  // returns early on completion or a signal; checked above
  }
  if (rc == EAI_INPROGRESS) {
    // The lookup may finish between the last check and this call: EAI_ALLDONE means its result is
    // ours to free. Once cancelled, nothing writes to it and it can go with this scope.
    const int cancelled = gai_cancel(&lookup->Request);
    if (cancelled == EAI_ALLDONE) {
      freeaddrinfo(lookup->Request.ar_result);
    } else if (cancelled != EAI_CANCELED) {
      abandonedLookups.push_back(std::move(lookup));
    }
    why = "no answer from the resolver in time";
    return nullptr;
  }
  if (rc != 0) {
    why = ResolverWords(rc);
    return nullptr;
  }
  return AddrList(lookup->Request.ar_result);
}

// One address: 0 and the descriptor, or the errno that stopped it.
int ConnectOne(const addrinfo& address, int64_t deadline, OwnedFd& out) {
  OwnedFd fd(socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    address.ai_protocol));
  if (!fd.Valid()) return errno;
  if (connect(fd.Get(), address.ai_addr, address.ai_addrlen) != 0) {
    // An interrupted connect goes on in the background, so EINTR is waited out like EINPROGRESS
    // rather than called again.
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    for (;;) {
      const int64_t left = deadline - SteadyMs();
      if (left <= 0) return ETIMEDOUT;
      pollfd p{fd.Get(), POLLOUT, 0};
      const int n = poll(&p, 1, static_cast<int>(left));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n > 0) break;
    }
    // Writable means only that the attempt is over; SO_ERROR tells whether it succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    if (err != 0) return err;
  }
  const int on = 1;
  // The result is ignored: the connection works without the option, only with delays.
  setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  out = std::move(fd);
  return 0;
}

}  // namespace

OwnedFd ConnectTcp(const std::string& host, uint16_t port, int timeoutMs, std::string& why) {
  const int64_t deadline = SteadyMs() + timeoutMs;
  const AddrList addresses = Resolve(host, std::to_string(port), deadline, why);
  if (addresses == nullptr) return OwnedFd();
  int err = ETIMEDOUT;
  for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    if (SteadyMs() >= deadline) {
      err = ETIMEDOUT;
      break;
    }
    OwnedFd fd;
    // Only the last error reaches why: if the first address refuses and time runs out before the
    // second, it reports the timeout.
    err = ConnectOne(*a, deadline, fd);
    if (err == 0) return fd;
  }
  why = std::strerror(err);
  return OwnedFd();
}

std::string PeerAddressText(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
    if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) return {};
  } else if (peer.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      if (inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text) == nullptr) return {};
    } else if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) {
      return {};
    }
  } else {
    return {};
  }
  return text;
}

int ReceiveNow(int fd, char* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  for (;;) {
    // MSG_DONTWAIT holds for this call alone, so the descriptor itself may be a blocking one.
    const ssize_t n = recv(fd, buffer, count, MSG_DONTWAIT);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno == EWOULDBLOCK ? EAGAIN : errno;
  }
}

void ShutdownSending(int fd) {
  shutdown(fd, SHUT_WR);
}
