// The end of a game: the score, the hall of fame shared by every node, the
// bulletin for the BBS, the play-again question and the goodbye.
#pragma once

#include <string_view>

// Title: the plural noun for the players ("Drillers"). The score is the game's
// final Cash.
void EndOfGame(std::string_view Title, bool Eligible, bool ScoreIsMoney, bool HigherIsBetter);
