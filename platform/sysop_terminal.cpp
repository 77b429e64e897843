#include "platform/sysop_terminal.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/devices.h"
#include "platform/host_exit.h"
#include "platform/idle.h"
#include "platform/keyboard.h"

SysopTerminal TheSysopTerminal;

namespace {

constexpr std::string_view EnterScreen = "\x1b[?1049h";
// Autowrap off while the console is mirrored: drawing row 25, column 80 must
// not scroll the terminal.
constexpr std::string_view AutowrapOff = "\x1b[?7l";
constexpr std::string_view AutowrapOn = "\x1b[?7h";
constexpr std::string_view LeaveScreen = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// A terminal that takes no byte for this long, on a descriptor someone made
// non-blocking, counts as gone (standard output: a failed write); long enough
// for a slow network link to catch up. A blocking descriptor waits in the
// kernel as it always does.
constexpr int64_t TerminalWriteWaitNs = 10'000'000'000;

void AppendNumber(std::string& out, int n) {
  out += std::to_string(n);
}

void AppendCursor(std::string& out, int row, int col) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, col);
  out += 'H';
}

void AppendGlyph(std::string& out, uint8_t b, bool utf8) {
  if (utf8) {
    out += Cp437ToUtf8(b);
  } else if (b < 0x20 || (b >= 0x7F && b <= 0x9F)) {
    // A raw control byte would drive the terminal instead of showing a glyph.
    out += '?';
  } else {
    out += static_cast<char>(b);
  }
}

// Everything for the terminal goes through here: a failed write means the
// terminal has gone, which ends the program as a dropped carrier does.
void Emit(std::string_view bytes) {
  SysopTerminal& t = TheSysopTerminal;
  if (!t.Open || t.Gone || bytes.empty()) return;
  if (WriteAll(t.OutFd, bytes, ClockNowNs() + TerminalWriteWaitNs) != 0) {
    t.Gone = true;
    TheKeyboard.InputEnded = true;
  }
}

void EndInput(int fd) {
  TheKeyboard.InputEnded = true;
  IdleUnwatchFd(fd);
}

void OnInput(int fd, short revents) {
  if ((revents & POLLNVAL) == 0) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      KeyboardFeed(TheKeyboard, std::string_view(buffer, static_cast<std::size_t>(n)),
                   ClockNowNs());
      return;
    }
    // Readable yet nothing to read is the end of file (a terminal reads 0 or
    // fails with EIO once it has hung up).
    const bool retry = n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK);
    if (retry && (revents & (POLLHUP | POLLERR)) == 0) return;
  }
  EndInput(fd);
}

bool ContainsUtf8(std::string_view value) {
  std::string lower(value);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return AsciiLower(c); });
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

}  // namespace

std::string AttrToSgr(uint8_t attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  std::string out = "\x1b[0;";
  AppendNumber(out, ((fg & 0x08) != 0 ? 90 : 30) + PcToAnsiColor[fg & 0x07]);
  out += ';';
  AppendNumber(out, 40 + PcToAnsiColor[bg]);
  if ((attr & 0x80) != 0) out += ";5";
  out += 'm';
  return out;
}

std::string RenderFrame(SysopFrame& last, const Console& con, bool utf8) {
  const int cursorCol = std::clamp(con.CursorCol, 1, ConsoleColumns);
  const int cursorRow = std::clamp(con.CursorRow, 1, ConsoleRows);
  const bool cursorMoved = last.CursorCol != cursorCol || last.CursorRow != cursorRow;
  if (last.Drawn && last.Changes == con.Changes && !cursorMoved) return {};

  std::string out;
  const bool full = !last.Drawn;
  if (full) {
    out += AutowrapOff;
    out += "\x1b[0m\x1b[2J";
  }
  // Where the terminal's cursor is and which colors are in force; unknown at
  // the start of a frame, since the local side may have written in between.
  int termRow = 0, termCol = 0, termAttr = -1;
  bool drewCells = false;
  for (int row = 1; row <= ConsoleRows; ++row) {
    for (int col = 1; col <= ConsoleColumns; ++col) {
      const std::size_t i = static_cast<std::size_t>((row - 1) * ConsoleColumns + (col - 1));
      const ConsoleCell cell = con.Cells[i];
      if (!full && cell == last.Cells[i]) continue;
      if (row != termRow || col != termCol) AppendCursor(out, row, col);
      if (cell.Attr != termAttr) {
        out += AttrToSgr(cell.Attr);
        termAttr = cell.Attr;
      }
      AppendGlyph(out, cell.Ch, utf8);
      drewCells = true;
      termRow = row;
      // Past column 80 the cursor stays put (autowrap is off), which never
      // matches a column, so the next cell gets its own positioning.
      termCol = col + 1;
    }
  }
  if ((drewCells || cursorMoved) && (termRow != cursorRow || termCol != cursorCol))
    AppendCursor(out, cursorRow, cursorCol);

  last.Drawn = true;
  last.Cells = con.Cells;
  last.CursorCol = cursorCol;
  last.CursorRow = cursorRow;
  last.Changes = con.Changes;
  return out;
}

bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* value : {lcAll, lcCtype, lang}) {
    if (value != nullptr && *value != '\0') return ContainsUtf8(value);
  }
  return false;
}

bool EnvironmentIsUtf8() {
  return LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

bool SysopTerminalOpen(int inFd, int outFd, OwnedFd device) {
  SysopTerminal& t = TheSysopTerminal;
  if (t.Open || outFd < 0 || isatty(outFd) == 0) return false;
  SysopTerminal opened;
  opened.Saved[0].Fd = outFd;
  if (tcgetattr(outFd, &opened.Saved[0].Settings) != 0) return false;
  opened.SavedCount = 1;
  // Keys read from another terminal device than the screen need raw mode there too.
  if (inFd >= 0 && isatty(inFd) != 0 && !SameDevice(inFd, outFd) &&
      tcgetattr(inFd, &opened.Saved[1].Settings) == 0) {
    opened.Saved[1].Fd = inFd;
    opened.SavedCount = 2;
  }
  const termios raw = RawSettings(opened.Saved[0].Settings, RawUse::SysopTerminal);
  if (tcsetattr(outFd, TCSANOW, &raw) != 0) return false;
  if (opened.SavedCount == 2) {
    const termios rawIn = RawSettings(opened.Saved[1].Settings, RawUse::SysopTerminal);
    if (tcsetattr(inFd, TCSANOW, &rawIn) != 0) opened.SavedCount = 1;
  }

  opened.Open = true;
  opened.InFd = inFd;
  opened.OutFd = outFd;
  opened.Utf8 = EnvironmentIsUtf8();
  opened.Mirroring = t.Mirroring;
  opened.Device = std::move(device);
  t = std::move(opened);
  AddExitHook(SysopTerminalRestore);
  Emit(EnterScreen);
  if (!t.Mirroring) Emit(AutowrapOn);
  if (inFd >= 0) IdleWatchFd(inFd, POLLIN, OnInput);
  IdleAddFlusher(SysopTerminalFlush);
  return true;
}

void SysopTerminalFlush() {
  SysopTerminal& t = TheSysopTerminal;
  if (!t.Open || t.Gone || !t.Mirroring) return;
  Emit(RenderFrame(t.Last, TheConsole, t.Utf8));
}

void SysopTerminalRestore() {
  SysopTerminal& t = TheSysopTerminal;
  RemoveExitHook(SysopTerminalRestore);
  if (!t.Open) return;
  SysopTerminalFlush();
  Emit(LeaveScreen);
  // Put back even when the screen has gone: the device may outlive this program.
  for (int i = t.SavedCount - 1; i >= 0; --i)
    tcsetattr(t.Saved[i].Fd, TCSANOW, &t.Saved[i].Settings);
  if (t.InFd >= 0) IdleUnwatchFd(t.InFd);
  t.Device.Close();
  t.Open = false;
}

void SysopTerminalSetMirroring(bool on) {
  SysopTerminal& t = TheSysopTerminal;
  if (on == t.Mirroring) return;
  if (on) {
    t.Mirroring = true;
    t.Last.Drawn = false;
    return;
  }
  // The console's last state stays on the screen; text written to standard
  // output goes on from there, wrapping as a console driver does, in the
  // console's current colors.
  SysopTerminalFlush();
  t.Mirroring = false;
  std::string handOver(AutowrapOn);
  handOver += AttrToSgr(TheConsole.Attr);
  Emit(handOver);
}

void SysopTerminalReset() {
  TheSysopTerminal = SysopTerminal{};
}

std::string StdoutBytes(std::string_view bytes, bool utf8) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (utf8 && b >= 0x80) {
      out += Cp437ToUtf8(b);
    } else {
      out += bytes[i];
    }
    // The PC's console ANSI driver homes the cursor when it erases the screen;
    // the terminals of today leave it where it was, so the home is added.
    if (b == 'J' && i >= 3 && bytes.substr(i - 3, 4) == "\x1b[2J") out += "\x1b[H";
  }
  return out;
}

int StdoutWrite(std::string_view bytes) {
  const SysopTerminal& t = TheSysopTerminal;
  const bool utf8 = t.Open ? t.Utf8 : EnvironmentIsUtf8();
  return WriteAll(STDOUT_FILENO, StdoutBytes(bytes, utf8), ClockNowNs() + TerminalWriteWaitNs);
}
