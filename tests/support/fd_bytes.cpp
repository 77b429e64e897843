/*
 * Polls a descriptor in short bounded steps, until enough bytes are queued or until it falls
 * quiet, so that a silent peer cannot hang a test.
 */
#include "tests/support/fd_bytes.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

bool WaitBytes(int fd, std::size_t atLeast) {
  for (int i = 0; i < 200; ++i) {
    int n = 0;
    // FIONREAD counts the queued bytes without taking them, so a later read still gets them all.
    if (ioctl(fd, FIONREAD, &n) == 0 && static_cast<std::size_t>(n) >= atLeast) return true;
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 10);
  }
  return false;
}

std::string ReadAvailable(int fd) {
  std::string out;
  char buf[8192];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}
