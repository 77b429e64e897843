// Derrikon: the start-up sequence of the door, then the game.
#include "door/comm/comm.h"
#include "door/league/league_door.h"
#include "door/league/league_verbs.h"
#include "door/mtask/multitasker.h"
#include "door/shell/hall_of_fame.h"
#include "door/startup/fatal_error.h"
#include "door/startup/startup.h"
#include "door/startup/usage.h"
#include "door/term/output.h"
#include "door/term/sysop_seat.h"
#include "game/game_main.h"
#include "platform/host/host_exit.h"
#include "platform/host/trace.h"
#include "platform/seat/watch.h"

int main(int argc, char** argv) {
  // A sysop asking at a shell what this is: answered before anything of a
  // door's run starts, so no trace, no screen, no log and no wait.
  if (argc == 2 && AsksForInformation({argv[1]})) return AnswerInformationRequest(argv[1]);
  // A sysop watching a running door is no door's run either.
  if (argc >= 2 && std::string_view(argv[1]) == "--watch")
    return WatchMain(std::vector<std::string>(argv + 2, argv + argc));
  // Nor are the league's verbs, run by the sysop, the mailer or cron.
  if (argc >= 2) {
    const std::string_view verb = argv[1];
    const std::vector<std::string> rest(argv + 2, argv + argc);
    if (verb == "--league-keygen") return LeagueKeygenMain(rest);
    if (verb == "--league-send") return LeagueSendMain(rest);
    if (verb == "--league-toss") return LeagueTossMain(rest);
    if (verb == "--league") return LeagueStatusMain(rest);
  }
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
  GameMain();
}
