/*
 * Takes one chosen site from first drilling to its balance sheet. DrillWell fills a fresh
 * WellRecord with the zone's target depth, draws the panel and rig, and compares the depth with
 * the site's hidden PayDepth. A miss offers one deeper try, whose typed depth passes through
 * AskNewDepth and DepthFromText before the second comparison. Every path ends in ShowBalanceSheet,
 * which bills the depth left in the record, and only then is the site taken off the field.
 */
#include "game/drilling.h"

#include <charconv>
#include <string>

#include "door/state/door_state.h"
#include "door/term/colors.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "game/balance_sheet.h"
#include "game/field.h"
#include "game/map_screen.h"
#include "game/prompts.h"
#include "game/strike.h"

namespace {

// One screen row of the rig. Column is chosen so that the glyphs centre on PipeColumn: eleven
// glyphs from column 63 and seven from column 65 both have their middle at 68.
struct RigRow {
  uint8_t Row, Column;
  uint8_t Color, Mono;
  const char* Chars;
};

// Code page 437: DB full block, DC lower half, DF upper half, BA double vertical.
const RigRow Rig[] = {
    {7, 63, LightMagenta, White, "\xDB\xDC\xDC\xDC\xDC\xDB\xDC\xDC\xDC\xDC\xDB"},
    {8, 65, LightMagenta, White, "\xDB\xDC \xBA \xDC\xDB"},
    {9, 65, LightMagenta, White, "\xDB\xDF\xDB\xBA\xDB\xDF\xDB"},
    {10, 64, LightMagenta, White, "\xDB\xDF\xDC\xDB\xBA\xDB\xDC\xDF\xDB"},
    {11, 64, LightMagenta, White, "\xDB\xDB\xDF \xBA \xDF\xDB\xDB"},
    {12, 63, LightMagenta, White, "\xDC\xDB\xDC  \xBA  \xDC\xDB\xDC"},
    {13, 63, LightMagenta, White, "\xDB \xDF\xDB\xDC\xBA\xDC\xDB\xDF \xDB"},
    {14, 63, Magenta, White, "\xDB   \xDB\xDB\xDB   \xDB"},
    {15, 62, Magenta, White, "\xDB\xDF \xDC\xDB\xDF\xBA\xDF\xDB\xDC \xDF\xDB"},
    {16, 62, Magenta, White, "\xDB\xDC\xDB\xDF  \xBA  \xDF\xDB\xDC\xDB"},
    {17, 62, Magenta, LightGray, "\xDB\xDF    \xBA    \xDF\xDB"},
};

constexpr uint8_t PipeColumn = 68;
const char* const Pipe = "\xBA";

// A show counts as soon as the hole reaches it, equality included. A shallow show at 6000 feet is
// missed at 4500 and struck at 6000 or deeper. Show must be tested too, because a site without one
// has PayDepth 0, which would pass at any depth.
bool Strikes(const Site& site, int32_t depth) {
  return site.Show && site.PayDepth <= depth;
}

void WriteMoney(int32_t amount) {
  DoorWrite(MoneyText(amount, 0), false);
}

// The labels on rows 4 and 5 are 16 characters long from column 53, so their figures start in
// column 69. DrillWell overwrites the figures there after a deeper try; changing a label means
// changing that column as well.
void DrawPanel(PayZone zone, int32_t depth) {
  DoorAttr(White);
  DoorGotoXY(55, 1);
  DoorWrite("[Drilling in Progress]", true);
  DoorAttr(LightGray);
  DoorGotoXY(53, 2);
  DoorWrite("Pay Zone : ", false);
  DoorColor(LightCyan, White);
  DoorWrite(IntToText(ZoneTop(zone), 0), false);
  DoorAttr(LightGray);
  DoorWrite(" to ", false);
  DoorColor(LightCyan, White);
  DoorWrite(IntToText(ZoneBottom(zone), 0), false);
  DoorAttr(LightGray);
  DoorGotoXY(53, 3);
  DoorWrite("Cost per foot : $", false);
  DoorColor(LightRed, White);
  WriteMoney(CostPerFoot(zone));
  DoorAttr(LightGray);
  DoorGotoXY(53, 4);
  DoorWrite("Current Depth : ", false);
  DoorColor(LightBlue, White);
  DoorWrite(IntToText(depth, 0), false);
  DoorAttr(LightGray);
  DoorWrite(" Feet", false);
  DoorGotoXY(53, 5);
  DoorWrite("Cost to Date : $", false);
  DoorColor(LightRed, White);
  WriteMoney(CostPerFoot(zone) * depth);
}

// Asks until the caller gives a depth from the current one to the bottom of
// the pay zone; there is no way out but a valid depth.
int32_t AskNewDepth(int32_t current, int32_t bottom) {
  std::string text;
  for (;;) {
    // Column 18 is the blank that ends "Enter new depth : ", so clearing from here removes a
    // rejected answer and keeps the prompt.
    DoorGotoXY(18, 21);
    DoorClearEol();
    DoorAttr(White);
    DoorReadLine(text);
    const int32_t depth = DepthFromText(text);
    // Unreadable text arrives as 0, which is below any current depth and is refused by the same
    // test. Entering the current depth again is accepted.
    if (depth >= current && depth <= bottom) return depth;
    DoorGotoXY(1, 22);
    DoorAttr(LightGray);
    DoorWrite("\aYou must enter a valid depth in the pay zone.", true);
    DoorWrite("Press almost any key to try again.", false);
    FlushInput();
    DoorReadKey();
    // The error message took rows 22 and 23, so both are wiped before the next try.
    DoorGotoXY(1, 22);
    DoorClearEol();
    DoorGotoXY(1, 23);
    DoorClearEol();
  }
}

// Uses a window from row 20 down so that the clear leaves the map above untouched, then makes the
// whole screen the window again.
void ShowDryWell() {
  DoorWindow(1, 20, 80, TheDoor.ScreenRows);
  DoorClearScreen();
  DoorColor(Cyan, LightGray);
  DoorWrite("     You have drilled a dry well.  There is no Oil or Gas at this site.", true);
  DoorWrite("     The site is a total loss, press almost any key to see your balance", true);
  DoorWrite("     sheet for this well site. ", false);
  FlushInput();
  DoorReadKey();
  DoorWindow(1, 1, 80, TheDoor.ScreenRows);
}

}  // namespace

