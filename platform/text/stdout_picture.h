// What the sysop's terminal shows while the local side writes to standard
// output itself (the local ASCII, ANSI and AVATAR/1 modes): the console is not
// drawn then, so the terminal's picture is followed here from the bytes it is
// sent, as far as a terminal of today acts on them. At the end the picture is
// left on the main screen, as the console's is in direct video.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/console.h"

struct StdoutPicture {
  Console Screen;  // the terminal's cells, cursor and current colors
  enum class Phase : uint8_t { Text, Escape, Control } In = Phase::Text;
  std::string Parameters;  // of the control sequence being read, bounded
  int SavedCol = 1, SavedRow = 1;
  // A glyph went into the last column: the next one starts a new row, as a
  // terminal wraps, so that the screen's last cell is written without a scroll.
  bool WrapPending = false;
};

// Starts from the console's picture, which the terminal shows when the local
// side takes it over, on a terminal of columns x rows (at most 80 x 25 count).
void StdoutPictureStart(StdoutPicture& picture, const Console& from, int columns, int rows);
// The bytes as the local stream sends them (code page 437, before any UTF-8):
// text, CR, LF, BS and TAB as a terminal takes them, the ANSI sequences the
// door sends (cursor position and moves, erase of the screen and of the line,
// colors, save and restore of the cursor); other control bytes and sequences
// change nothing, as on a terminal that does not know them.
void StdoutPictureFeed(StdoutPicture& picture, std::string_view bytes);
