// Derrikon: the start-up sequence of the door, then the game.
#include "door/comm/comm.h"
#include "door/league/league_door.h"
#include "door/mtask/multitasker.h"
#include "door/shell/hall_of_fame.h"
#include "door/shell/web_page.h"
#include "door/startup/fatal_error.h"
#include "door/startup/startup.h"
#include "door/term/output.h"
#include "door/term/sysop_seat.h"
#include "game/game_main.h"
#include "game/verbs.h"
#include "platform/host/host_exit.h"
#include "platform/host/trace.h"

int main(int argc, char** argv) {
  // A sysop asking at a shell what this is, watching a running door, or the
  // league's verbs run by the sysop, the mailer or cron: none is a door's run,
  // so it is answered before anything of one starts (no trace, no screen, no
  // log and no wait).
  if (const Verb* verb = FindVerb(std::vector<std::string>(argv + 1, argv + argc)))
    return verb->Main(std::vector<std::string>(argv + 2, argv + argc));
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
  DoorStartup(argc, argv);
  // Standard error is known now not to be the caller's line (its problems go there).
  LeagueOpenForDoor();
  OpenSysopTerminalForDoor();
  // Watchers see the console from here on, whether or not a terminal does.
  OpenDoorSeat();
  // Before the first screen: which glyphs the caller's terminal shows.
  CommLearnCharset();
  LoadBbsName();
  LocateWebPages();
  GameMain();
}
