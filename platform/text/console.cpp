/*
 * Keeps a text screen in memory as one grid of cells, with a window inside it and a cursor inside
 * that window. Operations that move the cursor or draw first pull both back into range, then work
 * on cells within the window in the current attribute, and end by bumping Changes so that a reader
 * comparing the counter notices. The functions that read back take a const console, so they clamp
 * or check ranges for themselves instead of repairing it.
 */
#include "platform/text/console.h"

#include <algorithm>

Console TheConsole;

namespace {

// Row by row from zero: (1, 1) gives 0 and (80, 25) gives 24 * 80 + 79 = 1999, the last cell.
// Nothing is checked here, so callers must pass a position on the screen.
int Index(int col, int row) {
  return (row - 1) * ConsoleColumns + (col - 1);
}

bool OnScreen(int col, int row) {
  return col >= 1 && col <= ConsoleColumns && row >= 1 && row <= ConsoleRows;
}

bool WindowFits(int left, int top, int right, int bottom) {
  return 1 <= left && left <= right && right <= ConsoleColumns && 1 <= top && top <= bottom &&
         bottom <= ConsoleRows;
}

// The record is plain data that anyone may poke; every operation first brings
// the window and cursor back on the screen so that no index can leave the cells.
void Normalise(Console& con) {
  if (!WindowFits(con.WinLeft, con.WinTop, con.WinRight, con.WinBottom)) {
    con.WinLeft = 1;
    con.WinTop = 1;
    con.WinRight = ConsoleColumns;
    con.WinBottom = ConsoleRows;
  }
  // std::clamp needs a low bound no higher than the high one, so the window has to be valid before
  // the cursor is clamped to it.
  con.CursorCol = std::clamp(con.CursorCol, con.WinLeft, con.WinRight);
  con.CursorRow = std::clamp(con.CursorRow, con.WinTop, con.WinBottom);
}

void FillRow(Console& con, int row, int fromCol, int toCol) {
  for (int col = fromCol; col <= toCol; ++col) con.Cells[Index(col, row)] = {' ', con.Attr};
}

// One row up inside the window; the bottom row is blanked in the current attribute.
void ScrollWindowUp(Console& con) {
  // Going from the top down, each row is read before it is overwritten. A window of one row skips
  // the loop and is only blanked.
  for (int row = con.WinTop; row < con.WinBottom; ++row) {
    for (int col = con.WinLeft; col <= con.WinRight; ++col)
      con.Cells[Index(col, row)] = con.Cells[Index(col, row + 1)];
  }
  FillRow(con, con.WinBottom, con.WinLeft, con.WinRight);
}

void LineFeed(Console& con) {
  if (con.CursorRow < con.WinBottom) {
    ++con.CursorRow;
  } else {
    ScrollWindowUp(con);
  }
}

}  // namespace

void ConsoleReset(Console& con) {
  // The counter outlives the reset: restarting at 0 could match a value a reader remembers and
  // hide the change.
  const uint32_t changes = con.Changes;
  con = Console{};
  con.Changes = changes + 1;
}

void ConsoleSetWindow(Console& con, int left, int top, int right, int bottom) {
  Normalise(con);
  if (!WindowFits(left, top, right, bottom)) return;
  con.WinLeft = left;
  con.WinTop = top;
  con.WinRight = right;
  con.WinBottom = bottom;
  con.CursorCol = left;
  con.CursorRow = top;
  ++con.Changes;
}

void ConsoleGotoXY(Console& con, int col, int row) {
  Normalise(con);
  // Compared before adding, so that a huge argument cannot overflow.
  if (col < 1 || col > con.WinRight - con.WinLeft + 1) return;
  if (row < 1 || row > con.WinBottom - con.WinTop + 1) return;
  // With a window from column 11 to 70, col 5 becomes screen column 15, and 60 is the highest col
  // accepted.
  con.CursorCol = con.WinLeft + col - 1;
  con.CursorRow = con.WinTop + row - 1;
  ++con.Changes;
}

int ConsoleWhereX(const Console& con) {
  const bool fits = WindowFits(con.WinLeft, con.WinTop, con.WinRight, con.WinBottom);
  // The same fallback to the full screen as in Normalise, but without writing, so the answer
  // agrees with where the next operation would find the cursor.
  const int left = fits ? con.WinLeft : 1;
  const int right = fits ? con.WinRight : ConsoleColumns;
  return std::clamp(con.CursorCol, left, right) - left + 1;
}

int ConsoleWhereY(const Console& con) {
  const bool fits = WindowFits(con.WinLeft, con.WinTop, con.WinRight, con.WinBottom);
  const int top = fits ? con.WinTop : 1;
  const int bottom = fits ? con.WinBottom : ConsoleRows;
  return std::clamp(con.CursorRow, top, bottom) - top + 1;
}

void ConsoleClearWindow(Console& con) {
  Normalise(con);
  for (int row = con.WinTop; row <= con.WinBottom; ++row)
    FillRow(con, row, con.WinLeft, con.WinRight);
  con.CursorCol = con.WinLeft;
  con.CursorRow = con.WinTop;
  ++con.Changes;
}

void ConsoleClearEol(Console& con) {
  Normalise(con);
  FillRow(con, con.CursorRow, con.CursorCol, con.WinRight);
  ++con.Changes;
}

void ConsoleSetForeground(Console& con, uint8_t value) {
  // Only the background bits survive from the old attribute: 1Fh with value 84h gives 94h.
  con.Attr = static_cast<uint8_t>((con.Attr & 0x70) | (value & 0x8F));
  ++con.Changes;
}

void ConsoleSetBackground(Console& con, uint8_t value) {
  // Bit 3 of value is masked off, so it cannot spill into blink: 94h with value 0Ah gives A4h.
  con.Attr = static_cast<uint8_t>((con.Attr & 0x8F) | ((value & 0x07) << 4));
  ++con.Changes;
}

void ConsoleWrite(Console& con, std::string_view bytes) {
  if (bytes.empty()) return;
  // Once is enough for the whole text, since every cursor move in the loop stays inside the
  // window.
  Normalise(con);
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    switch (b) {
      case 0x07:
        ++con.Bells;
        break;
      case 0x08:
        if (con.CursorCol > con.WinLeft) --con.CursorCol;
        break;
      case 0x0A:
        LineFeed(con);
        break;
      case 0x0D:
        con.CursorCol = con.WinLeft;
        break;
      default:
        con.Cells[Index(con.CursorCol, con.CursorRow)] = {b, con.Attr};
        // The cursor never rests beyond the right edge: writing the last
        // column of the window's bottom row scrolls at once.
        if (con.CursorCol < con.WinRight) {
          ++con.CursorCol;
        } else {
          con.CursorCol = con.WinLeft;
          LineFeed(con);
        }
        break;
    }
  }
  // One bump per call, however many bytes were written.
  ++con.Changes;
}

ConsoleCell ConsoleCellAt(const Console& con, int col, int row) {
  if (!OnScreen(col, row)) return ConsoleCell{};
  return con.Cells[Index(col, row)];
}

std::string ConsoleRowText(const Console& con, int row) {
  std::string text(ConsoleColumns, ' ');
  if (row < 1 || row > ConsoleRows) return text;
  for (int col = 1; col <= ConsoleColumns; ++col)
    text[col - 1] = static_cast<char>(con.Cells[Index(col, row)].Ch);
  return text;
}
