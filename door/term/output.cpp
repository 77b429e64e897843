#include "door/term/output.h"

#include <unistd.h>

#include <algorithm>

#include "door/comm/comm.h"
#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "door/term/input.h"
#include "door/term/status.h"
#include "platform/console/sysop_terminal.h"
#include "platform/host/host_exit.h"
#include "platform/host/host_io.h"
#include "platform/text/console.h"
#include "platform/text/pc_ansi.h"

TerminalState TheTerminal;

namespace {

constexpr std::size_t ShortMax = 255;

// The process's standard output, as the local modes other than direct video
// use it (code page 437 shown as UTF-8 on a UTF-8 terminal): every byte goes
// out or the program stops with a run-time error.
void WriteStandardOutput(std::string_view bytes) {
  const int err = StdoutWrite(bytes);
  if (err != 0) RunTimeError("standard output", "write", err);
}

// The route of the local stream unless a test puts a recorder in its place.
constexpr LocalStreamWriter DefaultLocalStreamWriter = WriteStandardOutput;

LocalStreamWriter localWriter = DefaultLocalStreamWriter;

// A control sequence or a short string under construction, on the stack: the
// output path never allocates.
struct Seq {
  char Buf[ShortMax];
  std::size_t Len = 0;

  Seq& Add(std::string_view s) {
    const std::size_t n = std::min(s.size(), ShortMax - Len);
    std::copy_n(s.data(), n, Buf + Len);
    Len += n;
    return *this;
  }
  Seq& Byte(uint8_t b) {
    if (Len < ShortMax) Buf[Len++] = static_cast<char>(b);
    return *this;
  }
  // Decimal digits, no sign, no leading zeros.
  Seq& Num(unsigned v) {
    char digits[10];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) Byte(static_cast<uint8_t>(digits[--n]));
    return *this;
  }
  std::string_view View() const { return {Buf, Len}; }
};

std::string_view Short(std::string_view text) {
  return text.substr(0, ShortMax);
}

// The remote side knows only the three emulations with control codes.
TerminalMode RemoteKind() {
  switch (TheTerminal.RemoteMode) {
    case TerminalMode::Ascii:
    case TerminalMode::Ansi:
    case TerminalMode::Avatar:
      return TheTerminal.RemoteMode;
    default:
      return TerminalMode::None;
  }
}

bool IsSequenceMode(TerminalMode m) {
  return m == TerminalMode::Ansi || m == TerminalMode::Avatar;
}

void SetDirectVideoSwitch() {
  TheConsole.DirectVideo =
      TheMultitasker.HostKind == HostKind::PlainDos || TheMultitasker.HostKind == HostKind::Dos5;
}

// ConsoleStream re-opened on standard output: the descriptor must be there
// and writable, or the program stops here rather than at the first write.
void ReopenStandardOutput() {
  if (const int err = WritableFd(STDOUT_FILENO); err != 0)
    RunTimeError("standard output", "open", err);
}

// One side of the output as every operation sees it: the caller's terminal or
// the sysop's console, each with its emulation, its choice of color or mono,
// its attribute cache, its cursor-save level and the route of its bytes.
struct Side {
  TerminalMode Mode;
  bool Color;
  uint8_t& Attr;
  uint8_t& Level;
  void (*Send)(std::string_view);
  bool Local;
  // The local side in direct video draws on the virtual console itself.
  bool Console() const { return Mode == TerminalMode::DirectVideo; }
};

Side RemoteSide() {
  return {.Mode = RemoteKind(),
          .Color = TheTerminal.RemoteColor,
          .Attr = TheTerminal.RemoteAttr,
          .Level = TheTerminal.RemoteWindowLevel,
          .Send = SendRemote,
          .Local = false};
}

Side LocalSide() {
  return {.Mode = TheTerminal.LocalMode,
          .Color = TheTerminal.LocalColor,
          .Attr = TheTerminal.LocalAttr,
          .Level = TheTerminal.LocalWindowLevel,
          .Send = WriteLocal,
          .Local = true};
}

// The operation on each side that is active, the caller's first.
template <typename Operation>
void OnActiveSides(Operation operation) {
  if (RemoteActive()) operation(RemoteSide());
  if (LocalActive()) operation(LocalSide());
}

