// The floor for answering a key: wait until the socket on standard input is
// readable, read what came, send it back. Three system calls a key.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int main() {
  char buffer[256];
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) return 1;
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) return 0;
    if (send(STDIN_FILENO, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return 1;
  }
}
