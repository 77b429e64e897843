/*
 * Runs a game turn by turn: show the prompt, read a command or a site, report on the site, and
 * drill if the player chose to. The steps talk through flags: SiteChosen and DrillHere in the move
 * steer one turn, while QuitRequested and GameTimeUp end the game. The steps share the window from
 * row 18 down, so code that switches to the full screen has to set that window again before
 * prompting.
 */
#include "game/turn_loop.h"

#include <string>

#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "door/term/colors.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "door/term/status.h"
#include "game/drilling.h"
#include "game/game_main.h"
#include "game/map_screen.h"
#include "game/prompts.h"
#include "game/report.h"
#include "platform/text/ascii.h"

namespace {

void PromptWindow() {
  DoorWindow(1, 18, 80, TheDoor.ScreenRows);
}

// A balance sheet's lower lines stay visible while only the well list is gone.
void ClearPromptArea() {
  if (TheGame.WellListShown)
    DoorClearScreen();
  else
    ClearLowerLeft();
}

// A game that ends broke has no settlement; its prompt window is cleared as
// the settlement's is, so the closing lines start at its top left and do not
// run on from wherever the last screen left the cursor.
void ClearForTheEnd() {
  PromptWindow();
  DoorClearScreen();
  DoorGotoXY(1, 1);
}

// Expects a key already in upper case, as ReadMove passes it.
bool IsMoveKey(uint8_t key) {
  return IsAsciiDigit(static_cast<char>(key)) || key == 'I' || key == 'M' || key == 'Q' ||
         key == 'T' || key == 'W';
}

void AskQuit() {
  DoorWrite("Do you really want to quit? [Y/N] ", false);
  if (ReadYesNo()) {
    TheGame.QuitRequested = true;
    DoorWrite("Yes", true);
  } else {
    DoorWrite("No", false);
  }
}

void ShowTimeLeft() {
  PromptWindow();
  ClearPromptArea();
  DoorGotoXY(1, 1);
  // One is added to keep "less than" true: when MinutesLeft() gives 4, the player reads "less than
  // 5".
  if (TheDoor.TimeLimitKnown)
    DoorWrite("You have less than " + IntToText(MinutesLeft() + 1, 0) + " minutes remaining.",
              false);
  else
    DoorWrite("This function is not operational.", false);
  DoorGotoXY(1, 5);
  DoorWrite("Press almost any key to continue. ", false);
  FlushInput();
  DoorReadKey();
}

// The digit is the row less one and the letter the column, so "3C" is row 4, column 3. A refused
// letter leaves SiteChosen false, and the turn simply starts over.
void ReadSite(Move& move, uint8_t digit) {
  move.Row = static_cast<uint8_t>(digit - '0' + 1);
  const uint8_t key = DoorReadKey();
  const uint8_t letter = AsciiUpper(key);
  DoorWrite(std::string(1, static_cast<char>(letter)), false);
  // The letter's range is tested first, so that SiteAt is asked only for columns 1 to 15.
  if (letter >= 'A' && letter <= 'O' && SiteAt(move.Row, letter - 'A' + 1).Prospect) {
    move.Col = static_cast<uint8_t>(letter - 'A' + 1);
    move.SiteChosen = true;
  } else {
    DoorWrite("\a", false);
  }
}

}  // namespace

// With 500,000 in cash and reserves of 10,000,000 the result is 500,000 - 1,180,000 + 3,000,000 =
// 2,320,000.
int32_t SettledCash(int32_t cash, int32_t totalReserves) {
  // Three tenths of ten wells' reserves can pass 2^31 before the division.
  return static_cast<int32_t>(int64_t{cash} - ClosingCharge + int64_t{totalReserves} * 3 / 10);
}

// Sets the full-screen window, so a caller that goes on prompting must call PromptWindow after it.
void RedrawScreen(bool showMap, bool showWells) {
  DoorWindow(1, 1, 80, TheDoor.ScreenRows);
  if (showMap && showWells) DoorClearScreen();
  if (showMap) DrawFieldMap();
  if (showWells) DrawWellList();
}

