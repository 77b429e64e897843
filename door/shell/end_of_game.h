// The end of a game: the score, the hall of fame shared by every node, the
// bulletin for the BBS, the play-again question and the goodbye.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/shell/hall_of_fame.h"

// Score: the game's final worth. Title: the plural noun for the players
// ("Drillers"). True when the caller takes another game; false when the call
// goes back to the BBS (declined, not allowed, or too little time left).
bool EndOfGame(int32_t Score, std::string_view Title, bool Eligible, bool ScoreIsMoney,
               bool HigherIsBetter);

// What runs after the hall of fame and its closing line, when something is
// set: a board in a league shows the league's table there (door/league sets
// it at start-up). Nothing is set by default.
using AfterHallOfFameHook = void (*)(const HallOfFame& hof);
void SetAfterHallOfFame(AfterHallOfFameHook hook);
