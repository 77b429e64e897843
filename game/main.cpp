// Derrikon: the start-up sequence of the door, then the game.
#include "door/mtask/multitasker.h"
#include "platform/host_exit.h"

int main() {
  InstallSignalHandlers();
  MultitaskerInit();
  HostExit(0);
}
