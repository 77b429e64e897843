// The end of a game: the score, the hall of fame shared by every node, the
// bulletin for the BBS, the play-again question and the goodbye.
#pragma once

#include <cstdint>
#include <string_view>

// Score: the game's final worth. Title: the plural noun for the players
// ("Drillers"). True when the caller takes another game; false when the call
// goes back to the BBS (declined, not allowed, or too little time left).
bool EndOfGame(int32_t Score, std::string_view Title, bool Eligible, bool ScoreIsMoney,
               bool HigherIsBetter);
