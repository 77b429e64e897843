// The PC text console, 80 x 25 cells of a code-page-437 byte and an attribute,
// kept in memory. The renderer mirrors it to the sysop's terminal; tests read
// it back cell by cell.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int ConsoleColumns = 80;
inline constexpr int ConsoleRows = 25;

// The ANSI number (0-7, as in SGR 30-37 and 40-47) of each PC color: the PC
// counts black, blue, green, cyan, red, magenta, brown, grey; ANSI swaps blue
// with red and cyan with brown.
inline constexpr uint8_t PcToAnsiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct ConsoleCell {
  uint8_t Ch = ' ';
  uint8_t Attr = 0x07;
  bool operator==(const ConsoleCell&) const = default;
};

struct Console {
  std::array<ConsoleCell, ConsoleColumns * ConsoleRows> Cells{};
  // Window in screen coordinates, 1-based, inclusive.
  int WinLeft = 1, WinTop = 1, WinRight = ConsoleColumns, WinBottom = ConsoleRows;
  // Cursor in screen coordinates, 1-based; always inside the window.
  int CursorCol = 1, CursorRow = 1;
  uint8_t Attr = 0x07;       // current attribute
  uint8_t StartAttr = 0x07;  // attribute found when the console was first used
  bool DirectVideo = true;   // switches with no further effect on this host
  bool CtrlBreakCheck = true;
  uint32_t Bells = 0;    // BEL bytes written (the speaker)
  uint32_t Changes = 0;  // bumped by every change, so the renderer can skip idle frames
};

extern Console TheConsole;

void ConsoleReset(Console& con);

// Window in screen coordinates; ignored unless 1 <= left <= right <= 80 and
// 1 <= top <= bottom <= 25. The cursor goes to the window's top-left corner.
void ConsoleSetWindow(Console& con, int left, int top, int right, int bottom);
// Window-relative cursor position; ignored when outside the window.
void ConsoleGotoXY(Console& con, int col, int row);
int ConsoleWhereX(const Console& con);  // window-relative column
int ConsoleWhereY(const Console& con);  // window-relative row
void ConsoleClearWindow(Console& con);  // in the current attribute, cursor to the corner
void ConsoleClearEol(Console& con);     // cursor to the window's right edge, cursor stays
// Low nibble and bit 7 of value become the attribute's foreground and blink.
void ConsoleSetForeground(Console& con, uint8_t value);
// value AND 7 becomes the attribute's background.
void ConsoleSetBackground(Console& con, uint8_t value);
// Text at the cursor in the current attribute: BEL rings, BS moves left within
// the row, CR to the window's left edge, LF down a row (scrolling the window at
// its bottom); every other byte is drawn as its glyph, wrapping at the right edge.
void ConsoleWrite(Console& con, std::string_view bytes);

// Reading back (screen coordinates, 1-based); out-of-range reads give a blank.
ConsoleCell ConsoleCellAt(const Console& con, int col, int row);
// The characters of one screen row, 80 bytes.
std::string ConsoleRowText(const Console& con, int row);
