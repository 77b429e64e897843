/*
 * Draws the field map with its menu and the well list, and blanks parts of the screen for other
 * displays. The map is written line by line from the cursor, yet other code later marks single
 * sites through MapColumn and MapRow, so the two layouts must agree. WellListShown links the
 * parts: DrawWellList sets it, and the menu then shows [W]ells as disabled.
 */
#include "game/map_screen.h"

#include <string>

#include "door/state/door_state.h"
#include "door/term/colors.h"
#include "door/term/output.h"
#include "game/field.h"
#include "game/game_state.h"
#include "game/prompts.h"

namespace {

// As wide as the map area, columns 1 to 51.
const std::string Rule(51, '-');

void WriteMoney(int32_t amount, uint8_t width) {
  DoorWrite(MoneyText(amount, width), false);
}

// Green for a figure above zero, red otherwise.
void GainColor(int32_t amount) {
  if (amount > 0)
    DoorColor(LightGreen, White);
  else
    DoorColor(LightRed, LightGray);
}

// Prospect is tested first, so a drilled site shows as a dot even though it was surveyed.
void WriteSiteGlyph(const Site& site) {
  if (!site.Prospect) {
    DoorAttr(LightGray);
    DoorWrite(".", false);
  } else if (site.Surveyed) {
    ZoneColor(site.Zone);
    DoorWrite(ZoneLetter(site.Zone), false);
  } else {
    DoorColor(Brown, LightGray);
    DoorWrite("+", false);
  }
}

}  // namespace

void DrawFieldMap() {
  DoorColor(LightBlue, White);
  DoorWrite(PadLeft("* * *   DERRIKON MAP   * * *", 41), true);
  DoorAttr(LightGray);
  DoorWrite(Rule, true);
  DoorWrite("  ", false);
  DoorColor(LightGreen, LightGray);
  // Two blanks and then three columns per letter put A in column 5 and O in column 47, as
  // MapColumn computes them.
  std::string letters;
  for (char letter = 'A'; letter <= 'O'; ++letter) {
    letters += "  ";
    letters += letter;
  }
  DoorWrite(letters, true);
  DoorAttr(White);
  DoorWrite(Rule, true);
  DoorAttr(LightGray);
  // Title, rule, letters and rule fill rows 1 to 4, so field row 1 lands on screen row 5, as
  // MapRow expects. The printed row numbers run from 0 to 9.
  for (int row = 1; row <= FieldRows; ++row) {
    DoorColor(LightMagenta, LightGray);
    DoorWrite(IntToText(row - 1, 2), false);
    for (int col = 1; col <= FieldCols; ++col) {
      DoorWrite("  ", false);
      WriteSiteGlyph(SiteAt(row, col));
    }
    DoorColor(LightMagenta, LightGray);
    DoorWrite(IntToText(row - 1, 3), true);
  }
  DoorAttr(White);
  DoorWrite(Rule, false);
  DoorAttr(LightGray);
  DoorWrite("", true);
  DoorWrite("  ", false);
  WriteMenuItem("[I]nstructions  ", Brown, LightGray, true);
  WriteMenuItem("[M]ap  ", Brown, LightGray, true);
  WriteMenuItem("[T]ime  ", Brown, LightGray, TheDoor.TimeLimitKnown);
  WriteMenuItem("[W]ells  ", Brown, LightGray, !TheGame.WellListShown);
  WriteMenuItem("[Q]uit", Brown, LightGray, true);
}

// The text needs at least two characters, because substr(2) throws on a shorter one. A disabled
// item keeps one color throughout, so its hotkey does not stand out.
void WriteMenuItem(std::string_view text, uint8_t color, uint8_t mono, bool enabled) {
  DoorColor(color, mono);
  DoorWrite(text.substr(0, 1), false);
  if (enabled) DoorAttr(White);
  DoorWrite(text.substr(1, 1), false);
  if (enabled) DoorColor(color, mono);
  DoorWrite(text.substr(2), false);
}

void DrawWellList() {
  ClearRightPanel();
  DoorColor(Yellow, White);
  DoorGotoXY(60, 2);
  DoorWrite("[Well Drillings]", false);
  DoorGotoXY(52, 4);
  DoorColor(Brown, LightGray);
  DoorWrite("Well    Earnings     Reserves", true);
  // WellNo is the number after the last well listed. With WellNo 4, wells 1 to 3 fill rows 5 to 7
  // and the totals go on row 8.
  for (int n = 1; n < TheGame.WellNo && n <= MaxWells; ++n) {
    const WellSummary& well = TheGame.WellList[n];
    DoorGotoXY(52, static_cast<uint8_t>(n + 4));
    DoorColor(White, LightGray);
    DoorWrite(IntToText(n, 3), false);
    GainColor(well.Earnings);
    WriteMoney(well.Earnings, 10);
    GainColor(well.Reserves);
    WriteMoney(well.Reserves, 10);
  }
  DoorGotoXY(52, static_cast<uint8_t>(TheGame.WellNo + 4));
  DoorAttr(White);
  // Width 13 equals the 3 columns of the well number plus the 10 of the earnings, so Cash lines up
  // under Earnings.
  DoorWrite(MoneyText(TheGame.Cash, 13) + MoneyText(TheGame.TotalReserves, 10), false);
  TheGame.WellListShown = true;
}

void ClearRightPanel() {
  DoorWindow(1, 1, 80, TheDoor.ScreenRows);
  for (int r = 1; r < TheDoor.ScreenRows; ++r) {
    DoorGotoXY(52, static_cast<uint8_t>(r));
    DoorClearEol();
  }
  // The last two columns of the last row stay as they are: writing there
  // would scroll the screen.
  DoorGotoXY(52, TheDoor.ScreenRows);
  DoorWrite(PadLeft("", 27), false);
}

void ClearLowerLeft() {
  DoorWindow(1, 1, 80, TheDoor.ScreenRows);
  // Writes 51 blanks instead of clearing to the end of the line, which would wipe the right panel
  // too. Going upward finishes on row 18, the top row of the window set below.
  for (int r = TheDoor.ScreenRows; r >= 18; --r) {
    DoorGotoXY(1, static_cast<uint8_t>(r));
    DoorWrite(PadLeft("", 51), false);
  }
  DoorLineStart();
  DoorWindow(1, 18, 80, TheDoor.ScreenRows);
}
