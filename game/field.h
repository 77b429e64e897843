// The figures of each pay zone and the generation of a fresh field.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/game_state.h"

inline constexpr int32_t SurveyCost = 10'000;

// First drilling depth of a zone: 4500, 7500 or 11000 feet.
int32_t TargetDepth(PayZone zone);
// Top and bottom of the pay zone, in feet.
inline int32_t ZoneTop(PayZone zone) {
  return 3000 * zone + 1000;
}
inline int32_t ZoneBottom(PayZone zone) {
  return 1000 * zone * zone + 6000;
}
// Drilling cost per foot, in dollars.
inline int32_t CostPerFoot(PayZone zone) {
  return 10 * zone + 10;
}

// The zone's map letter ("S", "M", "D") and the texts of the geological report.
std::string_view ZoneLetter(PayZone zone);
std::string_view ZoneRangeText(PayZone zone);
std::string_view ZoneTargetText(PayZone zone);
// Puts the map color of a surveyed site of the zone in force.
void ZoneColor(PayZone zone);

// Resets the game state for a new game and lays out a fresh field.
void NewField();
