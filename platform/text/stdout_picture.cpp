#include "platform/text/stdout_picture.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint8_t Esc = 0x1B;
constexpr uint8_t Tab = 0x09;
// A sequence's parameters beyond this are not the door's; they are dropped.
constexpr std::size_t ParametersBound = 32;

// The numbers of a control sequence, 0 where one is left out.
struct Numbers {
  std::array<int, 8> Values{};
  std::size_t Count = 0;
  int At(std::size_t i, int fallback) const {
    return i < Count && Values[i] != 0 ? Values[i] : fallback;
  }
};

Numbers ParseNumbers(std::string_view text) {
  Numbers n;
  n.Count = 1;
  for (const char c : text) {
    if (c == ';') {
      if (n.Count < n.Values.size()) ++n.Count;
    } else if (c >= '0' && c <= '9') {
      int& v = n.Values[n.Count - 1];
      v = std::min(v * 10 + (c - '0'), 9999);
    }
  }
  return n;
}

void MoveTo(Console& con, int col, int row) {
  con.CursorCol = std::clamp(col, 1, con.WinRight);
  con.CursorRow = std::clamp(row, 1, con.WinBottom);
}

// Blanks the cells from (fromCol, fromRow) to (toCol, toRow), in reading order.
void Blank(Console& con, int fromCol, int fromRow, int toCol, int toRow) {
  for (int row = fromRow; row <= toRow; ++row) {
    const int first = row == fromRow ? fromCol : 1;
    const int last = row == toRow ? toCol : con.WinRight;
    for (int col = first; col <= last; ++col)
      con.Cells[(row - 1) * ConsoleColumns + (col - 1)] = {' ', con.Attr};
  }
}

// Select graphic rendition, in the PC's attribute: bright is the foreground's
// intensity bit, blink bit 7.
void Rendition(Console& con, const Numbers& n) {
  uint8_t attr = con.Attr;
  for (std::size_t i = 0; i < n.Count; ++i) {
    const int v = n.Values[i];
    if (v == 0) {
      attr = 0x07;
    } else if (v == 1) {
      attr |= 0x08;
    } else if (v == 5) {
      attr |= 0x80;
    } else if (v == 22) {
      attr &= static_cast<uint8_t>(~0x08);
    } else if (v == 25) {
      attr &= 0x7F;
    } else if (v >= 30 && v <= 37) {
      attr = static_cast<uint8_t>((attr & 0xF8) | PcToAnsiColor[v - 30]);
    } else if (v == 39) {
      attr = static_cast<uint8_t>((attr & 0xF8) | 0x07);
    } else if (v >= 40 && v <= 47) {
      attr = static_cast<uint8_t>((attr & 0x8F) | (PcToAnsiColor[v - 40] << 4));
    } else if (v == 49) {
      attr &= 0x8F;
    } else if (v >= 90 && v <= 97) {
      attr = static_cast<uint8_t>((attr & 0xF0) | 0x08 | PcToAnsiColor[v - 90]);
    }
  }
  con.Attr = attr;
}

void Perform(StdoutPicture& p, uint8_t final) {
  Console& con = p.Screen;
  p.WrapPending = false;
  // Private sequences (the terminal's modes) change no cell.
  if (!p.Parameters.empty() && (p.Parameters[0] < '0' || p.Parameters[0] > ';')) return;
  const Numbers n = ParseNumbers(p.Parameters);
  const int col = con.CursorCol, row = con.CursorRow;
  switch (final) {
    case 'H':
    case 'f':
      MoveTo(con, n.At(1, 1), n.At(0, 1));
      break;
    case 'A':
      MoveTo(con, col, row - n.At(0, 1));
      break;
    case 'B':
      MoveTo(con, col, row + n.At(0, 1));
      break;
    case 'C':
      MoveTo(con, col + n.At(0, 1), row);
      break;
    case 'D':
      MoveTo(con, col - n.At(0, 1), row);
      break;
    case 'J': {
      const int how = n.At(0, 0);
      if (how == 0) Blank(con, col, row, con.WinRight, con.WinBottom);
      if (how == 1) Blank(con, 1, 1, col, row);
      if (how == 2) Blank(con, 1, 1, con.WinRight, con.WinBottom);
      break;
    }
    case 'K': {
      const int how = n.At(0, 0);
      Blank(con, how == 0 ? col : 1, row, how == 1 ? col : con.WinRight, row);
      break;
    }
    case 'm':
      Rendition(con, n);
      break;
    case 's':
      p.SavedCol = col;
      p.SavedRow = row;
      break;
    case 'u':
      MoveTo(con, p.SavedCol, p.SavedRow);
      break;
    default:
      break;
  }
}

