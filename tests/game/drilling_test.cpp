/*
 * Plays whole runs of DrillWell with scripted keys and random draws on a faked clock, then checks
 * the well's booked result. TypeKeys queues the keys a second apart and returns the time of the
 * last one; tests that need to see a passing screen schedule a look just before or after a key,
 * because the balance sheet later covers the drilling panel. Keys and draws must be queued before
 * DrillWell is called, as it returns only when the dialog is over. The last test checks the
 * reading of a typed depth by itself.
 */
#include "game/drilling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/turn_loop.h"
#include "platform/host/idle.h"
#include "platform/host/random.h"
#include "tests/game/game_support.h"
#include "tests/support/game_keys.h"

namespace {

// A shallow site at row 2, column C ("1C"), drilled as the first well.
const Move Site1C{3, 2, true, true};

// The window is set after the redraw, so that the clearing touches only the dialog rows from 18
// down and leaves the map and panel above.
void StartDrilling(bool show, uint16_t payDepth) {
  StartLocalGame();
  SiteAt(2, 3) = Site{true, true, show, payDepth, Shallow};
  RedrawScreen(true, true);
  DoorWindow(1, 18, 80, TheDoor.ScreenRows);
  DoorClearScreen();
}

// One run of the dialog. Refusals counts the depths turned away, each of which needs an extra key
// in Keys to dismiss its message.
struct DepthCase {
  const char* What;
  bool Show;
  uint16_t PayDepth;
  std::vector<std::string> Keys;  // after "y" to go deeper
  std::vector<double> StrikeDraws;
  int Refusals;
  int32_t Earnings, Reserves;
};

// At 20.00 a foot, the booked loss tells which depth was accepted: 4500 gives 90000 and 7000 gives
// 140000. The pay depth itself is enough for a strike: 6199 feet stay dry at 123980, while 6200
// bring in sales.
TEST(DrillWell, DepthDialog) {
  const DepthCase cases[] = {
      {"the current depth", false, 0, {"4500\r", " "}, {}, 0, -90000, 0},
      {"the bottom of the zone", false, 0, {"7000\r", " "}, {}, 0, -140000, 0},
      {"one past the bottom, one above the current depth, letters, nothing, a sign",
       false,
       0,
       {"7001\r", " ", "4499\r", " ", "abc\r", " ", "\r", " ", "-5000\r", " ", "7000\r", " "},
       {},
       5,
       -140000,
       0},
      {"typing corrected with backspace",
       false,
       0,
       {"70x\x7f"
        "00\r",
        " "},
       {},
       0,
       -140000,
       0},
      {"just above the pay depth", true, 6200, {"6199\r", " "}, {}, 0, -123980, 0},
      // Grade 1, oil only, 10 barrels: 110330 in sales at 6200 feet.
      {"at the pay depth",
       true,
       6200,
       {"6200\r", " ", " "},
       {0, 3, 0, 0, 0, 0},
       0,
       110330 - (124000 + 62000 + 18349),
       330990},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.What);
    StartDrilling(c.Show, c.PayDepth);
    std::vector<std::string> keys = {"y"};
    keys.insert(keys.end(), c.Keys.begin(), c.Keys.end());
    TypeKeys(keys);
    ScriptRandom(c.StrikeDraws);

    DrillWell(Site1C);

    // An empty script shows that a strike used up all its draws.
    EXPECT_TRUE(RandomScriptEmpty());
    // Each refusal rings once and a strike three times.
    EXPECT_EQ(TheConsole.Bells, c.Refusals + (c.StrikeDraws.empty() ? 0u : 3u));
    EXPECT_EQ(TheGame.WellList[1].Earnings, c.Earnings);
    EXPECT_EQ(TheGame.WellList[1].Reserves, c.Reserves);
    // A drilled site is no longer a prospect, whether it was dry or struck.
    EXPECT_FALSE(SiteAt(2, 3).Prospect);
  }
}

TEST(DrillWell, RefusedDepthShowsTheMessageAndClearsIt) {
  StartDrilling(false, 0);
  std::string message, prompt, afterClear;
  // The refused 8000 goes in three seconds before the last key, its dismissal two seconds before
  // and the 5000 one second before; the looks below are timed from that.
  const int64_t last = TypeKeys({"y", "8000\r", " ", "5000\r", " "});
  // While the refusal waits for its key, and once the depth is asked again.
  FakeScheduleAt(last - 3 * OneSecondNs + 1, [&] {
    message = Trimmed(22);
    prompt = Trimmed(23);
  });
  FakeScheduleAt(last - OneSecondNs - 1, [&] { afterClear = Trimmed(22) + "|" + Trimmed(23); });
  DrillWell(Site1C);
  EXPECT_EQ(message, "You must enter a valid depth in the pay zone.");
  EXPECT_EQ(prompt, "Press almost any key to try again.");
  EXPECT_EQ(afterClear, "|");
  EXPECT_EQ(TheGame.WellList[1].Earnings, -100000);
}

