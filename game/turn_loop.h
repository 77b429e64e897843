// One game's turn loop with its closing settlement, the status lines and the
// move prompt, and the reading of a move.
#pragma once

#include <cstdint>

#include "game/game_state.h"

inline constexpr int32_t ClosingCharge = 1'180'000;
// Ticks between redraws of the sysop's status line while a move is awaited.
inline constexpr int32_t StatusRedrawTicks = 182;

// Plays one game on a field NewField has laid out; on return Cash is the final worth.
void PlayGame();
// The low-time warnings, the wells and cash left and "Enter move > ". Sets
// GameTimeUp instead when the caller's time is up.
void ShowStatusPrompt();
// Reads a command or a site; acts on commands, leaves a site in the move.
void ReadMove(Move& move);
void RedrawScreen(bool showMap, bool showWells);
// The final worth after the closing settlement: the charge taken and 30% of
// the reserves added, fraction cut off.
int32_t SettledCash(int32_t cash, int32_t totalReserves);