void Glyph(StdoutPicture& p, uint8_t b) {
  Console& con = p.Screen;
  if (p.WrapPending) ConsoleWrite(con, "\r\n");
  p.WrapPending = false;
  con.Cells[(con.CursorRow - 1) * ConsoleColumns + (con.CursorCol - 1)] = {b, con.Attr};
  if (con.CursorCol < con.WinRight) {
    ++con.CursorCol;
  } else {
    p.WrapPending = true;
  }
}

// A byte outside any sequence: what a terminal draws or does with it.
void Text(StdoutPicture& p, uint8_t b) {
  Console& con = p.Screen;
  // Only a glyph keeps a wrap pending.
  if (b >= 0x20 && b != 0x7F) {
    Glyph(p, b);
    return;
  }
  p.WrapPending = false;
  switch (b) {
    case '\r':
    case '\n':
    case '\b':
      ConsoleWrite(con, std::string_view(reinterpret_cast<const char*>(&b), 1));
      return;
    case Tab:
      MoveTo(con, std::min((con.CursorCol - 1) / 8 * 8 + 9, con.WinRight), con.CursorRow);
      return;
    case 0x0B:  // VT and FF move down as LF does
    case 0x0C:
      ConsoleWrite(con, "\n");
      return;
    default:  // other control bytes are no glyphs on a terminal
      return;
  }
}

}  // namespace

void StdoutPictureStart(StdoutPicture& picture, const Console& from, int columns, int rows) {
  picture = StdoutPicture{};
  picture.Screen.Cells = from.Cells;
  picture.Screen.Attr = from.Attr;
  ConsoleSetWindow(picture.Screen, 1, 1, std::clamp(columns, 1, ConsoleColumns),
                   std::clamp(rows, 1, ConsoleRows));
  MoveTo(picture.Screen, from.CursorCol, from.CursorRow);
}

void StdoutPictureFeed(StdoutPicture& picture, std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    switch (picture.In) {
      case StdoutPicture::Phase::Text:
        if (b == Esc) {
          picture.In = StdoutPicture::Phase::Escape;
        } else {
          Text(picture, b);
        }
        break;
      case StdoutPicture::Phase::Escape:
        // Intermediate bytes (ESC ( B) belong to the sequence, up to its final byte.
        if (b >= 0x20 && b <= 0x2F) break;
        picture.In = StdoutPicture::Phase::Text;
        picture.WrapPending = false;
        if (b == '[') {
          picture.In = StdoutPicture::Phase::Control;
          picture.Parameters.clear();
        } else if (b == '7') {
          picture.SavedCol = picture.Screen.CursorCol;
          picture.SavedRow = picture.Screen.CursorRow;
        } else if (b == '8') {
          MoveTo(picture.Screen, picture.SavedCol, picture.SavedRow);
        } else if (b == Esc) {
          picture.In = StdoutPicture::Phase::Escape;
        }
        break;
      case StdoutPicture::Phase::Control:
        if (b >= 0x30 && b <= 0x3F) {
          if (picture.Parameters.size() < ParametersBound) picture.Parameters.push_back(c);
        } else if (b >= 0x40 && b <= 0x7E) {
          picture.In = StdoutPicture::Phase::Text;
          Perform(picture, b);
        } else if (b == Esc) {
          picture.In = StdoutPicture::Phase::Escape;
        } else if (b == 0x18 || b == 0x1A) {  // CAN and SUB cancel a sequence
          picture.In = StdoutPicture::Phase::Text;
        } else if (b < 0x20) {
          Text(picture, b);  // a terminal acts on a control byte inside a sequence
        }
        break;
    }
  }
}
