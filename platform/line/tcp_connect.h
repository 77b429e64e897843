// An outgoing TCP connection, for a board that opens a port for its door and
// relays the caller through it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/host_io.h"

// How long finding the board and connecting to it may take together.
inline constexpr int ConnectTimeoutMs = 10'000;

// Connects to host (an IPv4 or IPv6 literal, or a name) on port, trying each
// address the name has in turn, all within timeoutMs. The stream is
// non-blocking and close-on-exec, and sends small writes at once (no Nagle
// delay: a caller's echo is one byte). On failure the descriptor is invalid
// and why says what went wrong, in the system's or the resolver's words.
OwnedFd ConnectTcp(const std::string& host, uint16_t port, int timeoutMs, std::string& why);
