/*
 * Closes a well: works out its costs, sales and balance, prints them in the right panel, then adds
 * the balance to Cash and the reserves to TotalReserves. Line builds on Heading, which leaves the
 * cursor right after the label so that the figure can follow. TheGame is changed while the sheet
 * is being printed, so it must be shown once per well, with the record complete and WellNo not yet
 * moved on.
 */
#include "game/balance_sheet.h"

#include <string_view>

#include "door/state/door_state.h"
#include "door/term/colors.h"
#include "door/term/output.h"
#include "game/field.h"
#include "game/map_screen.h"
#include "game/prompts.h"

namespace {

struct ColorPair {
  uint8_t Color, Mono;
};

void Heading(uint8_t col, uint8_t row, ColorPair color, std::string_view label) {
  DoorGotoXY(col, row);
  DoorColor(color.Color, color.Mono);
  DoorWrite(label, false);
}

// Every figure's ".00" ends in column 78 when it fits its width.
void Line(uint8_t row, ColorPair labelColor, std::string_view label, ColorPair valueColor,
          uint8_t width, int32_t value) {
  // Label length plus width comes to 24 in these calls, which puts the cents in columns 76 to 78:
  // "Drilling" takes 8 and leaves 16, "Overhead and Taxes" takes 18 and leaves 6.
  Heading(52, row, labelColor, label);
  DoorColor(valueColor.Color, valueColor.Mono);
  DoorWrite(MoneyText(value, width), false);
}

constexpr ColorPair DebitLabel{Red, LightGray}, DebitValue{LightRed, White},
    CreditLabel{Green, LightGray}, CreditValue{LightGreen, White};

}  // namespace

void ShowBalanceSheet(WellRecord& well, const Move& move) {
  const PayZone zone = SiteAt(move.Row, move.Col).Zone;
  // The final depth is billed from the surface down: a shallow well at 5000 feet costs 20 * 5000 =
  // 100000.
  const int32_t drilling = CostPerFoot(zone) * well.CurrentDepth;
  const int32_t totalSales = well.OilSales + well.GasSales;
  const int32_t totalDebits = drilling + well.ProcessingCost + well.OverheadCost;

  ClearRightPanel();
  DoorAttr(White);
  DoorGotoXY(52, 1);
  DoorWrite("[Balance Sheet for Well #" + IntToText(TheGame.WellNo, 0) + "]", false);
  Heading(58, 3, {Yellow, LightGray}, "Costs and Debits");
  Line(4, DebitLabel, "Drilling", DebitValue, 16, drilling);
  Line(5, DebitLabel, "Processing", DebitValue, 14, well.ProcessingCost);
  Line(6, DebitLabel, "Overhead and Taxes", DebitValue, 6, well.OverheadCost);
  Heading(58, 8, {LightGreen, LightGray}, "Sales and Credits");
  Line(9, CreditLabel, "Oil", CreditValue, 21, well.OilSales);
  Line(10, CreditLabel, "Gas", CreditValue, 21, well.GasSales);
  Line(11, CreditLabel, "Total Sales", CreditValue, 13, totalSales);
  Heading(60, 13, {LightCyan, White}, "Balance Sheet");
  Line(14, {LightGreen, LightGray}, "Total Sales", CreditValue, 13, totalSales);
  Line(15, {LightRed, LightGray}, "Total Debits", DebitValue, 12, totalDebits);

  well.WellBalance = totalSales - totalDebits;
  Heading(52, 16,
          well.WellBalance >= 0 ? ColorPair{LightGreen, LightGray} : ColorPair{LightRed, LightGray},
          "Well Balance");
  // A zero balance gets a white figure, although its label counts zero as a gain and is green.
  if (well.WellBalance > 0)
    DoorColor(LightGreen, White);
  else if (well.WellBalance < 0)
    DoorColor(LightRed, White);
  else
    DoorAttr(White);
  DoorWrite(MoneyText(well.WellBalance, 12), false);

  DoorGotoXY(52, 18);
  TheGame.Cash += well.WellBalance;
  DoorColor(Yellow, LightGray);
  DoorWrite("Estimated Well Reserves:", false);
  DoorGotoXY(52, 19);
  DoorColor(LightGreen, White);
  DoorWrite(MoneyText(well.Reserves, 24), false);
  Heading(52, 20, {Brown, LightGray}, "Total Reserves (all Wells):");
  DoorColor(LightGreen, White);
  // Added before printing, so the total shown includes this well.
  TheGame.TotalReserves += well.Reserves;
  DoorGotoXY(52, 21);
  DoorWrite(MoneyText(TheGame.TotalReserves, 24), false);

  // WellList ends at index MaxWells, so a number outside 1..10 is not stored, though Cash and
  // TotalReserves have already counted the well.
  if (TheGame.WellNo >= 1 && TheGame.WellNo <= MaxWells)
    TheGame.WellList[TheGame.WellNo] = WellSummary{well.WellBalance, well.Reserves};
  // The sheet has replaced the well list in the panel: the next menu offers [W]ells again, and
  // GeologicalReport spares columns 52-80.
  TheGame.WellListShown = false;
}
