#include "game/turn_loop.h"

#include <string>

#include "door/mtask/multitasker.h"
#include "door/startup/door_state.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "door/term/status.h"
#include "game/drilling.h"
#include "game/game_main.h"
#include "game/map_screen.h"
#include "game/prompts.h"
#include "game/report.h"

namespace {

void PromptWindow() {
  DoorWindow(1, 18, 80, Door.ScreenRows);
}

// A balance sheet's lower lines stay visible while only the well list is gone.
void ClearPromptArea() {
  if (Game.WellListShown)
    DoorClearScreen();
  else
    ClearLowerLeft();
}

bool IsMoveKey(uint8_t key) {
  return (key >= '0' && key <= '9') || key == 'I' || key == 'M' || key == 'Q' || key == 'T' ||
         key == 'W';
}

void AskQuit() {
  DoorWrite("Do you really want to quit? [Y/N] ", false);
  if (ReadYesNo()) {
    Game.QuitRequested = true;
    DoorWrite("Yes", true);
  } else {
    DoorWrite("No", false);
  }
}

void ShowTimeLeft() {
  PromptWindow();
  ClearPromptArea();
  DoorGotoXY(1, 1);
  if (Door.TimeLimitKnown)
    DoorWrite("You have less than " + IntToText(MinutesLeft() + 1, 0) + " minutes remaining.",
              false);
  else
    DoorWrite("This function is not operational.", false);
  DoorGotoXY(1, 5);
  DoorWrite("Press almost any key to continue. ", false);
  FlushInput();
  Game.LastKey = static_cast<char>(DoorReadKey());
}

void ReadSite(Move& move, uint8_t digit) {
  move.Row = static_cast<uint8_t>(digit - '0' + 1);
  const uint8_t key = DoorReadKey();
  Game.LastKey = static_cast<char>(key);
  const uint8_t letter = UpCase(key);
  DoorWrite(std::string(1, static_cast<char>(letter)), false);
  if (letter >= 'A' && letter <= 'O' && SiteAt(move.Row, letter - 'A' + 1).Prospect) {
    move.Col = static_cast<uint8_t>(letter - 'A' + 1);
    move.SiteChosen = true;
  } else {
    DoorWrite("\a", false);
  }
}

}  // namespace

int32_t SettledCash(int32_t cash, int32_t totalReserves) {
  // Three tenths of ten wells' reserves can pass 2^31 before the division.
  return static_cast<int32_t>(int64_t{cash} - ClosingCharge + int64_t{totalReserves} * 3 / 10);
}

void RedrawScreen(bool showMap, bool showWells) {
  DoorWindow(1, 1, 80, Door.ScreenRows);
  if (showMap && showWells) DoorClearScreen();
  if (showMap) DrawFieldMap();
  if (showWells) DrawWellList();
}

void ShowStatusPrompt() {
  ClearPromptArea();
  DoorAttr(7);
  if (Door.TimeLimitKnown) {
    const int m = MinutesLeft() + 1;
    if (Mtask.TimeExpired) {
      DoorWrite("Your time limit has expired.  Game is being exited.", true);
      Door.GameTimeUp = true;
      return;
    }
    if (m <= 5) {
      if (m < Game.LastWarnedMinutes) {
        Status.StatusPage = 1;
        DrawStatusLine();
        Game.LastWarnedMinutes = static_cast<uint16_t>(m);
        DoorWrite("\a", false);
      }
      DoorWrite("You have less than " + IntToText(m, 0) + " minutes left.", true);
    }
  }
  DoorColor(3, 7);
  DoorWrite("You have ", false);
  DoorAttr(15);
  DoorWrite(IntToText(MaxWells + 1 - Game.WellNo, 0), false);
  DoorColor(3, 7);
  DoorWrite(Game.WellNo == MaxWells ? " well" : " wells", false);
  DoorWrite(" left, and $", false);
  DoorColor(10, 15);
  DoorWrite(IntToText(Game.Cash, 0), false);
  DoorColor(3, 7);
  DoorWrite(" in cash.", true);
  DoorWrite("Enter move > ", false);
}

void ReadMove(Move& move) {
  uint8_t key;
  for (;;) {
    if (Mtask.TickCount - Status.StatusDrawnTick >= StatusRedrawTicks) DrawStatusLine();
    key = DoorReadKey();
    Game.LastKey = static_cast<char>(key);
    if (IsMoveKey(UpCase(key))) break;
    DoorWrite("\a", false);
  }
  const bool digit = key >= '0' && key <= '9';
  DoorAttr(15);
  DoorWrite(std::string(1, static_cast<char>(key)), !digit);
  DoorAttr(7);
  move.SiteChosen = false;
  switch (UpCase(key)) {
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
    if (!Door.GameTimeUp) {
      ReadMove(move);
      if (move.SiteChosen && !Game.QuitRequested) GeologicalReport(move);
      if (Game.Cash < 0) return;  // broke: no closing settlement
    }
    if (!move.DrillHere && !Door.GameTimeUp && !Game.QuitRequested) continue;
    if (!Game.QuitRequested && !Door.GameTimeUp) {
      PromptWindow();
      DoorClearScreen();
      DrillWell(move);
      ++Game.WellNo;
      if (Game.Cash < 0) return;
    }
    if (!Game.QuitRequested && Game.WellNo <= MaxWells && !Door.GameTimeUp) continue;
    break;
  }
  RedrawScreen(false, true);
  PromptWindow();
  DoorClearScreen();
  DoorGotoXY(1, 1);
  Game.Cash = SettledCash(Game.Cash, Game.TotalReserves);
}
