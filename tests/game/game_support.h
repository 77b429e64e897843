// Set-up shared by the game's tests: a local game on a color console with
// the timer running, and a small hand-made field.
#pragma once

#include <string>

#include "door/state/door_state.h"
#include "door/term/output.h"
#include "game/game_state.h"
#include "platform/text/console.h"
#include "tests/support/door_env.h"
#include "tests/support/screen_snapshot.h"

inline void StartLocalGame() {
  ResetDoorEnvironment();
  StartTimer();
  TheTerminal.LocalColor = true;  // the sysop's "Direct Video Color"
}

inline std::string Row(int row, int first = 1, int last = ConsoleColumns) {
  return ScreenText(TheConsole, row, first, last);
}

// The text of a row up to its last non-blank character.
inline std::string Trimmed(int row) {
  std::string text = Row(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

inline uint8_t AttrAt(int col, int row) {
  return ConsoleCellAt(TheConsole, col, row).Attr;
}

inline constexpr const char* SnapshotDir = DERRIKON_SOURCE_DIR "/tests/game/snapshots";
