/*
 * Runs StrikeWell with scripted random draws and typed keys, and checks the production text, the
 * money written to the WellRecord and the state of the screen afterwards. A test prepares the
 * site, the move and the drilled depth, queues draws and keys, and only then makes the call, which
 * waits for keys on the fake clock. Since the prompt window is blank again on return, whatever the
 * strike shows has to be read by a scheduled action while the call is still waiting.
 */
#include "game/strike.h"

#include <gtest/gtest.h>

#include <string>

#include "door/term/output.h"
#include "game/game_state.h"
#include "platform/host/idle.h"
#include "platform/host/random.h"
#include "platform/text/console.h"
#include "tests/support/door_env.h"
#include "tests/support/game_keys.h"
#include "tests/support/screen_snapshot.h"

namespace {

// A local game on a color console with the timer running.
void StartLocal() {
  ResetDoorEnvironment();
  StartTimer();
  TheTerminal.LocalColor = true;
}

// One strike: its input and the figures expected from it. R and the zone pick the grade, for
// example 9 gives grade 3 on a shallow site but grade 4 on a medium one. S picks the pattern: 0
// and 2 give gas, 3 and 5 oil, 6 and 9 both. A draw the pattern has no use for is still taken, so
// it stands in the row as 0.
struct StrikeCase {
  PayZone Zone;
  int R, S, OilDraw, GasDraw, MultipleDraw, OverheadDraw;  // the six draws, in order
  int32_t Depth;
  // The second row traced: gas is 50 + 50 = 100, sales 100 * 2607 = 260700, reserves 260700 * (3 +
  // 4) = 1824900, processing 7000 feet * 10 = 70000, and overhead 15% of sales plus 2700, 41805.
  // Oil sells at 11033 per daily barrel. Fractions of overhead are dropped.
  int32_t Oil, Gas, OilSales, GasSales, Reserves, Processing, Overhead;
};

// Every grade and pattern at the low and the high end of its ranges, with the
// zone draws at the edges of each grade's band.
const StrikeCase Strikes[] = {
    // grade 1
    {Shallow, 0, 0, 0, 0, 0, 0, 4500, 0, 50, 0, 130350, 391050, 45000, 21352},
    {Shallow, 3, 2, 0, 50, 4, 75, 7000, 0, 100, 0, 260700, 1824900, 70000, 41805},
    {Shallow, 0, 3, 0, 0, 0, 0, 4500, 10, 0, 110330, 0, 330990, 45000, 18349},
    {Medium, 1, 5, 10, 0, 4, 75, 10000, 20, 0, 220660, 0, 1544620, 100000, 35799},
    {Medium, 0, 6, 0, 0, 0, 0, 7500, 5, 20, 55165, 52140, 321915, 75000, 17895},
    {Shallow, 3, 9, 10, 30, 4, 75, 7000, 15, 50, 165495, 130350, 2070915, 70000, 47076},
    // grade 2
    {Shallow, 4, 0, 0, 0, 0, 0, 4500, 0, 120, 0, 312840, 938520, 45000, 48726},
    {Shallow, 8, 2, 0, 90, 4, 75, 7000, 0, 210, 0, 547470, 3832290, 70000, 84820},
    {Medium, 2, 3, 0, 0, 0, 0, 7500, 30, 0, 330990, 0, 992970, 75000, 51448},
    {Medium, 4, 5, 30, 0, 4, 75, 10000, 60, 0, 661980, 0, 4633860, 100000, 101997},
    {Deep, 0, 6, 0, 0, 0, 0, 11000, 15, 55, 165495, 143385, 926640, 110000, 48132},
    {Shallow, 4, 9, 30, 90, 4, 75, 7000, 45, 145, 496485, 378015, 6121500, 70000, 133875},
    // grade 3
    {Shallow, 9, 0, 0, 0, 0, 0, 4500, 0, 360, 0, 938520, 2815560, 45000, 142578},
    {Medium, 5, 2, 0, 800, 4, 75, 10000, 0, 1160, 0, 3024120, 21168840, 100000, 456318},
    {Medium, 8, 3, 0, 0, 0, 0, 7500, 75, 0, 827475, 0, 2482425, 75000, 125921},
    {Deep, 1, 5, 160, 0, 4, 75, 15000, 235, 0, 2592755, 0, 18149285, 150000, 391613},
    {Deep, 4, 6, 0, 0, 0, 0, 11000, 35, 160, 386155, 417120, 2409825, 110000, 122291},
    {Shallow, 9, 9, 75, 530, 4, 75, 7000, 110, 690, 1213630, 1798830, 21087220, 70000, 454569},
    // grade 4; the second row is the largest well there can be: its reserves
    // of 86,682,750 must come out whole in 32 bits
    {Medium, 9, 0, 0, 0, 0, 0, 7500, 0, 1750, 0, 4562250, 13686750, 75000, 686137},
    {Deep, 5, 2, 0, 3000, 4, 75, 15000, 0, 4750, 0, 12383250, 86682750, 150000, 1860187},
    {Deep, 9, 3, 0, 0, 0, 0, 11000, 130, 0, 1434290, 0, 4302870, 110000, 216943},
    {Medium, 9, 5, 200, 0, 4, 75, 10000, 330, 0, 3640890, 0, 25486230, 100000, 548833},
    {Deep, 5, 6, 0, 0, 0, 0, 11000, 75, 600, 827475, 1564200, 7175025, 110000, 360551},
    {Deep, 9, 9, 75, 1750, 4, 75, 15000, 150, 2350, 1654950, 6126450, 54469800, 150000, 1169910},
};

TEST(StrikeWell, RatesAndMoneyOverEveryGradeAndPattern) {
  for (const StrikeCase& c : Strikes) {
    SCOPED_TRACE(::testing::Message()
                 << "zone " << int(c.Zone) << " r " << c.R << " s " << c.S << " depth " << c.Depth);
    StartLocal();
    SiteAt(4, 7) = Site{true, true, true, 4000, c.Zone};
    // Move takes the column first, SiteAt the row first; both mean row 4, column 7.
    const Move move{7, 4, true, true};
    WellRecord well;
    well.CurrentDepth = c.Depth;
    ScriptRandom({double(c.R), double(c.S), double(c.OilDraw), double(c.GasDraw),
                  double(c.MultipleDraw), double(c.OverheadDraw)});
    std::string oilLine, gasLine;
    // TypeKeys returns the time of its last key, so one nanosecond earlier the strike is still on
    // screen.
    const int64_t last = TypeKeys({" ", " "});
    // The production lines, read while the last key is awaited.
    FakeScheduleAt(last - 1, [&] {
      oilLine = ScreenText(TheConsole, 20, 1, 57);
      gasLine = ScreenText(TheConsole, 21, 1, 57);
    });

    StrikeWell(well, move);

    EXPECT_TRUE(RandomScriptEmpty()) << "six draws per strike";
    // Both production lines are exactly 57 characters long, which is why columns 1 to 57 were
    // read.
    EXPECT_EQ(oilLine,
              "This well will produce : " + IntToText(c.Oil, 8) + " Barrels of Oil per day.");
    EXPECT_EQ(gasLine, IntToText(c.Gas, 22) + " Cubic Feet of Natural Gas per day.");
    EXPECT_EQ(well.OilSales, c.OilSales);
    EXPECT_EQ(well.GasSales, c.GasSales);
    EXPECT_EQ(well.Reserves, c.Reserves);
    EXPECT_EQ(well.ProcessingCost, c.Processing);
    EXPECT_EQ(well.OverheadCost, c.Overhead);
    EXPECT_EQ(well.CurrentDepth, c.Depth);
    EXPECT_EQ(well.WellBalance, 0) << "the balance sheet works it out";
    // The prompt window is in force and clear again.
    for (int row = 18; row <= 24; ++row)
      EXPECT_EQ(ScreenText(TheConsole, row), std::string(80, ' '));
    EXPECT_EQ(TheConsole.WinTop, 18);
  }
}

TEST(StrikeWell, ScreenAnnouncesEveryStrikeAsOil) {
  StartLocal();
  SiteAt(1, 1) = Site{true, true, true, 10000, Deep};
  const Move move{1, 1, true, true};
  WellRecord well;
  well.CurrentDepth = 11000;
  ScriptRandom({9, 0, 0, 3000, 0, 0});  // gas only
  std::string diff;
  uint32_t bells = 0;
  // Letters here, blanks in the test above: the pauses accept either.
  const int64_t last = TypeKeys({"x", "y"});
  FakeScheduleAt(last - 1, [&] {
    diff = CompareWithSnapshot(TheConsole, DERRIKON_SOURCE_DIR "/tests/game/snapshots",
                               "strike_gas_only");
    bells = TheConsole.Bells;
  });

  StrikeWell(well, move);

  EXPECT_EQ(diff, "");
  EXPECT_EQ(bells, 3u);
  EXPECT_EQ(well.OilSales, 0);
}

}  // namespace