// An attribute change (foreground and blink) on a side whose colors in force
// are `cache`; the caller decides whether the side is active.
void ApplyAttr(const Side& side, uint8_t& cache, uint8_t attr) {
  uint8_t b = attr & 0x8F;
  if (b != (cache & 0x8F)) {
    switch (side.Mode) {
      case TerminalMode::Ansi:
        side.Send(PcAttrSgr(static_cast<uint8_t>((cache & 0x70) | b), SgrForm::Driver).View());
        break;
      case TerminalMode::Avatar: {
        Seq s;
        if (b & 0x80) s.Add("\x16\x02");
        // The attribute code sets the background too, so the cached one goes
        // with it; otherwise every color change would blank the background
        // that the cache still believes in force.
        s.Add("\x16\x01").Byte(static_cast<uint8_t>((cache & 0x70) | (b & 0x0F)));
        side.Send(s.View());
        b &= 0x0F;  // the attribute code cleared blink on the terminal
        break;
      }
      case TerminalMode::DirectVideo:
        ConsoleSetForeground(TheConsole, b);
        break;
      default:
        break;
    }
  }
  cache = static_cast<uint8_t>((cache & 0x70) | b);
}

// To column col, row row of the output window: the console keeps its own
// window, a terminal is sent the screen position.
void GotoXY(const Side& side, uint8_t col, uint8_t row) {
  if (side.Console()) {
    ConsoleGotoXY(TheConsole, col, row);
    return;
  }
  // Screen positions are bytes, as the window corners are.
  const uint8_t screenRow = static_cast<uint8_t>(TheTerminal.OutputWindow.WinTop + row - 1);
  const uint8_t screenCol = static_cast<uint8_t>(TheTerminal.OutputWindow.WinLeft + col - 1);
  Seq s;
  if (side.Mode == TerminalMode::Ansi) {
    s.Add("\x1b[").Num(screenRow).Add(";").Num(screenCol).Add("H");
  } else if (side.Mode == TerminalMode::Avatar) {
    s.Add("\x16\x08").Byte(screenRow).Byte(screenCol);
  }
  if (s.Len != 0) side.Send(s.View());
}

void SetBackground(const Side& side, uint8_t bg) {
  // The console takes the background every time: no bytes are saved by
  // skipping it, and it stays right even when something else set it.
  if (side.Console()) ConsoleSetBackground(TheConsole, bg);
  const uint8_t bgBits = static_cast<uint8_t>(bg << 4);
  if (bgBits != (side.Attr & 0x70)) {
    Seq s;
    if (side.Mode == TerminalMode::Ansi) {
      s.Add(PcAttrSgr(bgBits, SgrForm::Background).View());
    } else if (side.Mode == TerminalMode::Avatar) {
      s.Add("\x16\x01").Byte(static_cast<uint8_t>((side.Attr & 0x0F) | bgBits));
    }
    if (s.Len != 0) side.Send(s.View());
  }
  side.Attr = static_cast<uint8_t>(bgBits | (side.Attr & 0x8F));
}

// Clear of the output window.
void ClearWindow(const Side& side) {
  const OutputWindowRect& w = TheTerminal.OutputWindow;
  switch (side.Mode) {
    case TerminalMode::DirectVideo:
      ConsoleClearWindow(TheConsole);
      break;
    case TerminalMode::Ascii:
      side.Send("\x0c");
      break;
    case TerminalMode::Ansi:
      if (w.WinTop == 1 && w.WinBottom >= TheDoor.ScreenRows) {
        side.Send(EraseScreen);
        // The local stream adds the home itself, after every erase it carries.
        if (!side.Local) side.Send(HomeAfterErase(EraseScreen));
        break;
      }
      // Bottom up; a window whose top lies below its bottom clears nothing.
      for (int row = w.WinBottom; row >= w.WinTop; --row) {
        Seq s;
        s.Add("\x1b[").Num(static_cast<unsigned>(row)).Add(";1H");
        // A console driver would scroll the screen on an erase of its last
        // rows; spaces short of the last column leave it where it is.
        if (side.Local && row >= 24) {
          s.Add(PadLeft("", 79));
        } else {
          s.Add("\x1b[K");
        }
        side.Send(s.View());
      }
      break;
    case TerminalMode::Avatar: {
      Seq s;
      s.Add("\x16\x08").Byte(w.WinTop).Byte(w.WinLeft);
      s.Add("\x16\x0c").Byte(side.Attr & 0x7F);
      s.Byte(static_cast<uint8_t>(w.WinBottom - w.WinTop + 1));
      s.Byte(static_cast<uint8_t>(w.WinRight - w.WinLeft + 1));
      side.Send(s.View());
      break;
    }
    default:
      break;
  }
}

