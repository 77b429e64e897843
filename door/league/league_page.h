// The league as callers see it: the page after the board's own hall of fame,
// and the bulletin DERLEAG.TXT the board shows. Both list caller, board,
// amount and date: this month's top twenty, last month's top three and the
// all-time best. Every name in them is printable (a packet with a control
// byte is refused, and this board's own names are cleaned), so nothing from
// another board can steer a caller's terminal.
#pragma once

#include <string>
#include <string_view>

#include "door/league/league_rules.h"

// The bulletin, every line ending in CR LF, as the hall of fame's bulletin.
// It is the league's, not the board's: every board of the league writes the
// same one once the table has gone round.
std::string LeagueBulletinText(const LeagueView& view, std::string_view leagueId);

// One line of a list: caller, board, amount and date in fixed columns.
std::string LeagueRow(const LeagueScore& score);

// Asks for a key, then shows the table, a screenful at a time.
void ShowLeaguePage(const LeagueView& view, std::string_view leagueId);