TEST(DrillWell, PanelRigAndTheDeeperQuestion) {
  StartDrilling(false, 0);
  std::string diff, row21, panel4, panel5, dry;
  const int64_t last = TypeKeys({"y", "6500\r", " "});
  // One nanosecond before the "y", when the question about going deeper is on the screen.
  FakeScheduleAt(last - 2 * OneSecondNs - 1,
                 [&] { diff = CompareWithSnapshot(TheConsole, SnapshotDir, "drilling_no_show"); });
  // Just before the last key, which brings up the balance sheet over these panel rows.
  FakeScheduleAt(last - 1, [&] {
    panel4 = Row(4, 53);
    panel5 = Row(5, 53);
    dry = Trimmed(20) + "|" + Trimmed(21) + "|" + Trimmed(22);
  });
  DrillWell(Site1C);
  EXPECT_EQ(diff, "");
  EXPECT_EQ(panel4, "Current Depth : 6500 Feet   ");
  EXPECT_EQ(panel5, "Cost to Date : $130000.00   ");
  EXPECT_EQ(dry,
            "     You have drilled a dry well.  There is no Oil or Gas at this site.|"
            "     The site is a total loss, press almost any key to see your balance|"
            "     sheet for this well site.");
}

// Refusing takes a single key: no dry-hole message waits for another. The dialog rows are read
// only up to column 51 because the sheet already fills the columns beyond.
TEST(DrillWell, DecliningToGoDeeperGoesStraightToTheBalanceSheet) {
  StartDrilling(false, 0);
  TypeKeys({"N"});
  DrillWell(Site1C);
  EXPECT_EQ(Trimmed(18).substr(0, 21), "No show at 4500 feet.");
  EXPECT_EQ(Row(19, 1, 27), "Do you to go deeper? [Y/N] ");
  EXPECT_EQ(Row(20, 1, 51), std::string(51, ' '));
  EXPECT_EQ(TheGame.WellList[1].Earnings, -90000);
  EXPECT_EQ(TheGame.Cash, 910000);
  EXPECT_EQ(Row(1, 52), "[Balance Sheet for Well #1]  ");
}

// The pay depth of 4000 is above the 4500 feet first drilled to, so the well strikes without
// asking to go deeper, and no "y" is typed. The draws are those of the 6200-foot case and give the
// same sales and reserves; only the costs tied to depth differ.
TEST(DrillWell, FixedDepthShowStrikesAtTheTargetDepth) {
  StartDrilling(true, 4000);
  std::string panel;
  const int64_t last = TypeKeys({" ", " "});
  FakeScheduleAt(last - 1, [&] {
    for (int row = 1; row <= 5; ++row) panel += Trimmed(row).substr(52) + "|";
  });
  ScriptRandom({0, 3, 0, 0, 0, 0});
  DrillWell(Site1C);
  EXPECT_EQ(panel,
            "  [Drilling in Progress]|Pay Zone : 4000 to 7000|Cost per foot : $20.00|"
            "Current Depth : 4500 Feet|Cost to Date : $90000.00|");
  EXPECT_EQ(TheGame.WellList[1].Reserves, 330990);
  EXPECT_EQ(TheGame.WellList[1].Earnings, 110330 - (90000 + 45000 + 18349));
}

// Deep drilling costs 40.00 a foot, so 15000 feet come to 600000.
TEST(DrillWell, DeepDryHoleToTheBottomCostsSixHundredThousand) {
  StartLocalGame();
  SiteAt(10, 15) = Site{true, true, false, 0, Deep};
  TypeKeys({"y", "15000\r", " "});
  DrillWell(Move{15, 10, true, true});
  EXPECT_EQ(TheGame.WellList[1].Earnings, -600000);
}

// Spaces around the number and one sign are accepted, but the whole text must be a number that
// fits 32 bits: "65oo" gives 0, not 65. In the dialog 0 is refused like other depths above the
// current one.
TEST(DepthFromText, NumbersAndEverythingElse) {
  struct Case {
    const char* Text;
    int32_t Depth;
  };
  for (const Case& c :
       {Case{"4500", 4500}, Case{" 7000 ", 7000}, Case{"+6200", 6200}, Case{"-5", -5}, Case{"", 0},
        Case{"abc", 0}, Case{"65oo", 0}, Case{"6,500", 0}, Case{"99999999999", 0},
        Case{"2147483647", 2147483647}, Case{"-2147483648", -2147483647 - 1}, Case{"+-5", 0},
        Case{"-+5", 0}, Case{"++5", 0}, Case{"+", 0}, Case{"- 5", 0}})
    EXPECT_EQ(DepthFromText(c.Text), c.Depth) << c.Text;
}

}  // namespace