int32_t DepthFromText(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // One sign: from_chars takes a minus but no plus, so a plus is dropped
  // first, unless a minus follows it ("+-5" is no number).
  if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "5000ft" stops at the f and gives 0, as do a lone "+"
  // and a value too big for 32 bits. " +5000 " has been trimmed to "5000" and gives 5000.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return 0;
  return value;
}

void DrawRig() {
  for (const RigRow& row : Rig) {
    DoorGotoXY(row.Column, row.Row);
    DoorColor(row.Color, row.Mono);
    DoorWrite(row.Chars, false);
  }
  DoorGotoXY(56, 18);
  DoorColor(Red, White);
  DoorWrite(std::string(24, '\xDF'), false);
  // The drill pipe over the rig's centre line; row 14 keeps its solid block.
  DoorGotoXY(PipeColumn, 6);
  DoorColor(Yellow, LightGray);
  DoorWrite(Pipe, false);
  // Drawn after the rig because these cells replace the steady glyphs already in column 68 with
  // blinking ones.
  for (uint8_t row = 7; row <= 13; ++row) {
    DoorGotoXY(PipeColumn, row);
    DoorColor(Yellow | Blink, LightGray | Blink);
    DoorWrite(Pipe, false);
  }
  for (uint8_t row = 15; row <= 17; ++row) {
    DoorGotoXY(PipeColumn, row);
    DoorColor(Brown | Blink, LightGray | Blink);
    DoorWrite(Pipe, false);
  }
  DoorGotoXY(PipeColumn, 18);
  DoorBackground(Yellow);
  DoorColor(Brown | Blink, Black | Blink);
  DoorWrite(Pipe, false);
  // The yellow background is meant for the single cell where the pipe enters the ground, so black
  // is put back before anything else is written.
  DoorBackground(Black);
  DoorAttr(LightGray);
}

void DrillWell(const Move& move) {
  Site& site = SiteAt(move.Row, move.Col);
  const PayZone zone = site.Zone;
  // Sales, costs and reserves start at zero and stay there for a dry hole, so a shallow one left
  // at 4500 feet ends with a balance of -90000.
  WellRecord well;
  well.CurrentDepth = TargetDepth(zone);

  DoorWindow(1, 1, 80, TheDoor.ScreenRows);
  ClearRightPanel();
  DrawPanel(zone, well.CurrentDepth);
  DrawRig();

  if (Strikes(site, well.CurrentDepth)) {
    StrikeWell(well, move);
  } else {
    DoorGotoXY(1, 18);
    DoorAttr(LightGray);
    DoorWrite("No show at " + IntToText(well.CurrentDepth, 0) + " feet.", true);
    DoorWrite("Do you to go deeper? [Y/N] ", false);
    FlushInput();
    const bool deeper = ReadYesNo();
    DoorAttr(White);
    if (deeper) {
      DoorWrite("Yes", true);
      DoorGotoXY(1, 21);
      DoorAttr(LightGray);
      DoorWrite("Enter new depth : ", false);
      // The record itself takes the new depth, since both the second strike test and the drilling
      // charge on the balance sheet read it from there.
      well.CurrentDepth = AskNewDepth(well.CurrentDepth, ZoneBottom(zone));
      DoorGotoXY(69, 4);
      DoorColor(LightBlue, White);
      // The new depth is not below the old one, so its digits cover the old figure. " Feet" is
      // written again because the number can grow, as from 7500 to 10000.
      DoorWrite(IntToText(well.CurrentDepth, 0), false);
      DoorAttr(LightGray);
      DoorWrite(" Feet", false);
      DoorGotoXY(69, 5);
      DoorColor(LightRed, White);
      WriteMoney(CostPerFoot(zone) * well.CurrentDepth);
      if (Strikes(site, well.CurrentDepth))
        StrikeWell(well, move);
      else
        ShowDryWell();
    }
  }
  ShowBalanceSheet(well, move);
  // site is a reference into TheGame.Field, so this changes the field itself. WriteSiteGlyph tests
  // Prospect before Surveyed and draws the drilled site as a dot from now on.
  site.Prospect = false;
}
