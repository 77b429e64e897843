/*
 * Joins the league to a door's run through two variables, the settings and a flag that says they
 * may be used. LeagueOpenForDoor reads the settings; a file without problems fills both and
 * registers LeagueAfterGame as the hook after the hall of fame, while a faulty one is reported and
 * leaves the hook unset. LeagueAfterGame sends this board's month first and reads the league's
 * view afterwards for the page. Failures end in a log, not in the game.
 */
#include "door/league/league_door.h"

#include <unistd.h>

#include "door/league/league_page.h"
#include "door/league/league_work.h"
#include "door/mtask/multitasker.h"
#include "door/shell/end_of_game.h"
#include "door/startup/fatal_error.h"
#include "door/state/door_state.h"
#include "platform/host/devices.h"
#include "platform/host/host_io.h"
#include "platform/line/channel.h"

namespace {

// Turns true only once league holds settings without problems, so whoever finds it true may use
// league.
bool leagueOn = false;
LeagueConfig league;

// On standard I/O the caller's line may be standard error too: a sysop's
// message there would reach the caller's screen.
bool StandardErrorIsCallersLine() {
  // A local game has no caller's line to compare, so this comes before the line is asked for.
  if (TheDoor.LocalOnly) return false;
  const HostLine* line = HostChannelLine(TheDoor.FossilPort);
  return line != nullptr &&
         (SameDevice(STDERR_FILENO, line->InFd) || SameDevice(STDERR_FILENO, line->OutFd));
}

// An error log entry's first two lines: the program, and what happened when.
std::string EntryHead(std::string_view what) {
  const LocalDateTime t = ClockLocalNow();
  return ProductName() + "\r\n" + std::string(what) + " at " + ErrorLogTime(t, t) + ".\r\n";
}

}  // namespace

void LogLeagueStop(std::string_view problem) {
  AppendErrorLogEntry(EntryHead("League work stopped") + std::string(problem) + "\r\n\r\n");
}

std::string ReportLeagueProblems(const LeagueConfigRead& read, bool toStandardError) {
  std::string entry = EntryHead("League settings not used");
  std::string lines;
  for (const ConfigProblem& p : read.Problems) {
    const std::string text = ProblemText(read.Config.Path, p);
    entry += text + "\r\n";
    lines += text + "\n";
  }
  // This closing line goes to standard error and the returned text; the log entry does without it.
  lines += "The board plays without the league until " + read.Config.Path + " is mended.\n";
  entry += "\r\n";
  AppendErrorLogEntry(entry);
  if (toStandardError) WriteStandardError(lines);
  return lines;
}

void LeagueOpenForDoor() {
  LeagueConfigRead read = ReadLeagueConfig(TheMultitasker.ProgramDir, ConfigUse::League);
  if (!read.Found) return;
  if (!read.Problems.empty()) {
    ReportLeagueProblems(read, !StandardErrorIsCallersLine());
    return;
  }
  league = std::move(read.Config);
  leagueOn = true;
  SetAfterHallOfFame(LeagueAfterGame);
}

void LeagueAfterGame(const HallOfFame& hof) {
  if (!leagueOn) return;
  const LeagueFiles files = LeagueFilesIn(league.Dir);
  // A game that placed nothing still carries what an earlier send missed.
  const OwnPut put = hof.Placed || hof.MonthChanged ? OwnPut::ThisMonth : OwnPut::IfChanged;
  const LeagueResult sent = SendOwnMonth(league, GameLockAttempts, false, put);
  // A failed send does not end the function: the page is still shown from what can be read.
  if (!sent.Ok) LeagueLog(files, {"this board's month was not sent: " + sent.Problem});
  LeagueView view;
  LeagueState state;
  std::string problem;
  if (!ReadLeagueView(league, view, state, problem)) {
    LeagueLog(files, {"the league's page was not shown: " + problem});
    return;
  }
  ShowLeaguePage(view, league.LeagueId);
}

void ResetLeagueDoor() {
  leagueOn = false;
  league = LeagueConfig();
  SetAfterHallOfFame(nullptr);
}
