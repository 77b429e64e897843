// The address of a connection's other end, as the door server logs and
// checks it: an IPv4 caller through an IPv6 socket in its IPv4 form.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/line/tcp_connect.h"

namespace {

// A connection on loopback: the listener of family `listen` bound to
// `address`, the client of family `connectFamily` to `to`; the peer the
// accepted side sees.
std::string PeerSeen(int listenFamily, const char* address, int connectFamily, const char* to) {
  const int listener = socket(listenFamily, SOCK_STREAM, 0);
  EXPECT_GE(listener, 0);
  sockaddr_storage bound{};
  socklen_t length = 0;
  if (listenFamily == AF_INET6) {
    const int off = 0;
    setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&bound);
    a6->sin6_family = AF_INET6;
    inet_pton(AF_INET6, address, &a6->sin6_addr);
    length = sizeof *a6;
  } else {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&bound);
    a4->sin_family = AF_INET;
    inet_pton(AF_INET, address, &a4->sin_addr);
    length = sizeof *a4;
  }
  EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&bound), length), 0);
  EXPECT_EQ(listen(listener, 1), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
  const uint16_t port = listenFamily == AF_INET6
                            ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port;
  const int client = socket(connectFamily, SOCK_STREAM, 0);
  sockaddr_storage target{};
  if (connectFamily == AF_INET6) {
    auto* t6 = reinterpret_cast<sockaddr_in6*>(&target);
    t6->sin6_family = AF_INET6;
    t6->sin6_port = port;
    inet_pton(AF_INET6, to, &t6->sin6_addr);
  } else {
    auto* t4 = reinterpret_cast<sockaddr_in*>(&target);
    t4->sin_family = AF_INET;
    t4->sin_port = port;
    inet_pton(AF_INET, to, &t4->sin_addr);
  }
  EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&target),
                    connectFamily == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in)),
            0);
  const int accepted = accept(listener, nullptr, nullptr);
  const std::string peer = PeerAddressText(accepted);
  close(accepted);
  close(client);
  close(listener);
  return peer;
}

// Whether this host has IPv6 loopback at all.
bool HasIpv6Loopback() {
  const int s = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool ok = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (s >= 0) close(s);
  return ok;
}

TEST(PeerAddress, EachFamilyAsItIsAndAnIpv4CallerThroughIpv6AsIpv4) {
  EXPECT_EQ(PeerSeen(AF_INET, "127.0.0.1", AF_INET, "127.0.0.1"), "127.0.0.1");
  if (!HasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this host";
  EXPECT_EQ(PeerSeen(AF_INET6, "::1", AF_INET6, "::1"), "::1");
  EXPECT_EQ(PeerSeen(AF_INET6, "::ffff:127.0.0.1", AF_INET, "127.0.0.1"), "127.0.0.1");
}

TEST(PeerAddress, AConnectionThatIsNoTcpSocketHasNone) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(PeerAddressText(pair[0]), "");
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
