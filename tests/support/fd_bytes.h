// Bytes on the far end of a test's socket or pseudo-terminal, outside the
// door's own waits: the kernel passes a pseudo-terminal's bytes on a little
// later than a socket's, so a test waits for them with a bound.
#pragma once

#include <cstddef>
#include <string>

// Waits (at most about two seconds) until at least atLeast bytes can be read.
bool WaitBytes(int fd, std::size_t atLeast);
// Everything that arrives until the descriptor stays quiet for 20 ms.
std::string ReadAvailable(int fd);
