// The door server's listening side: what `--serve [ADDRESS:]PORT` names and
// the sockets that listen there. The parsing does no I/O.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_io.h"

// Where to listen: an IPv4 or IPv6 address, or every address (the port alone).
struct ListenAddress {
  bool AnyAddress = true;
  bool Ipv6 = false;  // with an address: which family it is
  in_addr V4{};       // the IPv4 address
  in6_addr V6{};      // the IPv6 address
  uint16_t Port = 0;
};

// Reads "PORT", "IPv4:PORT" or "[IPv6]:PORT" (a port of 1 to 65535). On a
// fault: nothing, with the reason in words in error.
std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& error);

// The listening sockets for where, non-blocking and closed on exec: one for
// the address, or for every address an IPv6 one (IPv6 only) and an IPv4 one;
// a host without IPv6 listens on IPv4 alone. None, with the reason in error,
// when one cannot be had (a port in use, an address not this machine's).
std::vector<OwnedFd> OpenListeners(const ListenAddress& where, std::string& error);
