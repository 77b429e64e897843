// The league's table as a web page (DERLEAG.HTM), written with DERLEAG.TXT:
// what the bulletin shows, with the board of each caller, published by this
// board.
#pragma once

#include <string>
#include <string_view>

#include "door/league/league_rules.h"
#include "platform/host/clock.h"

std::string LeagueWebPage(const LeagueView& view, std::string_view leagueId,
                          std::string_view boardName, const LocalDateTime& updated);
