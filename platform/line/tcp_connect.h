// An outgoing TCP connection, for a board that opens a port for its door and
// relays the caller through it.
#pragma once

#include <cstddef>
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

// The address of a TCP connection's other end, as text ("192.0.2.7",
// "2001:db8::1"; an IPv4 peer reached through an IPv6 socket in its IPv4
// form). Empty when fd is no connected TCP socket.
std::string PeerAddressText(int fd);
// One receive of what a socket holds now, up to count, never waiting: 0 with
// got (0: the other side has ended), or the errno (EAGAIN: nothing yet).
int ReceiveNow(int fd, char* buffer, std::size_t count, std::size_t& got);
// Sends nothing more on the socket (what was sent still arrives); its input
// stays open, to be read to its end.
void ShutdownSending(int fd);