void ClearEol(const Side& side) {
  if (side.Console()) ConsoleClearEol(TheConsole);
  if (side.Mode == TerminalMode::Ansi) side.Send("\x1b[K");
  if (side.Mode == TerminalMode::Avatar) side.Send("\x16\x07");
}

void LineStart(const Side& side) {
  if (side.Console()) ConsoleGotoXY(TheConsole, 1, ConsoleWhereY(TheConsole));
  if (side.Mode == TerminalMode::Ansi) side.Send("\x1b[79D");
  if (side.Mode == TerminalMode::Avatar) side.Send("\x16\x19\x02\x16\x05O");
}

void SaveCursor(const Side& side) {
  if (side.Console()) {
    TheTerminal.SavedCol = static_cast<uint8_t>(ConsoleWhereX(TheConsole));
    TheTerminal.SavedRow = static_cast<uint8_t>(ConsoleWhereY(TheConsole));
  }
  if (side.Mode == TerminalMode::Ansi) side.Send("\x1b[s");
  if (side.Mode == TerminalMode::Avatar) {
    ++side.Level;
    Seq s;
    s.Add("\x16\x16").Byte(side.Level).Byte(side.Attr).Add("\x01\x01\x19\x50");
    s.Add("\x16\x17").Byte(side.Level);
    side.Send(s.View());
  }
}

void RestoreCursor(const Side& side) {
  if (side.Console()) ConsoleGotoXY(TheConsole, TheTerminal.SavedCol, TheTerminal.SavedRow);
  if (side.Mode == TerminalMode::Ansi) {
    side.Send("\x1b[u");
    // xterm, PuTTY and the other VT100-style terminals bring back the colors
    // saved with the position too, ANSI-BBS terminals only the position: the
    // colors in force go out again, so that both show what follows alike.
    uint8_t stale = static_cast<uint8_t>(side.Attr ^ 0x01);
    ApplyAttr(side, stale, side.Attr);
  }
  if (side.Mode == TerminalMode::Avatar && side.Level > 0) {
    --side.Level;
    Seq s;
    s.Add("\x16\x17").Byte(side.Level);
    side.Send(s.View());
  }
}

}  // namespace

void SetLocalStreamWriter(LocalStreamWriter writer) {
  localWriter = writer != nullptr ? writer : DefaultLocalStreamWriter;
}

bool RemoteActive() {
  return !TheDoor.LocalOnly;
}
bool LocalActive() {
  return TheDoor.LocalOnly || TheDoor.LocalEcho;
}

void SendRemote(std::string_view text) {
  for (const char c : Short(text)) CommSendByte(static_cast<uint8_t>(c));
}

void WriteLocal(std::string_view text) {
  text = Short(text);
  if (TheTerminal.LocalMode == TerminalMode::DirectVideo) {
    ConsoleWrite(TheConsole, text);
  } else if (!text.empty()) {
    localWriter(text);
  }
}

void DoorWrite(std::string_view text, bool newline) {
  Seq s;
  s.Add(Short(text));
  if (newline) s.Add("\r\n");
  OnActiveSides([&s](const Side& side) {
    if (side.Local && TheDoor.QuietLocal) {
      Seq quiet;
      for (const char c : s.View()) {
        if (c != '\x07') quiet.Byte(static_cast<uint8_t>(c));
      }
      side.Send(quiet.View());
    } else {
      side.Send(s.View());
    }
  });
}

std::string IntToText(int32_t value, uint8_t width) {
  Seq digits;
  if (value < 0) digits.Add("-");
  const int64_t v = value;
  digits.Num(static_cast<unsigned>(v < 0 ? -v : v));
  return PadLeft(digits.View(), width);
}

std::string PadLeft(std::string_view text, uint8_t width) {
  text = Short(text);
  std::string out;
  if (text.size() < width) out.assign(width - text.size(), ' ');
  out.append(text);
  return out;
}

void DoorGotoXY(uint8_t col, uint8_t row) {
  OnActiveSides([=](const Side& side) { GotoXY(side, col, row); });
}

void SetRemoteAttr(uint8_t attr) {
  const Side remote = RemoteSide();
  ApplyAttr(remote, remote.Attr, attr);
}

void SetLocalAttr(uint8_t attr) {
  if (LocalActive()) {
    const Side local = LocalSide();
    ApplyAttr(local, local.Attr, attr);
  } else {
    TheTerminal.LocalAttr = static_cast<uint8_t>((TheTerminal.LocalAttr & 0x70) | (attr & 0x8F));
  }
}

