#include "game/field.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/game_state.h"
#include "platform/host/clock.h"
#include "platform/host/random.h"
#include "tests/support/door_env.h"

namespace {

struct ZoneCounts {
  int Cells[4] = {0, 0, 0, 0};
};

ZoneCounts CountZones() {
  ZoneCounts counts;
  for (const Site& site : TheGame.Field) {
    if (site.Prospect)
      ++counts.Cells[site.Zone];
    else
      ++counts.Cells[0];
  }
  return counts;
}

TEST(NewField, EverySeedGivesZonesAndDepthsWithinTheirRanges) {
  ResetDoorEnvironment();
  int deepFixed = 0, deepRandom = 0;
  for (int seed = 0; seed < 500; ++seed) {
    // The generator is seeded from the clock; each pass sees another reading.
    FakeClockSet(ClockNowNs() + 7919 * (seed + 1));
    NewField();
    const ZoneCounts counts = CountZones();
    EXPECT_GE(counts.Cells[Shallow], 48);
    EXPECT_LE(counts.Cells[Shallow], 72);
    EXPECT_GE(counts.Cells[Medium], 24);
    EXPECT_LE(counts.Cells[Medium], 43);
    EXPECT_GE(counts.Cells[Deep], 8);
    EXPECT_LE(counts.Cells[Deep], 19);
    for (const Site& site : TheGame.Field) {
      EXPECT_FALSE(site.Surveyed);
      if (!site.Prospect) {
        EXPECT_EQ(site.Zone, NoZone);
        EXPECT_FALSE(site.Show);
      }
      if (!site.Show) {
        EXPECT_EQ(site.PayDepth, 0);
        continue;
      }
      switch (site.Zone) {
        case Shallow:
          EXPECT_TRUE(site.PayDepth >= 4000 && site.PayDepth <= 7000) << site.PayDepth;
          break;
        case Medium:
          EXPECT_TRUE(site.PayDepth >= 7000 && site.PayDepth <= 10000) << site.PayDepth;
          break;
        case Deep:
          EXPECT_TRUE(site.PayDepth == 10000 || (site.PayDepth >= 11000 && site.PayDepth <= 15000))
              << site.PayDepth;
          (site.PayDepth == 10000 ? deepFixed : deepRandom)++;
          break;
        default:
          ADD_FAILURE() << "a show without a zone";
      }
    }
  }
  // Both kinds of deep show occur.
  EXPECT_GT(deepFixed, 0);
  EXPECT_GT(deepRandom, 0);
}

TEST(NewField, ResetsTheGameButNotWhatLivesForTheRun) {
  ResetDoorEnvironment();
  TheGame.Cash = -5;
  TheGame.TotalReserves = 77;
  TheGame.WellNo = 11;
  TheGame.QuitRequested = true;
  TheGame.WellList[3] = {123, 456};
  for (Site& site : TheGame.Field) site = Site{true, true, true, 9999, Deep};
  TheGame.WellListShown = true;
  TheGame.LastWarnedMinutes = 2;

  NewField();

  EXPECT_EQ(TheGame.Cash, 1'000'000);
  EXPECT_EQ(TheGame.TotalReserves, 0);
  EXPECT_EQ(TheGame.WellNo, 1);
  EXPECT_FALSE(TheGame.QuitRequested);
  for (const WellSummary& well : TheGame.WellList) {
    EXPECT_EQ(well.Earnings, 0);
    EXPECT_EQ(well.Reserves, 0);
  }
  int prospects = 0;
  for (const Site& site : TheGame.Field) {
    EXPECT_FALSE(site.Surveyed);
    prospects += site.Prospect;
  }
  EXPECT_GE(prospects, 80);
  EXPECT_LE(prospects, 134);
  EXPECT_TRUE(TheGame.WellListShown);
  EXPECT_EQ(TheGame.LastWarnedMinutes, 2);
}

// A scripted layout: the draws of each placement in the order the passes make them.
struct Placement {
  int Row, Col;               // 1-based; drawn as Row - 1 and Col - 1
  std::vector<double> Draws;  // show fraction, then depth fraction and depth draw
};

void AddCell(std::vector<double>& script, int row, int col) {
  script.push_back(row - 1);
  script.push_back(col - 1);
}

TEST(NewField, ThresholdsAreStrictAndATakenCellIsDrawnAgain) {
  ResetDoorEnvironment();
  std::vector<double> script;
  // Shallow: 48 prospects, row-major from the top-left cell (cells 0..47).
  script.push_back(0);
  for (int i = 0; i < 48; ++i) {
    AddCell(script, 1 + i / 15, 1 + i % 15);
    switch (i) {
      case 0:  // exactly the show threshold: no show
        script.insert(script.end(), {0.15});
        break;
      case 1:  // just above it, depth fraction exactly 0.4: base + draw
        script.insert(script.end(), {0.1500001, 0.4, 3000});
        break;
      case 2:  // above both: the fixed depth
        script.insert(script.end(), {0.99, 0.4000001});
        break;
      default:
        script.insert(script.end(), {0.0});
    }
  }
  // Medium: 24 + 19 = 43 prospects. The first draws cell 0 (taken) and then
  // cell 1 (taken) before it finds cell 48.
  script.push_back(19);
  for (int i = 0; i < 43; ++i) {
    if (i == 0) {
      AddCell(script, 1, 1);
      AddCell(script, 1, 2);
    }
    const int cell = 48 + i;
    AddCell(script, 1 + cell / 15, 1 + cell % 15);
    if (i == 0)
      script.insert(script.end(), {0.4000001, 0.1, 0});  // 7000
    else
      script.insert(script.end(), {0.4});  // exactly the show threshold
  }
  // Deep: 8 + 11 = 19 prospects in cells 91..109.
  script.push_back(11);
  for (int i = 0; i < 19; ++i) {
    const int cell = 91 + i;
    AddCell(script, 1 + cell / 15, 1 + cell % 15);
    switch (i) {
      case 0:  // exactly 0.625: no show
        script.insert(script.end(), {0.625});
        break;
      case 1:  // depth fraction exactly 0.625: 11000 + 4000
        script.insert(script.end(), {0.7, 0.625, 4000});
        break;
      case 2:  // the fixed deep depth
        script.insert(script.end(), {0.7, 0.6250001});
        break;
      default:
        script.insert(script.end(), {0.0});
    }
  }
  ScriptRandom(script);

  NewField();

  EXPECT_TRUE(RandomScriptEmpty());
  const ZoneCounts counts = CountZones();
  EXPECT_EQ(counts.Cells[Shallow], 48);
  EXPECT_EQ(counts.Cells[Medium], 43);
  EXPECT_EQ(counts.Cells[Deep], 19);
  EXPECT_EQ(counts.Cells[0], 40);

  const auto cell = [](int n) -> const Site& { return TheGame.Field[n]; };
  EXPECT_FALSE(cell(0).Show);
  EXPECT_EQ(cell(0).PayDepth, 0);
  EXPECT_EQ(cell(0).Zone, Shallow);  // the medium pass drew it again and left it alone
  EXPECT_TRUE(cell(1).Show);
  EXPECT_EQ(cell(1).PayDepth, 7000);
  EXPECT_EQ(cell(1).Zone, Shallow);
  EXPECT_EQ(cell(2).PayDepth, 4000);
  EXPECT_EQ(cell(48).Zone, Medium);
  EXPECT_EQ(cell(48).PayDepth, 7000);
  EXPECT_FALSE(cell(49).Show);
  EXPECT_EQ(cell(91).Zone, Deep);
  EXPECT_FALSE(cell(91).Show);
  EXPECT_EQ(cell(92).PayDepth, 15000);
  EXPECT_EQ(cell(93).PayDepth, 10000);
  EXPECT_FALSE(cell(110).Prospect);
}

TEST(Zones, FiguresOfTheDrillingScreens) {
  struct Row {
    PayZone Zone;
    int32_t Target, Top, Bottom, PerFoot;
  };
  for (const Row& r : {Row{Shallow, 4500, 4000, 7000, 20}, Row{Medium, 7500, 7000, 10000, 30},
                       Row{Deep, 11000, 10000, 15000, 40}}) {
    EXPECT_EQ(TargetDepth(r.Zone), r.Target);
    EXPECT_EQ(ZoneTop(r.Zone), r.Top);
    EXPECT_EQ(ZoneBottom(r.Zone), r.Bottom);
    EXPECT_EQ(CostPerFoot(r.Zone), r.PerFoot);
  }
}

}  // namespace
