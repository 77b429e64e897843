/*
 * Draws the field map, the well list and the two cleared areas on the in-memory console and
 * compares text and color attributes at fixed positions. The drawing code takes its input from the
 * globals, so a test first calls StartLocalGame, then sets TheGame, TheDoor or single sites, and
 * draws last. The screen is shared out by columns and rows: the map fills columns 1 to 51, the
 * right panel columns 52 to 80, and the prompt window starts at row 18.
 */
#include "game/map_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "game/turn_loop.h"
#include "tests/game/game_support.h"

namespace {

// One site of every kind in row 3 (screen row 7): a prospect, one surveyed in
// each zone, a drilled one, an empty cell.
void LayOutRowThree() {
  // The values are Prospect, Surveyed, Show, PayDepth and Zone, in that order.
  SiteAt(3, 1) = Site{true, false, false, 0, Medium};
  SiteAt(3, 2) = Site{true, true, false, 0, Shallow};
  SiteAt(3, 3) = Site{true, true, false, 0, Medium};
  SiteAt(3, 4) = Site{true, true, true, 10000, Deep};
  // Drilling is recorded by Prospect turning false while Surveyed and Show stay set; the map then
  // prints the same dot as for an empty cell.
  SiteAt(3, 5) = Site{false, true, true, 4000, Shallow};  // drilled
}

TEST(FieldMap, LayoutGlyphsAndColors) {
  StartLocalGame();
  LayOutRowThree();
  RedrawScreen(true, false);

  EXPECT_EQ(Trimmed(1), "             * * *   DERRIKON MAP   * * *");
  EXPECT_EQ(Trimmed(2), std::string(51, '-'));
  EXPECT_EQ(Trimmed(3), "    A  B  C  D  E  F  G  H  I  J  K  L  M  N  O");
  EXPECT_EQ(Trimmed(4), std::string(51, '-'));
  EXPECT_EQ(Trimmed(5), " 0  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .  0");
  // Field row r is on screen row r + 4 and its label is r - 1, so row 3 appears here as 2.
  EXPECT_EQ(Trimmed(7), " 2  +  S  M  D  .  .  .  .  .  .  .  .  .  .  .  2");
  EXPECT_EQ(Trimmed(14), " 9  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .  9");
  EXPECT_EQ(Trimmed(15), std::string(51, '-'));
  EXPECT_EQ(Trimmed(16), "  [I]nstructions  [M]ap  [T]ime  [W]ells  [Q]uit");
  // Column col of the field is screen column 3 * col + 2.
  EXPECT_EQ(ConsoleCellAt(TheConsole, MapColumn(4), MapRow(3)).Ch, 'D');

  struct Cell {
    int Col, Row;
    uint8_t Attr;
  };
  // Columns 5, 8, 11, 14 and 17 of row 7 are field columns 1 to 5, giving one color per kind of
  // site.
  for (const Cell& c :
       {Cell{1, 1, 9}, Cell{1, 2, 7}, Cell{5, 3, 10}, Cell{1, 4, 15}, Cell{2, 7, 13}, Cell{5, 7, 6},
        Cell{8, 7, 11}, Cell{11, 7, 9}, Cell{14, 7, 1}, Cell{17, 7, 7}, Cell{50, 7, 13},
        Cell{1, 15, 15}, Cell{3, 16, 6}, Cell{4, 16, 15}, Cell{5, 16, 6}, Cell{20, 16, 15},
        Cell{27, 16, 6},   // [T]ime without a time limit: not highlighted
        Cell{35, 16, 15},  // [W]ells: the list is not on screen
        Cell{44, 16, 15}})
    EXPECT_EQ(AttrAt(c.Col, c.Row), c.Attr) << c.Col << "," << c.Row;
}

TEST(FieldMap, MenuFollowsTheTimeLimitAndTheWellList) {
  StartLocalGame();
  TheDoor.TimeLimitKnown = true;
  TheGame.WellListShown = true;
  RedrawScreen(true, false);
  EXPECT_EQ(AttrAt(27, 16), 15);
  EXPECT_EQ(AttrAt(35, 16), 6);
  EXPECT_EQ(Trimmed(16), "  [I]nstructions  [M]ap  [T]ime  [W]ells  [Q]uit");
}

TEST(WellList, BeforeTheFirstWell) {
  StartLocalGame();
  DrawWellList();
  EXPECT_EQ(Row(2, 52), "        [Well Drillings]     ");
  EXPECT_EQ(Row(4, 52), "Well    Earnings     Reserves");
  // The totals row sits at row 4 + WellNo, directly under the last finished well; with no well yet
  // that is row 5.
  EXPECT_EQ(Row(5, 52), "      1000000.00         0.00");
  EXPECT_EQ(AttrAt(60, 2), 14);
  EXPECT_EQ(AttrAt(52, 4), 6);
  EXPECT_EQ(AttrAt(67, 5), 15);
  EXPECT_TRUE(TheGame.WellListShown);
}

TEST(WellList, TenWellsAndTheTotalsBelowThem) {
  StartLocalGame();
  for (int n = 1; n <= 10; ++n)
    TheGame.WellList[n] = {n % 2 ? -90000 * n : 1234567, n % 2 ? 0 : 98765};
  TheGame.WellNo = 11;
  TheGame.Cash = -4321;
  // Five even wells of 98765 make 493825, but the totals row prints TotalReserves and Cash, not
  // sums of the list.
  TheGame.TotalReserves = 493825;
  DrawWellList();
  EXPECT_EQ(Row(5, 52), "  1    -90000.00         0.00");
  EXPECT_EQ(Row(6, 52), "  2   1234567.00     98765.00");
  EXPECT_EQ(Row(14, 52), " 10   1234567.00     98765.00");
  EXPECT_EQ(Row(15, 52), "        -4321.00    493825.00");
  EXPECT_EQ(Row(16, 52), std::string(29, ' '));
  // Well number white, a gain green, a loss or nothing red.
  EXPECT_EQ(AttrAt(54, 5), 15);
  EXPECT_EQ(AttrAt(66, 5), 12);
  EXPECT_EQ(AttrAt(79, 5), 12);
  EXPECT_EQ(AttrAt(66, 6), 10);
  EXPECT_EQ(AttrAt(79, 6), 10);
  // Cash is negative here and still white: the red and green rule does not reach the cash total.
  EXPECT_EQ(AttrAt(66, 15), 15);
}

TEST(ClearRightPanel, LeavesTheLastTwoCellsOfTheLastRow) {
  StartLocalGame();
  TheDoor.ScreenRows = 25;
  for (int row = 1; row <= 25; ++row) {
    ConsoleGotoXY(TheConsole, 1, row);
    ConsoleWrite(TheConsole, std::string(row == 25 ? 79 : 80, '#'));
  }
  ConsoleGotoXY(TheConsole, 1, 1);  // writing the last cell would scroll
  ClearRightPanel();
  for (int row = 1; row <= 24; ++row) {
    EXPECT_EQ(Row(row, 1, 51), std::string(51, '#'));
    EXPECT_EQ(Row(row, 52), std::string(29, ' ')) << row;
  }
  // Columns 52 to 78 are blanked; 79 keeps its mark and 80 was not filled above.
  EXPECT_EQ(Row(25, 52), std::string(27, ' ') + "# ");
  EXPECT_EQ(TheConsole.CursorCol, 79);
  EXPECT_EQ(TheConsole.CursorRow, 25);
}

TEST(ClearLowerLeft, BlanksTheLeftOfThePromptRowsAndSetsThePromptWindow) {
  StartLocalGame();
  for (int row = 1; row <= 24; ++row) {
    ConsoleGotoXY(TheConsole, 1, row);
    ConsoleWrite(TheConsole, std::string(80, '#'));
  }
  ClearLowerLeft();
  EXPECT_EQ(Row(17), std::string(80, '#'));
  for (int row = 18; row <= 24; ++row)
    EXPECT_EQ(Row(row), std::string(51, ' ') + std::string(29, '#')) << row;
  EXPECT_EQ(TheConsole.WinTop, 18);
  EXPECT_EQ(TheConsole.WinBottom, 24);
  EXPECT_EQ(TheConsole.CursorRow, 18);
  EXPECT_EQ(TheConsole.CursorCol, 1);
}

}  // namespace
