// The league in a door's run. LEAGUE.CFG is read once at start-up; with a
// usable one, the end of every game sends this board's month when the game
// changed this month's list (a score placed, or the month turned), then shows
// the league's page after the hall of fame. Without LEAGUE.CFG nothing at all
// changes; with one the door cannot use, the problems go to the error log and
// standard error, and the game plays on without the league.
#pragma once

#include <string_view>

#include "door/league/league_config.h"
#include "door/shell/hall_of_fame.h"

// After start-up has found the caller's line (so that standard error is
// known not to be it), before the first screen.
void LeagueOpenForDoor();

// The end of a game, with the hall of fame as it ended (the hook the shell
// runs after the hall of fame).
void LeagueAfterGame(const HallOfFame& hof);

// The problems of a LEAGUE.CFG: one entry in the error log, and the lines on
// standard error when toStandardError. The lines, each ending in "\n".
std::string ReportLeagueProblems(const LeagueConfigRead& read, bool toStandardError);

// What stopped a verb's piece of league work: one entry in the error log, as
// the mailer's and cron's runs have no reader of standard error.
void LogLeagueStop(std::string_view problem);

// No league, nothing set (tests).
void ResetLeagueDoor();
