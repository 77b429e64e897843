#include "game/door_run.h"

#include "door/comm/comm.h"
#include "door/league/league_door.h"
#include "door/mtask/multitasker.h"
#include "door/server/rlogin_entry.h"
#include "door/shell/hall_of_fame.h"
#include "door/startup/fatal_error.h"
#include "door/startup/startup.h"
#include "door/term/output.h"
#include "door/term/sysop_seat.h"
#include "game/game_main.h"
#include "platform/host/host_exit.h"
#include "platform/host/trace.h"

void RunDoor(int argc, char** argv, void (*startup)(int argc, char** argv)) {
  // First, so that everything after it, start-up errors included, is traced.
  TraceStartFromEnvironment(argc, argv);
  InstallSignalHandlers();
  MultitaskerInit();
  TerminalInit();
  LocateErrorLog();
  // The sysop's terminal is not the caller's: with the call on standard I/O
  // the console stays in memory. Start-up finds the caller's line, so the
  // terminal opens after it, or at a start-up error to show the report.
  SetFatalErrorScreen(OpenSysopTerminalForDoor);
  startup(argc, argv);
  // Standard error is known now not to be the caller's line (its problems go there).
  LeagueOpenForDoor();
  OpenSysopTerminalForDoor();
  // Watchers see the console from here on, whether or not a terminal does.
  OpenDoorSeat();
  // Before the first screen: which glyphs the caller's terminal shows.
  CommLearnCharset();
  LoadBbsName();
  GameMain();
}

int RloginMain(const std::vector<std::string>&) {
  static char program[] = "derrikon";
  static char verb[] = "--rlogin";
  char* argv[] = {program, verb, nullptr};
  RunDoor(2, argv, [](int, char**) { RloginStartup(); });
}
