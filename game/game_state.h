// The state of one game: the field, the cash, the wells drilled and the move
// being read. One instance, reset by NewField at the start of every game.
#pragma once

#include <array>
#include <cstdint>

enum PayZone : uint8_t { NoZone = 0, Shallow = 1, Medium = 2, Deep = 3 };

inline constexpr int FieldRows = 10;
inline constexpr int FieldCols = 15;
inline constexpr int32_t StartingCash = 1'000'000;
inline constexpr int MaxWells = 10;

struct Site {
  bool Prospect = false;
  bool Surveyed = false;
  bool Show = false;
  uint16_t PayDepth = 0;
  PayZone Zone = NoZone;
};

struct WellSummary {
  int32_t Earnings = 0;
  int32_t Reserves = 0;
};

struct Move {
  uint8_t Col = 0;
  uint8_t Row = 0;
  bool SiteChosen = false;
  bool DrillHere = false;
};

struct WellRecord {
  int32_t CurrentDepth = 0;
  int32_t WellBalance = 0;
  int32_t OilSales = 0;
  int32_t GasSales = 0;
  int32_t ProcessingCost = 0;
  int32_t OverheadCost = 0;
  int32_t Reserves = 0;
};

struct GameState {
  std::array<Site, FieldRows * FieldCols> Field{};
  int32_t Cash = StartingCash;
  int32_t TotalReserves = 0;
  uint8_t WellNo = 1;
  bool QuitRequested = false;
  std::array<WellSummary, MaxWells + 1> WellList{};  // 1..10; index 0 unused
  bool WellListShown = false;  // lives for the whole run, not reset by NewField
  // Minutes figure of the last low-time warning that beeped; lives for the
  // whole run, so each of the last four minutes beeps at most once.
  uint16_t LastWarnedMinutes = 5;
};

extern GameState TheGame;

// Puts the whole record back to its program-start values (tests).
void ResetGameState();

// The cell in row 1..10, column 1..15.
inline Site& SiteAt(int row, int col) {
  return TheGame.Field[(row - 1) * FieldCols + (col - 1)];
}
