// Whole games in local play, driven through the keyboard on the fake clock,
// with the final screen compared cell by cell with a stored snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/mtask/multitasker.h"
#include "door/term/status.h"
#include "game/field.h"
#include "game/turn_loop.h"
#include "platform/host/random.h"
#include "tests/game/game_support.h"
#include "tests/support/game_keys.h"

namespace {

void StartGame() {
  StartLocalGame();
  NewField();
  TheGame.Field.fill(Site{});
}

void ExpectScreen(const char* name) {
  EXPECT_EQ(CompareWithSnapshot(TheConsole, SnapshotDir, name), "");
}

// The draws of the richest strike: grade 4, gas only, 4750 cubic feet a day,
// reserves seven times the sales, the most overhead.
const std::vector<double> RichestGas = {9, 2, 0, 3000, 4, 75};

TEST(PlayGame, QuittingAtOnceEndsOnTheClosingChargeAlone) {
  StartGame();
  SiteAt(5, 5) = Site{true, false, true, 4000, Shallow};
  TypeKeys({"q", "y"});
  PlayGame();
  EXPECT_EQ(TheGame.Cash, -180000);
  EXPECT_TRUE(TheGame.QuitRequested);
  EXPECT_EQ(TheGame.WellNo, 1);
  EXPECT_TRUE(TheGame.WellListShown);
  ExpectScreen("game_quit_at_once");
}

TEST(PlayGame, TenWellsEndTheGameAndTheSettlementAddsThreeTenthsOfTheReserves) {
  StartGame();
  for (int col = 1; col <= 8; ++col) SiteAt(1, col) = Site{true, false, true, 10000, Deep};
  SiteAt(2, 1) = Site{true, false, false, 0, Shallow};
  SiteAt(2, 2) = Site{true, false, true, 9000, Medium};
  SiteAt(3, 3) = Site{true, false, true, 4000, Shallow};
  SiteAt(6, 5) = Site{true, false, false, 0, Medium};
  SiteAt(10, 15) = Site{true, false, false, 0, Deep};

  std::vector<double> draws = {9, 9, 75, 1750, 0, 0};  // the medium well: grade 4, both
  for (int well = 0; well < 8; ++well)
    draws.insert(draws.end(), RichestGas.begin(), RichestGas.end());
  ScriptRandom(draws);

  std::vector<std::string> keys = {
      "x",                                      // not a move: a beep
      "2",      "c", "n",                       // report on 2C, declined
      "2",      "c", "n",                       // again: free
      "1",      "a", "y", "n",                  // well 1: no show, not deeper
      "w",                                      // the well list back
      "1",      "b", "y", "y", "10001\r", " ",  // well 2: too deep, refused
      "9000\r", " ", " ",                       // struck at the pay depth
      "m",                                      // the map again
      "5",      "P",                            // no such column: a beep
  };
  for (char col = 'a'; col <= 'h'; ++col) {
    keys.insert(keys.end(), {"0", std::string(1, col), "y", " ", " "});
    if (col == 'a') keys.insert(keys.end(), {"0", "a"});  // drilled: a beep
  }
  TypeKeys(keys);

  PlayGame();

  EXPECT_TRUE(RandomScriptEmpty());
  EXPECT_EQ(TheGame.WellNo, 11);
  EXPECT_FALSE(TheGame.QuitRequested);
  EXPECT_EQ(TheGame.WellList[1].Earnings, -90000);
  EXPECT_EQ(TheGame.WellList[2].Earnings, 6252390);
  EXPECT_EQ(TheGame.WellList[2].Reserves, 23344200);
  EXPECT_EQ(TheGame.WellList[10].Earnings, 9973063);
  EXPECT_EQ(TheGame.TotalReserves, 716806200);
  // 86,836,894 in cash, less the charge, plus 215,041,860: three times the
  // reserves does not fit in 32 bits.
  EXPECT_EQ(TheGame.Cash, 300698754);
  EXPECT_EQ(TheConsole.Bells, 1u + 1 + 1 + 1 + 9 * 3);
  EXPECT_TRUE(SiteAt(3, 3).Prospect);
  EXPECT_TRUE(SiteAt(3, 3).Surveyed);
  ExpectScreen("game_ten_wells");
}

TEST(PlayGame, CashBelowZeroEndsAtOnceWithoutTheSettlement) {
  StartGame();
  SiteAt(10, 14) = Site{true, false, false, 0, Deep};
  SiteAt(10, 15) = Site{true, false, false, 0, Deep};
  TypeKeys({"9", "n", "y", "y", "15000\r", " ",  //
            "9", "o", "y", "y", "15000\r", " "});
  PlayGame();
  EXPECT_EQ(TheGame.Cash, 1000000 - 2 * 10000 - 2 * 600000);
  EXPECT_EQ(TheGame.WellNo, 3);
  EXPECT_EQ(TheGame.TotalReserves, 0);
  EXPECT_FALSE(TheGame.WellListShown);
  // The prompt window is cleared, as the settlement clears it, and the end of
  // the game writes from its top left.
  ExpectScreen("game_broke");
  EXPECT_EQ(TheConsole.CursorCol, 1);
  EXPECT_EQ(TheConsole.CursorRow, 18);
}

TEST(PlayGame, ReportThatLeavesCashBelowZeroEndsTheGame) {
  StartGame();
  TheGame.Cash = 5000;
  SiteAt(4, 4) = Site{true, false, true, 4000, Shallow};
  TypeKeys({"3", "d"});
  PlayGame();
  EXPECT_EQ(TheGame.Cash, -5000);
  EXPECT_EQ(TheGame.WellNo, 1);
  EXPECT_EQ(TheConsole.CursorCol, 1);
  EXPECT_EQ(TheConsole.CursorRow, 18);
  for (int row = 18; row <= 24; ++row) EXPECT_EQ(Trimmed(row), "") << row;
}

TEST(PlayGame, TimeRunningOutAtThePromptClosesWithTheSettlement) {
  StartGame();
  TheDoor.TimeLimitKnown = true;
  TheDoor.TimeLeftTicks = 2 * TicksPerMinute + 50;
  SiteAt(5, 5) = Site{true, false, true, 4000, Shallow};
  // The caller sits at the prompt for three minutes, then asks for the map.
  TypeKeys({"m"}, ClockNowNs() + 180 * OneSecondNs);
  PlayGame();
  EXPECT_TRUE(TheDoor.GameTimeUp);
  EXPECT_TRUE(TheMultitasker.TimeExpired);
  EXPECT_EQ(TheGame.Cash, -180000);
  EXPECT_EQ(TheGame.LastWarnedMinutes, 3);
  EXPECT_EQ(TheConsole.Bells, 1u);
  EXPECT_EQ(TheStatus.StatusPage, 1);
  ExpectScreen("game_time_up");
}

}  // namespace