void DoorColor(uint8_t colorAttr, uint8_t monoAttr) {
  OnActiveSides(
      [=](const Side& side) { ApplyAttr(side, side.Attr, side.Color ? colorAttr : monoAttr); });
}

void DoorAttr(uint8_t attr) {
  OnActiveSides([=](const Side& side) { ApplyAttr(side, side.Attr, attr); });
}

void DoorBackground(uint8_t color) {
  OnActiveSides([=](const Side& side) { SetBackground(side, color & 7); });
}

uint16_t SaveAttrs() {
  return static_cast<uint16_t>(TheTerminal.RemoteAttr | (TheTerminal.LocalAttr << 8));
}

void RestoreAttrs(uint16_t pair) {
  const uint8_t remote = static_cast<uint8_t>(pair & 0xFF);
  const uint8_t local = static_cast<uint8_t>(pair >> 8);
  if (RemoteActive()) {
    SetRemoteAttr(remote);
    ConsoleSetBackground(TheConsole, static_cast<uint8_t>((remote >> 4) & 7));
  }
  SetLocalAttr(local);
  if (LocalActive()) ConsoleSetBackground(TheConsole, static_cast<uint8_t>((local >> 4) & 7));
}

void DoorWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  bool sequences = false, console = false;
  OnActiveSides([&](const Side& side) {
    sequences = sequences || IsSequenceMode(side.Mode);
    console = console || side.Console();
  });
  if (sequences) {
    TheTerminal.OutputWindow.WinLeft = left;
    TheTerminal.OutputWindow.WinTop = top;
    TheTerminal.OutputWindow.WinRight = std::max(left, std::min<uint8_t>(80, right));
    TheTerminal.OutputWindow.WinBottom = std::max(top, std::min<uint8_t>(24, bottom));
  }
  if (console) ConsoleSetWindow(TheConsole, left, top, right, std::min<uint8_t>(25, bottom));
  DoorGotoXY(1, 1);
}

void DoorClearScreen() {
  OnActiveSides(ClearWindow);
  // The clear may have taken the status row with it.
  if (TheDoor.CallerNameKnown && !TheDoor.LocalOnly && TheConsole.WinBottom > TheDoor.ScreenRows) {
    DrawStatusLine();
  }
}

void DoorClearEol() {
  OnActiveSides(ClearEol);
}

void DoorLineStart() {
  OnActiveSides(LineStart);
}

void DoorSaveCursor() {
  OnActiveSides(SaveCursor);
}

void DoorRestoreCursor() {
  OnActiveSides(RestoreCursor);
}

void SetLocalMode(TerminalMode mode) {
  TheTerminal.LocalMode = mode;
  if (mode == TerminalMode::DirectVideo) {
    SetDirectVideoSwitch();
    SysopTerminalSetMirroring(true);
    return;
  }
  TheConsole.DirectVideo = false;
  ReopenStandardOutput();
  // The sysop's terminal is now the console driver: the mirror of the
  // console stands aside so the two never write over each other.
  SysopTerminalSetMirroring(false);
  if (mode == TerminalMode::Avatar) {
    TheTerminal.LocalWindowLevel = 0;
    TheConsole.CtrlBreakCheck = false;
    WriteLocal("\x16=R");
    WriteLocal("\x16\x16\xff\x03\x19\x01\x19P");
  }
}

void TerminalInit() {
  TheComm.Timeout = DoorTimeout;
  SetDirectVideoSwitch();
  TheTerminal.StartAttr = TheConsole.Attr;
  TheTerminal.RemoteAttr = TheConsole.Attr;
  TheTerminal.LocalAttr = TheConsole.Attr;
  AddExitHook(TerminalExit);
}

void TerminalExit() {
  ConsoleSetForeground(TheConsole, TheTerminal.StartAttr);
  ConsoleSetBackground(TheConsole, static_cast<uint8_t>(TheTerminal.StartAttr >> 4));
  ConsoleSetWindow(TheConsole, 1, 1, ConsoleColumns, ConsoleRows);
  ConsoleGotoXY(TheConsole, 1, ConsoleRows);
  ConsoleClearEol(TheConsole);
  ConsoleSetForeground(TheConsole, TheConsole.StartAttr);
  ConsoleSetBackground(TheConsole, static_cast<uint8_t>(TheConsole.StartAttr >> 4));
}

void ResetTerminalState() {
  TheTerminal = TerminalState{};
  localWriter = DefaultLocalStreamWriter;
}
