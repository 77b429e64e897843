// The floor for a process that waits: blocked in one read of its standard
// input (a socket the benchmark holds) until the end of file.
#include <unistd.h>

int main() {
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
}
