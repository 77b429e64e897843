#include "platform/serve/listen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/host/host_io.h"
#include "platform/line/channel.h"

namespace {

std::string Reason(std::string_view what, const std::string& where, int err) {
  return std::string(what) + " " + where + ": " + std::strerror(err);
}

std::string ListenText(const ListenAddress& where, bool ipv6) {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (where.AnyAddress)
    return std::string(ipv6 ? "[::]" : "0.0.0.0") + ":" + std::to_string(where.Port);
  if (where.Ipv6) {
    inet_ntop(AF_INET6, &where.V6, buffer, sizeof buffer);
    return "[" + std::string(buffer) + "]:" + std::to_string(where.Port);
  }
  inet_ntop(AF_INET, &where.V4, buffer, sizeof buffer);
  return std::string(buffer) + ":" + std::to_string(where.Port);
}

// One socket for one family; errno's value when it cannot be had.
int OpenOne(const ListenAddress& where, bool ipv6, OwnedFd& out) {
  OwnedFd fd(socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return errno;
  const int on = 1;
  // A server restarted while its old connections linger in TIME_WAIT must
  // get its port back at once.
  setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage address{};
  socklen_t length = 0;
  if (ipv6) {
    // Each family has its own socket, so that a host without IPv4 or IPv6
    // still listens on the other, whatever bindv6only says.
    setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(where.Port);
    v6->sin6_addr = where.AnyAddress ? in6addr_any : where.V6;
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(where.Port);
    v4->sin_addr.s_addr = where.AnyAddress ? htonl(INADDR_ANY) : where.V4.s_addr;
    length = sizeof *v4;
  }
  if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0) return errno;
  if (listen(fd.Get(), SOMAXCONN) != 0) return errno;
  out = std::move(fd);
  return 0;
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& error) {
  ListenAddress where;
  std::string_view port = text;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = "an IPv6 address is written in brackets before the port: [::1]:2513";
      return std::nullopt;
    }
    const std::string address(text.substr(1, close - 1));
    if (inet_pton(AF_INET6, address.c_str(), &where.V6) != 1) {
      error = "not an IPv6 address: " + address;
      return std::nullopt;
    }
    where.AnyAddress = false;
    where.Ipv6 = true;
    port = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    const std::string address(text.substr(0, colon));
    if (address.find(':') != std::string::npos) {
      error = "an IPv6 address is written in brackets before the port: [::1]:2513";
      return std::nullopt;
    }
    if (inet_pton(AF_INET, address.c_str(), &where.V4) != 1) {
      error = "not an IPv4 address: " + address;
      return std::nullopt;
    }
    where.AnyAddress = false;
    port = text.substr(colon + 1);
  }
  const std::optional<uint16_t> number = ParsePortNumber(port);
  if (!number) {
    error = "not a port (1 to 65535): " + std::string(port);
    return std::nullopt;
  }
  where.Port = *number;
  return where;
}

std::vector<OwnedFd> OpenListeners(const ListenAddress& where, std::string& error) {
  std::vector<OwnedFd> listeners;
  if (!where.AnyAddress) {
    OwnedFd fd;
    if (const int err = OpenOne(where, where.Ipv6, fd); err != 0) {
      error = Reason("cannot listen on", ListenText(where, where.Ipv6), err);
      return {};
    }
    listeners.push_back(std::move(fd));
    return listeners;
  }
  for (const bool ipv6 : {true, false}) {
    OwnedFd fd;
    const int err = OpenOne(where, ipv6, fd);
    // A family the host does not have is left out; any other failure is one.
    if (err == EAFNOSUPPORT || (ipv6 && err == EADDRNOTAVAIL)) continue;
    if (err != 0) {
      error = Reason("cannot listen on", ListenText(where, ipv6), err);
      return {};
    }
    listeners.push_back(std::move(fd));
  }
  if (listeners.empty())
    error = "cannot listen on port " + std::to_string(where.Port) + ": no IPv4 or IPv6";
  return listeners;
}
