// The smallest C++ program that prints a line: the floor for start-up time
// and resident memory.
#include <iostream>

int main() {
  std::cout << "Hello.\n";
}
