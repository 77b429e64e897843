// The standing displays of the game screen: the field map with its command
// menu (columns 1-51, rows 1-16) and the well list in the right panel
// (columns 52-80), and the two routines that make room for other screens.
#pragma once

#include <cstdint>
#include <string_view>

// Screen column and row of the site in field row 1..10, column 1..15.
inline uint8_t MapColumn(int col) {
  return static_cast<uint8_t>(3 * col + 2);
}
inline uint8_t MapRow(int row) {
  return static_cast<uint8_t>(row + 4);
}

// Draws the map and menu from the cursor; the whole screen is the window and clear.
void DrawFieldMap();
// One menu item with its hotkey (the second character) highlighted when enabled.
void WriteMenuItem(std::string_view text, uint8_t color, uint8_t mono, bool enabled);
// Clears the right panel and draws the wells drilled and the running totals.
void DrawWellList();
// Whole screen as window; blanks columns 52-80.
void ClearRightPanel();
// Blanks columns 1-51 of rows 18 onward and sets the prompt window.
void ClearLowerLeft();
