/*
 * Runs ShowBalanceSheet on hand-built wells and checks what it draws and what it books. StartLocal
 * resets the game and covers the screen with '#', a site is put on the grid, and the sheet is
 * shown for a well and the move that chose the site. The tests then read the panel's text and
 * colours back from the console, and the balance, cash and reserves from the well and TheGame.
 * Since each sheet changes those totals, every run needs a fresh StartLocal first.
 */
#include "game/balance_sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/term/output.h"
#include "game/game_state.h"
#include "platform/text/console.h"
#include "tests/support/door_env.h"
#include "tests/support/screen_snapshot.h"

namespace {

void StartLocal(bool color) {
  // The reset comes first so that it cannot undo the colour setting made below.
  ResetDoorEnvironment();
  StartTimer();
  TheTerminal.LocalColor = color;
  // Something on every cell, to see what the sheet clears.
  for (int row = 1; row <= 24; ++row) {
    ConsoleGotoXY(TheConsole, 1, row);
    ConsoleWrite(TheConsole, std::string(80, '#'));
  }
}

// The panel is columns 52 to 80, so an expected line must be padded to exactly 29 characters.
std::string Panel(int row) {
  return ScreenText(TheConsole, row, 52, 80);
}
// The column comes first here, while Panel and ScreenText take the row first.
uint8_t AttrAt(int col, int row) {
  return ConsoleCellAt(TheConsole, col, row).Attr;
}

// Only the depth is set; sales, processing and overhead keep their defaults and show as 0.00 on
// the sheet.
WellRecord Dry(int32_t depth) {
  WellRecord well;
  well.CurrentDepth = depth;
  return well;
}

// A Move lists the column before the row, the reverse of SiteAt's arguments: this is row 2, column
// 3.
const Move ShallowSite{3, 2, true, true};

void PlaceShallowSite() {
  SiteAt(ShallowSite.Row, ShallowSite.Col) = Site{true, true, false, 0, Shallow};
}

// A shallow foot costs 20.00, so 4500 feet make 90000 in debits with no sales against them, and
// the starting cash of 1000000 falls to 910000. The '#' left at the end of row 24 shows that the
// sheet does not clear its last two cells.
TEST(BalanceSheet, DryShallowWellAbandonedAtTheTargetDepth) {
  StartLocal(true);
  PlaceShallowSite();
  WellRecord well = Dry(4500);
  ShowBalanceSheet(well, ShallowSite);

  const std::vector<std::string> want = {
      "[Balance Sheet for Well #1]  ", "                             ",
      "      Costs and Debits       ", "Drilling           90000.00  ",
      "Processing             0.00  ", "Overhead and Taxes     0.00  ",
      "                             ", "      Sales and Credits      ",
      "Oil                    0.00  ", "Gas                    0.00  ",
      "Total Sales            0.00  ", "                             ",
      "        Balance Sheet        ", "Total Sales            0.00  ",
      "Total Debits       90000.00  ", "Well Balance      -90000.00  ",
      "                             ", "Estimated Well Reserves:     ",
      "                       0.00  ", "Total Reserves (all Wells):  ",
      "                       0.00  ", "                             ",
      "                             ", "                           ##",
  };
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(Panel(row), want[row - 1]) << "row " << row;
  // The map side is left alone.
  EXPECT_EQ(ScreenText(TheConsole, 10, 1, 51), std::string(51, '#'));

  EXPECT_EQ(well.WellBalance, -90000);
  EXPECT_EQ(TheGame.Cash, 910000);
  EXPECT_EQ(TheGame.TotalReserves, 0);
  EXPECT_EQ(TheGame.WellList[1].Earnings, -90000);
  EXPECT_EQ(TheGame.WellList[1].Reserves, 0);
  EXPECT_FALSE(TheGame.WellListShown);
  // The text window must be the full screen again, or later output would stay confined to the
  // panel.
  EXPECT_EQ(TheConsole.WinTop, 1);
  EXPECT_EQ(TheConsole.WinBottom, 24);
}

// Expected text attributes of one cell on a colour and on a monochrome display; the monochrome
// ones are just 7 for normal and 15 for bright.
struct AttrCase {
  int Col, Row;
  uint8_t Color, Mono;
};

TEST(BalanceSheet, ColorsOfADryWellOnBothKindsOfDisplay) {
  // Columns 52, 58 and 60 are where a label or heading begins, and column 78 holds the last digit
  // of a figure.
  const AttrCase cases[] = {
      {52, 1, 15, 15},   // heading
      {58, 3, 14, 7},    // Costs and Debits
      {52, 4, 4, 7},     // Drilling label
      {78, 4, 12, 15},   // its value
      {52, 6, 4, 7},     // Overhead and Taxes
      {78, 6, 12, 15},   //
      {58, 8, 10, 7},    // Sales and Credits
      {52, 9, 2, 7},     // Oil label
      {78, 9, 10, 15},   // its value
      {52, 11, 2, 7},    // Total Sales label
      {78, 11, 10, 15},  //
      {60, 13, 11, 15},  // Balance Sheet
      {52, 14, 10, 7},   // Total Sales label
      {78, 14, 10, 15},  //
      {52, 15, 12, 7},   // Total Debits label
      {78, 15, 12, 15},  //
      {52, 16, 12, 7},   // a negative balance: red label
      {78, 16, 12, 15},  // and red figure
      {52, 18, 14, 7},   // Estimated Well Reserves:
      {78, 19, 10, 15},  //
      {52, 20, 6, 7},    // Total Reserves (all Wells):
      {78, 21, 10, 15},  //
  };
  for (const bool color : {true, false}) {
    StartLocal(color);
    PlaceShallowSite();
    WellRecord well = Dry(4500);
    ShowBalanceSheet(well, ShallowSite);
    for (const AttrCase& c : cases)
      EXPECT_EQ(AttrAt(c.Col, c.Row), color ? c.Color : c.Mono)
          << (color ? "color" : "mono") << " at " << c.Col << "," << c.Row;
  }
}

// A deep foot costs 40.00, so 15000 feet make 600000; with 150000 for processing and 1860187 for
// overhead the debits are 2610187, and 12383250 in sales leaves 9773063. Reserves are added to the
// 1000 already held and do not count towards the cash.
TEST(BalanceSheet, StruckWellBooksItsBalanceAndReserves) {
  StartLocal(true);
  SiteAt(10, 15) = Site{true, true, true, 12000, Deep};
  const Move move{15, 10, true, true};
  TheGame.WellNo = 10;
  TheGame.Cash = 250000;
  TheGame.TotalReserves = 1000;
  WellRecord well;
  well.CurrentDepth = 15000;
  well.GasSales = 12383250;
  well.Reserves = 86682750;
  well.ProcessingCost = 150000;
  well.OverheadCost = 1860187;

  ShowBalanceSheet(well, move);

  EXPECT_EQ(Panel(1), "[Balance Sheet for Well #10] ");
  EXPECT_EQ(Panel(4), "Drilling          600000.00  ");
  // A figure wider than its column pushes its line one place to the right.
  EXPECT_EQ(Panel(6), "Overhead and Taxes1860187.00 ");
  EXPECT_EQ(Panel(10), "Gas             12383250.00  ");
  EXPECT_EQ(Panel(15), "Total Debits     2610187.00  ");
  EXPECT_EQ(Panel(16), "Well Balance     9773063.00  ");
  EXPECT_EQ(Panel(19), "                86682750.00  ");
  EXPECT_EQ(Panel(21), "                86683750.00  ");
  // A profit turns both the label and the figure green, as a loss turns both red.
  EXPECT_EQ(AttrAt(52, 16), 10);
  EXPECT_EQ(AttrAt(78, 16), 10);

  EXPECT_EQ(well.WellBalance, 9773063);
  EXPECT_EQ(TheGame.Cash, 250000 + 9773063);
  EXPECT_EQ(TheGame.TotalReserves, 86683750);
  EXPECT_EQ(TheGame.WellList[10].Earnings, 9773063);
  EXPECT_EQ(TheGame.WellList[10].Reserves, 86682750);
  EXPECT_EQ(TheGame.WellNo, 10) << "the turn loop counts the well";
}

// The costs are chosen to meet the sales exactly: 90000 for drilling, 45000 and 125700 add up to
// 260700.
TEST(BalanceSheet, ZeroBalanceIsNeitherGreenNorRed) {
  for (const bool color : {true, false}) {
    StartLocal(color);
    PlaceShallowSite();
    WellRecord well;
    well.CurrentDepth = 4500;
    well.GasSales = 260700;
    well.ProcessingCost = 45000;
    well.OverheadCost = 125700;

    ShowBalanceSheet(well, ShallowSite);

    EXPECT_EQ(Panel(15), "Total Debits      260700.00  ");
    EXPECT_EQ(Panel(16), "Well Balance           0.00  ");
    EXPECT_EQ(AttrAt(52, 16), color ? 10 : 7);
    // Column 67 is a blank in front of the figure, which fills columns 75 to 78, so the padding is
    // checked to have the figure's colour too.
    EXPECT_EQ(AttrAt(67, 16), 15);
    EXPECT_EQ(AttrAt(78, 16), 15);
    EXPECT_EQ(TheGame.Cash, 1'000'000);
    EXPECT_EQ(TheGame.WellList[1].Earnings, 0);
  }
}

}  // namespace
