/*
 * Reports on a chosen site in the prompt window from row 18 down, charges for its first survey and
 * asks whether to drill. The answer goes back in move.DrillHere, while MarkMap keeps the map above
 * in step.
 */
#include "game/report.h"

#include "door/state/door_state.h"
#include "door/term/colors.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "game/field.h"
#include "game/map_screen.h"
#include "game/prompts.h"

namespace {

// Draws one glyph on the map without disturbing the prompt window's cursor.
template <typename Draw>
void MarkMap(const Move& move, Draw draw) {
  DoorSaveCursor();
  // MapColumn and MapRow give whole-screen positions, so the prompt window is lifted while the
  // glyph is drawn.
  DoorWindow(1, 1, 80, TheDoor.ScreenRows);
  DoorGotoXY(MapColumn(move.Col), MapRow(move.Row));
  draw();
  DoorWindow(1, 18, 80, TheDoor.ScreenRows);
  DoorRestoreCursor();
}

}  // namespace

void GeologicalReport(Move& move) {
  Site& site = SiteAt(move.Row, move.Col);
  DoorWindow(1, 18, 80, TheDoor.ScreenRows);
  // The well list ends above row 18, so the full width can be cleared. A balance sheet reaches row
  // 21 and must keep its columns.
  if (TheGame.WellListShown)
    DoorClearScreen();
  else
    ClearLowerLeft();
  DoorColor(Yellow, White);
  DoorWrite("    [Geological Report]", true);
  DoorAttr(LightGray);
  DoorWrite("Oil/Gas show at ", false);
  DoorColor(LightCyan, White);
  DoorWrite(ZoneRangeText(site.Zone), false);
  DoorAttr(LightGray);
  DoorWrite(" feet,", true);
  DoorWrite("target depth at ", false);
  DoorColor(LightRed, White);
  DoorWrite(ZoneTargetText(site.Zone), false);
  DoorAttr(LightGray);
  DoorWrite(" feet.", true);
  if (!site.Surveyed) {
    site.Surveyed = true;
    MarkMap(move, [&] {
      ZoneColor(site.Zone);
      DoorWrite(ZoneLetter(site.Zone), false);
    });
    TheGame.Cash -= SurveyCost;
    // Leaves DrillHere as it came in. Cash of exactly 0 still gets the question.
    if (TheGame.Cash < 0) return;
  }
  DoorColor(Yellow, White);
  DoorWrite("Do you want to drill here? [Y/N] ", false);
  FlushInput();
  move.DrillHere = ReadYesNo();
  if (move.DrillHere) {
    MarkMap(move, [] {
      DoorAttr(LightGray);
      DoorWrite(".", false);
    });
  }
}
