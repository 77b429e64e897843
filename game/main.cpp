// Derrikon: the start-up sequence of the door, then the game.
#include <unistd.h>

#include "door/mtask/multitasker.h"
#include "door/shell/hall_of_fame.h"
#include "door/startup/fatal_error.h"
#include "door/startup/startup.h"
#include "door/term/output.h"
#include "game/game_main.h"
#include "platform/host_exit.h"
#include "platform/sysop_terminal.h"

int main(int argc, char** argv) {
  InstallSignalHandlers();
  // The sysop's terminal first, so that its exit hook runs last of all and the
  // terminal is put back whatever ends the program.
  SysopTerminalOpen(STDIN_FILENO, STDOUT_FILENO);
  MultitaskerInit();
  TerminalInit();
  LocateErrorLog();
  DoorStartup(argc, argv);
  LoadBbsName();
  GameMain();
}
