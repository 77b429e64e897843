// The sysop's terminal: the virtual console mirrored onto a real terminal, the
// sysop's keys taken from it, and the terminal put back as it was found at
// every end of the program.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/host_io.h"

// What the terminal shows of the console after the last frame.
struct SysopFrame {
  bool Drawn = false;  // false: the next frame clears the screen and draws every cell
  std::array<ConsoleCell, ConsoleColumns * ConsoleRows> Cells{};
  int CursorCol = 0, CursorRow = 0;
  uint32_t Changes = 0;  // the console's Changes when the frame was made
};

struct SavedTty {
  int Fd = -1;
  termios Settings{};
};

struct SysopTerminal {
  bool Open = false;
  int InFd = -1, OutFd = -1;
  bool Utf8 = false;                // glyphs go out as UTF-8
  bool Mirroring = true;            // false while the local side writes to standard output itself
  bool Gone = false;                // a write failed: nothing more is drawn
  std::array<SavedTty, 2> Saved{};  // settings found on each terminal device put in raw mode
  int SavedCount = 0;
  SysopFrame Last;
  OwnedFd Device;  // a terminal opened for the door (/dev/tty), closed when it is put back
};

extern SysopTerminal TheSysopTerminal;

// When outFd is a terminal: raw mode, the alternate screen, autowrap off; the
// sysop's keys are read from inFd in the idle wait and fed to TheKeyboard;
// frames are drawn before every wait; an exit hook puts everything back.
// Returns false, having done nothing, when outFd is no terminal or the
// terminal is already open. device, when given, is the descriptor opened for
// inFd and outFd: kept while the terminal is open, closed otherwise.
bool SysopTerminalOpen(int inFd, int outFd, OwnedFd device = {});
// The exit hook: a last frame, the main screen, autowrap, cursor and colors
// back, the settings found restored. Does nothing when not open.
void SysopTerminalRestore();
// Draws what changed on the console since the last frame (the idle flusher).
void SysopTerminalFlush();
// Off while the local side writes to standard output itself; on again redraws
// the whole console.
void SysopTerminalSetMirroring(bool on);
// Forgets all state without touching any terminal (tests).
void SysopTerminalReset();

// The bytes that bring the terminal from `last` to the console, empty when
// nothing changed; `last` becomes the new frame. Colors are PC attributes as
// SGR: always a full "ESC [ 0 ; fg ; bg [; 5] m", foreground 30-37 for the dark
// colors and 90-97 for the bright ones, background 40-47, 5 for blink. In
// UTF-8 every byte is its code page 437 glyph; otherwise bytes go as they
// stand, except control bytes (00h-1Fh, 7Fh-9Fh), which become '?'.
std::string RenderFrame(SysopFrame& last, const Console& con, bool utf8);
std::string AttrToSgr(uint8_t attr);

// The terminal is UTF-8 when the first set one of LC_ALL, LC_CTYPE and LANG
// names UTF-8 ("UTF-8" or "utf8", case-blind). Null or empty counts as unset.
bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);
bool EnvironmentIsUtf8();

// The console stream's route to standard output in the local modes: bytes as
// they stand, code page 437 bytes from 80h shown as UTF-8 on a UTF-8 terminal,
// and an erase of the whole screen followed by a home of the cursor, as the
// console driver of a PC does it.
std::string StdoutBytes(std::string_view bytes, bool utf8);
// Writes them all to standard output; 0, or the errno of the failure.
int StdoutWrite(std::string_view bytes);
