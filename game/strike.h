// A strike: how rich the well is, its daily production of oil and gas, and
// the money it makes.
#pragma once

#include <cstdint>

#include "game/game_state.h"

inline constexpr int32_t OilPricePerBarrel = 11033;  // sales per barrel of daily production
inline constexpr int32_t GasPricePerFoot = 2607;     // sales per cubic foot of daily production
inline constexpr int32_t ProcessingPerFoot = 10;     // processing charge per foot of depth

struct Production {
  int32_t OilRate = 0;  // barrels of oil per day
  int32_t GasRate = 0;  // cubic feet of natural gas per day
};

// The grade 1 (poorest) to 4 (richest) that a draw r of 0..9 gives in a zone.
uint8_t StrikeGrade(PayZone zone, int32_t r);
// Draws the production pattern and then the two rates for a grade.
Production ChooseProduction(uint8_t grade);
// Oil rate, then gas rate, each base + Random(span + 1); both draws are made.
Production SetProductionRates(int32_t oilBase, int32_t oilSpan, int32_t gasBase, int32_t gasSpan);
// Announces the strike, shows the production and works out the well's money.
// Returns with the prompt window in force and cleared.
void StrikeWell(WellRecord& well, const Move& move);