void ShowStatusPrompt() {
  ClearPromptArea();
  DoorAttr(LightGray);
  if (TheDoor.TimeLimitKnown) {
    const int m = MinutesLeft() + 1;
    // Returns before the prompt is written; PlayGame then sees GameTimeUp and reads no move.
    if (TheMultitasker.TimeExpired) {
      DoorWrite("Your time limit has expired.  Game is being exited.", true);
      TheDoor.GameTimeUp = true;
      return;
    }
    if (m <= 5) {
      // The beep and the status page come once for each lower minute: after a warning at 5, the
      // next is at 4. The text line below appears at every prompt.
      if (m < TheGame.LastWarnedMinutes) {
        TheStatus.StatusPage = StatusTime;
        DrawStatusLine();
        TheGame.LastWarnedMinutes = static_cast<uint16_t>(m);
        DoorWrite("\a", false);
      }
      DoorWrite("You have less than " + IntToText(m, 0) + " minutes left.", true);
    }
  }
  DoorColor(Cyan, LightGray);
  DoorWrite("You have ", false);
  DoorAttr(White);
  // WellNo is the well about to be drilled, so it still counts as left: at WellNo == MaxWells this
  // shows 1.
  DoorWrite(IntToText(MaxWells + 1 - TheGame.WellNo, 0), false);
  DoorColor(Cyan, LightGray);
  DoorWrite(TheGame.WellNo == MaxWells ? " well" : " wells", false);
  DoorWrite(" left, and $", false);
  DoorColor(LightGreen, White);
  DoorWrite(IntToText(TheGame.Cash, 0), false);
  DoorColor(Cyan, LightGray);
  DoorWrite(" in cash.", true);
  DoorWrite("Enter move > ", false);
}

void ReadMove(Move& move) {
  uint8_t key;
  for (;;) {
    if (TheMultitasker.TickCount - TheStatus.StatusDrawnTick >= StatusRedrawTicks) DrawStatusLine();
    key = DoorReadKey();
    if (IsMoveKey(AsciiUpper(key))) break;
    DoorWrite("\a", false);
  }
  const bool digit = IsAsciiDigit(static_cast<char>(key));
  DoorAttr(White);
  // A digit is echoed without a line end, so that the column letter follows it on the same line.
  DoorWrite(std::string(1, static_cast<char>(key)), !digit);
  DoorAttr(LightGray);
  // PlayGame reuses one Move, so without this a command would bring up the previous site's report
  // again.
  move.SiteChosen = false;
  switch (AsciiUpper(key)) {
    case 'Q':
      AskQuit();
      break;
    case 'I':
      ShowInstructions();
      RedrawScreen(true, true);
      PromptWindow();
      break;
    case 'M':
      RedrawScreen(true, true);
      PromptWindow();
      break;
    case 'W':
      RedrawScreen(false, true);
      PromptWindow();
      break;
    case 'T':
      ShowTimeLeft();
      break;
    default:
      ReadSite(move, key);
      break;
  }
}

void PlayGame() {
  RedrawScreen(true, true);
  Move move;
  for (;;) {
    move.DrillHere = false;
    PromptWindow();
    ShowStatusPrompt();
    if (!TheDoor.GameTimeUp) {
      ReadMove(move);
      if (move.SiteChosen && !TheGame.QuitRequested) GeologicalReport(move);
      if (TheGame.Cash < 0) {  // broke: no closing settlement
        ClearForTheEnd();
        return;
      }
    }
    // Commands, refused sites and sites not drilled go round again without using up a well.
    if (!move.DrillHere && !TheDoor.GameTimeUp && !TheGame.QuitRequested) continue;
    if (!TheGame.QuitRequested && !TheDoor.GameTimeUp) {
      PromptWindow();
      DoorClearScreen();
      DrillWell(move);
      ++TheGame.WellNo;
      if (TheGame.Cash < 0) {
        ClearForTheEnd();
        return;
      }
    }
    // Drilling the last well leaves WellNo at MaxWells + 1, which ends the loop.
    if (!TheGame.QuitRequested && TheGame.WellNo <= MaxWells && !TheDoor.GameTimeUp) continue;
    break;
  }
  // Quitting, running out of time and drilling the last well all arrive here; going broke returned
  // earlier.
  RedrawScreen(false, true);
  ClearForTheEnd();
  TheGame.Cash = SettledCash(TheGame.Cash, TheGame.TotalReserves);
}
