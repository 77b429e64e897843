/*
 * Turns a successful drilling into a paying well. StrikeWell draws a grade from the site's zone,
 * then a production pattern and two rates for that grade, announces them, and only then fills in
 * the well's money fields. The random draws come in a fixed order (grade, pattern, oil, gas,
 * reserves, overhead), so moving one changes what the later ones yield.
 */
#include "game/strike.h"

#include <array>

#include "door/state/door_state.h"
#include "door/term/colors.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "platform/host/random.h"

namespace {

// Deeper zones give richer strikes.
constexpr std::array<std::array<uint8_t, 10>, 3> GradeTable = {{
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3},  // Shallow
    {1, 1, 2, 2, 2, 3, 3, 3, 3, 4},  // Medium
    {2, 3, 3, 3, 3, 4, 4, 4, 4, 4},  // Deep
}};

// A span is the most that can be added to its base: grade 4 gas alone runs from 1750 to 1750 +
// 3000 = 4750. Base and span both 0 mean the well lacks that product.
struct RateRange {
  int32_t OilBase, OilSpan, GasBase, GasSpan;
};

// Per grade: gas only, oil only, both.
constexpr std::array<std::array<RateRange, 3>, 4> RateTable = {{
    {{{0, 0, 50, 50}, {10, 10, 0, 0}, {5, 10, 20, 30}}},
    {{{0, 0, 120, 90}, {30, 30, 0, 0}, {15, 30, 55, 90}}},
    {{{0, 0, 360, 800}, {75, 160, 0, 0}, {35, 75, 160, 530}}},
    {{{0, 0, 1750, 3000}, {130, 200, 0, 0}, {75, 75, 600, 1750}}},
}};

// Keys typed ahead are dropped first, so they cannot dismiss a prompt the player has not yet seen.
void WaitForKey() {
  FlushInput();
  DoorReadKey();
}

void ShowStrike(const Production& output) {
  DoorWindow(1, 18, 80, TheDoor.ScreenRows);
  DoorClearScreen();
  DoorAttr(White);
  DoorWrite("\a\a" + PadLeft("!!!! -", 25), false);
  DoorColor(Yellow, White);
  DoorWrite("*", false);
  DoorAttr(White);
  DoorWrite("- ", false);
  DoorColor(Yellow, White);
  DoorWrite("YOU'VE STRUCK OIL", false);
  DoorAttr(White);
  DoorWrite(" -", false);
  DoorColor(Yellow, White);
  DoorWrite("*", false);
  DoorAttr(White);
  DoorWrite("- !!!!\a", true);
  DoorColor(Cyan, LightGray);
  DoorWrite("", true);
  DoorWrite("Press almost any key to process well. ", false);
  WaitForKey();
  DoorLineStart();
  DoorClearEol();
  DoorWrite("This well will produce : ", false);
  DoorColor(LightBlue, White);
  DoorWrite(IntToText(output.OilRate, 8), false);
  DoorColor(Brown, LightGray);
  DoorWrite(" Barrels of Oil per day.", true);
  DoorColor(LightBlue, White);
  DoorWrite(IntToText(output.GasRate, 22), false);
  DoorColor(Brown, LightGray);
  DoorWrite(" Cubic Feet of Natural Gas per day.", true);
  // The last prompt belongs on the screen's bottom row, so the window is widened for it and
  // narrowed again afterwards.
  DoorWindow(1, 1, 80, TheDoor.ScreenRows);
  DoorGotoXY(24, TheDoor.ScreenRows);
  DoorColor(Cyan, LightGray);
  DoorWrite("Press almost any key to continue. ", false);
  WaitForKey();
  DoorWindow(1, 18, 80, TheDoor.ScreenRows);
  DoorGotoXY(1, 1);
  DoorClearScreen();
}

}  // namespace

uint8_t StrikeGrade(PayZone zone, int32_t r) {
  // Keeps the lookup inside the table; anything out of range counts as the poorest grade. A Medium
  // zone with r = 5 gives grade 3.
  if (zone < Shallow || zone > Deep || r < 0 || r > 9) return 1;
  return GradeTable[zone - 1][r];
}

Production SetProductionRates(int32_t oilBase, int32_t oilSpan, int32_t gasBase, int32_t gasSpan) {
  Production output;
  output.OilRate = oilBase + Random(oilSpan + 1);
  output.GasRate = gasBase + Random(gasSpan + 1);
  return output;
}

Production ChooseProduction(uint8_t grade) {
  const int32_t s = Random(10);
  const int pattern = s <= 2 ? 0 : (s <= 5 ? 1 : 2);  // gas only, oil only, both
  // A grade outside 1 to 4 is read as 1. Grade 3 with s = 7 picks "both": oil 35 to 110, gas 160
  // to 690.
  const RateRange& range = RateTable[(grade >= 1 && grade <= 4 ? grade : 1) - 1][pattern];
  return SetProductionRates(range.OilBase, range.OilSpan, range.GasBase, range.GasSpan);
}

void StrikeWell(WellRecord& well, const Move& move) {
  const uint8_t grade = StrikeGrade(SiteAt(move.Row, move.Col).Zone, Random(10));
  const Production output = ChooseProduction(grade);
  ShowStrike(output);
  // The largest well (4750 cubic feet of gas a day, seven times its sales in
  // reserves) stays well inside 32 bits; the share of sales is taken in 64 so
  // that no intermediate product can overflow.
  well.OilSales = output.OilRate * OilPricePerBarrel;
  well.GasSales = output.GasRate * GasPricePerFoot;
  const int64_t sales = int64_t{well.GasSales} + well.OilSales;
  well.Reserves = static_cast<int32_t>(sales * (3 + Random(5)));
  well.ProcessingCost = well.CurrentDepth * ProcessingPerFoot;
  // Overhead is 15% of sales, fraction cut off, plus twelve times 150 to 225: sales of 1,000,000
  // cost 150,000 plus 1,800 to 2,700.
  well.OverheadCost = static_cast<int32_t>(sales * 15 / 100) + 12 * (150 + Random(76));
}
