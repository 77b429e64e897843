// The balance sheet that ends every well, and the one place where a well's
// result reaches the game: Cash, TotalReserves and the well's WellList entry.
#pragma once

#include "game/game_state.h"

// Drawn in the right panel while WellNo still holds this well's number; leaves
// the whole screen as the window.
void ShowBalanceSheet(WellRecord& well, const Move& move);
