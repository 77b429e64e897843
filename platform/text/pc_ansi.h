// The PC's text attributes and screen erase as ANSI bytes, for the caller's
// terminal, the local stream and the sysop's terminal alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The forms in which a PC attribute goes out as SGR.
enum class SgrForm : uint8_t {
  // As the PC's console ANSI driver takes it (the caller and the local
  // stream): "ESC [ 00 ; 3x [; 01] [; 05] m", a reset, the foreground, 01 for
  // the bright colors and 05 for blink, except that a bright blinking color
  // goes without the reset; a background other than black follows in a
  // sequence of its own.
  Driver,
  // The background alone, "ESC [ 4x m".
  Background,
  // The whole attribute in one sequence (the sysop's terminal): "ESC [ 0 ;
  // fg ; bg [; 5] m", foreground 30-37 for the dark colors and 90-97 for the
  // bright ones, background 40-47, 5 for blink.
  Terminal,
};

// A short sequence on the stack: the output path never allocates.
struct AnsiBytes {
  char Buf[24]{};
  std::size_t Len = 0;
  std::string_view View() const { return {Buf, Len}; }
};

AnsiBytes PcAttrSgr(uint8_t attr, SgrForm form);

inline constexpr std::string_view EraseScreen = "\x1b[2J";

// The PC's console ANSI driver, and the ANSI-BBS terminals after it, home the
// cursor when they erase the whole screen; xterm, PuTTY and the other
// VT100-style terminals leave it where it was. So the door sends a home after
// the erase: this is what follows `sent`, the home when it ends with the
// erase, nothing otherwise.
std::string_view HomeAfterErase(std::string_view sent);
