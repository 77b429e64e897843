/*
 * Checks the steps of a single turn one by one: the status prompt, reading a move, the geological
 * report, and the settlement that closes a game. The functions talk through TheGame, TheDoor,
 * TheConsole and a Move that ReadMove fills and GeologicalReport completes with DrillHere. A test
 * resets the globals, puts the prompt window in force and queues its keys before the call, because
 * the call does not return until it has read the keys it needs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/mtask/multitasker.h"
#include "door/term/status.h"
#include "game/report.h"
#include "game/turn_loop.h"
#include "platform/host/host_exit.h"
#include "tests/game/game_support.h"
#include "tests/support/game_keys.h"

namespace {

// Puts the prompt window in force from row 18 down. Afterwards ConsoleGotoXY counts rows from the
// window's top, while Row, AttrAt and the cursor fields still use screen rows.
void PromptWindow() {
  DoorWindow(1, 18, 80, TheDoor.ScreenRows);
}

// A prospect at row 6, column C ("5C"), a drilled site at "0A".
void LayOutSites() {
  // SiteAt counts rows from 1 but the player types them from 0, so row 6 is typed as 5.
  SiteAt(6, 3) = Site{true, false, true, 4000, Shallow};
  SiteAt(1, 1) = Site{false, true, true, 4000, Shallow};
}

struct ShownText {
  int Row;
  std::string Text;  // the row starts with it
};

struct ReadMoveCase {
  const char* What;
  std::vector<std::string> Keys;
  bool Chosen;
  // Zero means not checked, which works because real rows and columns start at 1. A refused column
  // still leaves the row set: 5 then P gives Row 6 with SiteChosen false.
  uint8_t ChosenRow, ChosenCol;
  bool Quit;
  uint32_t Bells;
  std::vector<ShownText> Shown;
};

TEST(ReadMove, KeysAtTheMovePrompt) {
  const ReadMoveCase cases[] = {
      {"a prospect", {"5", "c"}, true, 6, 3, false, 0, {{18, "5C"}}},
      {"a letter past O", {"5", "P"}, false, 6, 0, false, 1, {{18, "5P"}}},
      {"a drilled site", {"0", "a"}, false, 1, 0, false, 1, {{18, "0A"}}},
      {"an empty cell", {"9", "O"}, false, 10, 0, false, 1, {{18, "9O"}}},
      {"a digit then a digit", {"9", "9"}, false, 10, 0, false, 1, {{18, "99"}}},
      {"keys that are no move beep and are not echoed",
       {"x", "%", "5", "c"},
       true,
       6,
       3,
       false,
       2,
       {{18, "5C"}}},
      {"quit declined, other keys ignored",
       {"q", "x", "1", "n"},
       false,
       0,
       0,
       false,
       0,
       {{18, "q "}, {19, "Do you really want to quit? [Y/N] No "}}},
      {"quit confirmed",
       {"Q", "Y"},
       false,
       0,
       0,
       true,
       0,
       {{19, "Do you really want to quit? [Y/N] Yes"}}},
      {"time without a limit",
       {"t", " "},
       false,
       0,
       0,
       false,
       0,
       {{18, "This function is not operational. "}, {22, "Press almost any key to continue. "}}},
      {"the map", {"m"}, false, 0, 0, false, 0, {{1, "             * * *   DERRIKON MAP"}}},
  };
  for (const ReadMoveCase& c : cases) {
    SCOPED_TRACE(c.What);
    StartLocalGame();
    LayOutSites();
    PromptWindow();
    // A case must hold enough keys to end ReadMove, or the call would go on waiting.
    TypeKeys(c.Keys);
    Move move;
    move.SiteChosen = true;  // left over from an earlier turn
    ReadMove(move);
    EXPECT_EQ(move.SiteChosen, c.Chosen);
    if (c.ChosenRow != 0) {
      EXPECT_EQ(move.Row, c.ChosenRow);
    }
    if (c.ChosenCol != 0) {
      EXPECT_EQ(move.Col, c.ChosenCol);
    }
    EXPECT_EQ(TheGame.QuitRequested, c.Quit);
    EXPECT_EQ(TheConsole.Bells, c.Bells);
    for (const ShownText& s : c.Shown)
      EXPECT_EQ(Row(s.Row).substr(0, s.Text.size()), s.Text) << "row " << s.Row;
    EXPECT_EQ(TheConsole.WinTop, 18) << "the prompt window is in force again";
  }
}

TEST(ReadMove, TimeLeftWithALimit) {
  StartLocalGame();
  // This flag decides the answer to T; without it the table above expects the text that the
  // function is not operational.
  TheDoor.TimeLimitKnown = true;
  TheDoor.TimeLeftTicks = 30 * TicksPerMinute;
  PromptWindow();
  TypeKeys({"T", " "});
  Move move;
  ReadMove(move);
  EXPECT_EQ(Trimmed(18), "You have less than 30 minutes remaining.");
}

TEST(ReadMove, WellsCommandBringsTheListBack) {
  StartLocalGame();
  // WellNo is the well to be drilled next, so 2 means one finished well in row 5 and the totals in
  // row 6.
  TheGame.WellNo = 2;
  TheGame.WellList[1] = {-90000, 0};
  TheGame.Cash = 900000;
  PromptWindow();
  TypeKeys({"w"});
  Move move;
  ReadMove(move);
  EXPECT_TRUE(TheGame.WellListShown);
  EXPECT_EQ(Row(5, 52), "  1    -90000.00         0.00");
  EXPECT_EQ(Row(6, 52), "       900000.00         0.00");
  // Command letters are echoed as typed, whereas a column letter is shown as a capital.
  EXPECT_EQ(Trimmed(18), "w");
}

TEST(ReadMove, RedrawsTheStatusLineAfterTenSeconds) {
  StartLocalGame();
  PromptWindow();
  TheMultitasker.TickCount = 1000;
  // The gap is exactly StatusRedrawTicks, so reaching the interval is enough and it need not be
  // exceeded.
  TheStatus.StatusDrawnTick = 1000 - StatusRedrawTicks;
  TypeKeys({"m"});
  Move move;
  ReadMove(move);
  EXPECT_EQ(TheStatus.StatusDrawnTick, 1000);
}

TEST(ShowStatusPrompt, WellsAndCash) {
  struct Case {
    uint8_t WellNo;
    int32_t Cash;
    std::string Line;
    // Screen column of the first digit after the dollar sign.
    int CashCol;
  };
  // Wells left are 11 - WellNo, so WellNo 10 leaves one and needs the singular.
  for (const Case& c : {Case{1, 1000000, "You have 10 wells left, and $1000000 in cash.", 30},
                        Case{10, 5, "You have 1 well left, and $5 in cash.", 28},
                        Case{9, 0, "You have 2 wells left, and $0 in cash.", 29}}) {
    StartLocalGame();
    TheGame.WellNo = c.WellNo;
    TheGame.Cash = c.Cash;
    PromptWindow();
    ShowStatusPrompt();
    EXPECT_EQ(Trimmed(18), c.Line);
    EXPECT_EQ(Row(19).substr(0, 13), "Enter move > ");
    EXPECT_EQ(TheConsole.CursorCol, 14);
    EXPECT_EQ(AttrAt(1, 18), 3);
    EXPECT_EQ(AttrAt(10, 18), 15);
    EXPECT_EQ(AttrAt(1, 19), 3);
    EXPECT_EQ(AttrAt(c.CashCol, 18), 10);
    // find counts from 0 and screen columns from 1; the result is the blank after the amount,
    // where the text color must be back.
    EXPECT_EQ(AttrAt(static_cast<int>(c.Line.find(" in cash.")) + 1, 18), 3);
  }
}

// The minutes named are the whole minutes left plus one, and a warning appears from 5 down. It
// beeps when that number is below LastWarnedMinutes, which then takes it over. After 2 was warned,
// added time shows 3 silently and leaves the 2 in place; 1 beeps again.
TEST(ShowStatusPrompt, LowTimeWarningsBeepOncePerMinuteFallingOnly) {
  StartLocalGame();
  TheDoor.TimeLimitKnown = true;
  struct Step {
    int32_t Ticks;
    const char* Warning;  // nullptr: none
    bool Beeps;
    uint16_t LastWarned;
  };
  const Step steps[] = {
      {5 * TicksPerMinute, nullptr, false, 5},  // 5 whole minutes: "6"
      {4 * TicksPerMinute + 10, "You have less than 5 minutes left.", false, 5},
      {3 * TicksPerMinute + 5, "You have less than 4 minutes left.", true, 4},
      {3 * TicksPerMinute, "You have less than 4 minutes left.", false, 4},
      {1 * TicksPerMinute + 1, "You have less than 2 minutes left.", true, 2},
      {2 * TicksPerMinute, "You have less than 3 minutes left.", false, 2},  // the sysop gave time
      {1, "You have less than 1 minutes left.", true, 1},
  };
  // The steps build on one another through LastWarnedMinutes, so the game is not reset between
  // them and their order matters.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Ticks);
    TheDoor.TimeLeftTicks = s.Ticks;
    // Any page but 1 will do: a beeping warning has to switch to page 1, a silent one must leave
    // the page alone.
    TheStatus.StatusPage = 3;
    const uint32_t bells = TheConsole.Bells;
    PromptWindow();
    ShowStatusPrompt();
    EXPECT_EQ(TheConsole.Bells - bells, s.Beeps ? 1u : 0u);
    EXPECT_EQ(TheStatus.StatusPage, s.Beeps ? 1 : 3);
    EXPECT_EQ(TheGame.LastWarnedMinutes, s.LastWarned);
    if (s.Warning != nullptr) {
      EXPECT_EQ(Trimmed(18), s.Warning);
      // A warning takes row 18 and pushes the wells and cash line down to row 19.
      EXPECT_EQ(Trimmed(19).substr(0, 9), "You have ");
    } else {
      EXPECT_EQ(Trimmed(18).substr(0, 11), "You have 10");
    }
    EXPECT_FALSE(TheDoor.GameTimeUp);
  }
}

TEST(ShowStatusPrompt, ExpiredTimeEndsTheGameWithoutThePrompt) {
  StartLocalGame();
  TheDoor.TimeLimitKnown = true;
  // Zero ticks is expired, while the single tick in the test above still gets a prompt.
  TheDoor.TimeLeftTicks = 0;
  PromptWindow();
  ShowStatusPrompt();
  EXPECT_TRUE(TheDoor.GameTimeUp);
  EXPECT_TRUE(TheMultitasker.TimeExpired);
  EXPECT_EQ(Trimmed(18), "Your time limit has expired.  Game is being exited.");
  EXPECT_EQ(Trimmed(19), "");
}

TEST(Settlement, TakesTheChargeAndThreeTenthsOfTheReserves) {
  struct Case {
    int32_t Cash, Reserves, Settled;
  };
  // The result is cash - 1180000 + reserves * 3 / 10 with the fraction dropped: reserves of 9 give
  // 27 / 10 = 2, hence -1179998.
  for (const Case& c : {Case{1000000, 0, -180000}, Case{0, 9, -1179998}, Case{1180000, 10, 3},
                        // ten of the largest wells: three times the reserves passes 2^31
                        Case{98730630, 866827500, 98730630 - 1180000 + 260048250}})
    EXPECT_EQ(SettledCash(c.Cash, c.Reserves), c.Settled) << c.Cash << " " << c.Reserves;
}

// The geological report, on a medium site at row 4, column G ("3G").
struct ReportTest : ::testing::Test {
  Move move{7, 4, true, false};
  void SetUp() override {
    StartLocalGame();
    SiteAt(4, 7) = Site{true, false, false, 0, Medium};
    // The map has to be drawn before the report runs, since the report changes a single cell of
    // it.
    RedrawScreen(true, true);
    PromptWindow();
  }
  // Column 7 is at 3 * 7 + 2 = 23 and row 4 at 4 + 4 = 8.
  ConsoleCell MapCell() { return ConsoleCellAt(TheConsole, 23, 8); }
};

TEST_F(ReportTest, ShowsTheReportInItsColorsAndAsks) {
  // Neither the letter a nor Enter answers the question; both are passed over without a beep until
  // n arrives.
  TypeKeys({"a", "\r", "n"});
  GeologicalReport(move);
  EXPECT_EQ(Trimmed(18), "    [Geological Report]");
  EXPECT_EQ(Trimmed(19), "Oil/Gas show at 7000-10000 feet,");
  EXPECT_EQ(Trimmed(20), "target depth at 7500 feet.");
  EXPECT_EQ(Row(21).substr(0, 33), "Do you want to drill here? [Y/N] ");
  EXPECT_EQ(AttrAt(18, 19), 11);
  EXPECT_EQ(AttrAt(17, 20), 12);
  EXPECT_EQ(AttrAt(1, 21), 14);
  EXPECT_TRUE(SiteAt(4, 7).Surveyed);
  EXPECT_EQ(TheConsole.Bells, 0u);
}

// The charge, the question and the map mark, by what the site and the cash
// were and what the caller answers.
TEST_F(ReportTest, ChargeQuestionAndMapMark) {
  struct Case {
    const char* What;
    bool Surveyed;
    int32_t Cash;
    std::vector<std::string> Keys;
    int32_t CashAfter;
    bool Drill;
    bool Asked;
    ConsoleCell Mark;
  };
  const Case cases[] = {
      {"the first report is charged and marks the map",
       false,
       1000000,
       {"a", "\r", "n"},
       990000,
       false,
       true,
       {'M', 9}},
      // Agreeing to drill takes the site off the map at once.
      {"a second report is free", true, 1000000, {"y"}, 1000000, true, true, {'.', 7}},
      {"a charge that leaves nothing still asks", false, 10000, {"Y"}, 0, true, true, {'.', 7}},
      // No keys: a question would wait for ever.
      {"a charge below zero asks nothing", false, 5000, {}, -5000, false, false, {'M', 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Called again for a fresh screen and site in this pass. Surveyed and Cash must be set after
    // it, as it would overwrite them.
    SetUp();
    // The report writes DrillHere into the move, so a yes from the previous case has to be
    // cleared.
    move = Move{7, 4, true, false};
    SiteAt(4, 7).Surveyed = c.Surveyed;
    TheGame.Cash = c.Cash;
    TypeKeys(c.Keys);
    GeologicalReport(move);
    EXPECT_EQ(TheGame.Cash, c.CashAfter);
    EXPECT_EQ(move.DrillHere, c.Drill);
    if (c.Asked) {
      EXPECT_EQ(Row(21).substr(0, 33), "Do you want to drill here? [Y/N] ");
    } else {
      EXPECT_EQ(Trimmed(21), "");
    }
    EXPECT_EQ(MapCell(), c.Mark);
  }
}

TEST_F(ReportTest, WithTheWellListShownTheWholePromptWindowIsCleared) {
  // The balance sheet's reserve lines reach into rows 18-21 on the right.
  for (int row = 18; row <= 21; ++row) {
    // The window is in force, so row - 17 turns screen rows 18 to 21 into window rows 1 to 4.
    ConsoleGotoXY(TheConsole, 60, row - 17);
    ConsoleWrite(TheConsole, "junk");
  }
  TheGame.WellListShown = true;
  TypeKeys({"n"});
  GeologicalReport(move);
  EXPECT_EQ(Row(21, 52), std::string(29, ' '));
  // The same junk again with the list off: now the report must leave the right side alone, because
  // the balance sheet may be standing there.
  TheGame.WellListShown = false;
  for (int row = 18; row <= 21; ++row) {
    ConsoleGotoXY(TheConsole, 60, row - 17);
    ConsoleWrite(TheConsole, "junk");
  }
  TypeKeys({"n"});
  GeologicalReport(move);
  EXPECT_EQ(Row(21, 60, 63), "junk");
}

}  // namespace
