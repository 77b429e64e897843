#include "door/term/output.h"

#include <unistd.h>

#include <algorithm>

#include "door/comm/comm.h"
#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "door/term/input.h"
#include "door/term/status.h"
#include "platform/console.h"
#include "platform/host_exit.h"
#include "platform/host_io.h"
#include "platform/pc_ansi.h"
#include "platform/sysop_terminal.h"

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

// One side's attribute change (foreground and blink); the caller decides
// whether the side is active.
void ApplyAttr(uint8_t attr, TerminalMode mode, uint8_t& cache, void (*send)(std::string_view)) {
  uint8_t b = attr & 0x8F;
  if (b != (cache & 0x8F)) {
    switch (mode) {
      case TerminalMode::Ansi: {
        send(PcAttrSgr(static_cast<uint8_t>((cache & 0x70) | b), SgrForm::Driver).View());
        break;
      }
      case TerminalMode::Avatar: {
        Seq s;
        if (b & 0x80) s.Add("\x16\x02");
        // The attribute code sets the background too, so the cached one goes
        // with it; otherwise every color change would blank the background
        // that the cache still believes in force.
        s.Add("\x16\x01").Byte(static_cast<uint8_t>((cache & 0x70) | (b & 0x0F)));
        send(s.View());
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

void SendGoto(void (*send)(std::string_view), TerminalMode mode, uint8_t row, uint8_t col) {
  Seq s;
  if (mode == TerminalMode::Ansi) {
    s.Add("\x1b[").Num(row).Add(";").Num(col).Add("H");
  } else if (mode == TerminalMode::Avatar) {
    s.Add("\x16\x08").Byte(row).Byte(col);
  }
  if (s.Len != 0) send(s.View());
}

void SendBackground(void (*send)(std::string_view), TerminalMode mode, uint8_t& cache, uint8_t bg) {
  const uint8_t bgBits = static_cast<uint8_t>(bg << 4);
  if (bgBits != (cache & 0x70)) {
    Seq s;
    if (mode == TerminalMode::Ansi) {
      s.Add(PcAttrSgr(bgBits, SgrForm::Background).View());
    } else if (mode == TerminalMode::Avatar) {
      s.Add("\x16\x01").Byte(static_cast<uint8_t>((cache & 0x0F) | bgBits));
    }
    if (s.Len != 0) send(s.View());
  }
  cache = static_cast<uint8_t>(bgBits | (cache & 0x8F));
}

// Clear of the output window on an Ansi, Avatar or Ascii side.
void SendClear(void (*send)(std::string_view), TerminalMode mode, uint8_t attr, bool local) {
  const OutputWindowRect& w = TheTerminal.OutputWindow;
  switch (mode) {
    case TerminalMode::Ascii:
      send("\x0c");
      break;
    case TerminalMode::Ansi:
      if (w.WinTop == 1 && w.WinBottom >= TheDoor.ScreenRows) {
        // The local stream adds the home on its way to standard output.
        send(EraseScreen);
        if (!local) send(HomeAfterErase(EraseScreen));
        break;
      }
      // Bottom up; a window whose top lies below its bottom clears nothing.
      for (int row = w.WinBottom; row >= w.WinTop; --row) {
        Seq s;
        s.Add("\x1b[").Num(static_cast<unsigned>(row)).Add(";1H");
        // A console driver would scroll the screen on an erase of its last
        // rows; spaces short of the last column leave it where it is.
        if (local && row >= 24) {
          s.Add(PadLeft("", 79));
        } else {
          s.Add("\x1b[K");
        }
        send(s.View());
      }
      break;
    case TerminalMode::Avatar: {
      Seq s;
      s.Add("\x16\x08").Byte(w.WinTop).Byte(w.WinLeft);
      s.Add("\x16\x0c").Byte(attr & 0x7F);
      s.Byte(static_cast<uint8_t>(w.WinBottom - w.WinTop + 1));
      s.Byte(static_cast<uint8_t>(w.WinRight - w.WinLeft + 1));
      send(s.View());
      break;
    }
    default:
      break;
  }
}

void SendEol(void (*send)(std::string_view), TerminalMode mode) {
  if (mode == TerminalMode::Ansi) send("\x1b[K");
  if (mode == TerminalMode::Avatar) send("\x16\x07");
}

void SendLineStart(void (*send)(std::string_view), TerminalMode mode) {
  if (mode == TerminalMode::Ansi) send("\x1b[79D");
  if (mode == TerminalMode::Avatar) send("\x16\x19\x02\x16\x05O");
}

void SendSaveCursor(void (*send)(std::string_view), TerminalMode mode, uint8_t& level,
                    uint8_t attr) {
  if (mode == TerminalMode::Ansi) send("\x1b[s");
  if (mode == TerminalMode::Avatar) {
    ++level;
    Seq s;
    s.Add("\x16\x16").Byte(level).Byte(attr).Add("\x01\x01\x19\x50");
    s.Add("\x16\x17").Byte(level);
    send(s.View());
  }
}

void SendRestoreCursor(void (*send)(std::string_view), TerminalMode mode, uint8_t& level,
                       uint8_t attr) {
  if (mode == TerminalMode::Ansi) {
    send("\x1b[u");
    // xterm, PuTTY and the other VT100-style terminals bring back the colors
    // saved with the position too, ANSI-BBS terminals only the position: the
    // colors in force go out again, so that both show what follows alike.
    uint8_t stale = static_cast<uint8_t>(attr ^ 0x01);
    ApplyAttr(attr, mode, stale, send);
  }
  if (mode == TerminalMode::Avatar && level > 0) {
    --level;
    Seq s;
    s.Add("\x16\x17").Byte(level);
    send(s.View());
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
  if (RemoteActive() && s.Len != 0) SendRemote(s.View());
  if (LocalActive()) {
    if (TheDoor.QuietLocal) {
      for (std::size_t i = s.Len; i-- > 0;) {
        if (s.Buf[i] == '\x07') {
          std::copy(s.Buf + i + 1, s.Buf + s.Len, s.Buf + i);
          --s.Len;
        }
      }
    }
    WriteLocal(s.View());
  }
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
  // Screen positions are bytes, as the window corners are.
  const uint8_t screenRow = static_cast<uint8_t>(TheTerminal.OutputWindow.WinTop + row - 1);
  const uint8_t screenCol = static_cast<uint8_t>(TheTerminal.OutputWindow.WinLeft + col - 1);
  if (RemoteActive()) SendGoto(SendRemote, RemoteKind(), screenRow, screenCol);
  if (LocalActive()) {
    if (TheTerminal.LocalMode == TerminalMode::DirectVideo) {
      ConsoleGotoXY(TheConsole, col, row);
    } else {
      SendGoto(WriteLocal, TheTerminal.LocalMode, screenRow, screenCol);
    }
  }
}

void SetRemoteAttr(uint8_t attr) {
  ApplyAttr(attr, RemoteKind(), TheTerminal.RemoteAttr, SendRemote);
}

void SetLocalAttr(uint8_t attr) {
  if (LocalActive()) {
    ApplyAttr(attr, TheTerminal.LocalMode, TheTerminal.LocalAttr, WriteLocal);
  } else {
    TheTerminal.LocalAttr = static_cast<uint8_t>((TheTerminal.LocalAttr & 0x70) | (attr & 0x8F));
  }
}

void DoorColor(uint8_t colorAttr, uint8_t monoAttr) {
  if (RemoteActive()) SetRemoteAttr(TheTerminal.RemoteColor ? colorAttr : monoAttr);
  if (LocalActive()) SetLocalAttr(TheTerminal.LocalColor ? colorAttr : monoAttr);
}

void DoorAttr(uint8_t attr) {
  if (RemoteActive()) SetRemoteAttr(attr);
  if (LocalActive()) SetLocalAttr(attr);
}

void DoorBackground(uint8_t color) {
  const uint8_t bg = color & 7;
  if (RemoteActive()) SendBackground(SendRemote, RemoteKind(), TheTerminal.RemoteAttr, bg);
  if (LocalActive()) {
    // The console takes the background every time: no bytes are saved by
    // skipping it, and it stays right even when something else set it.
    if (TheTerminal.LocalMode == TerminalMode::DirectVideo) ConsoleSetBackground(TheConsole, bg);
    SendBackground(WriteLocal, TheTerminal.LocalMode, TheTerminal.LocalAttr, bg);
  }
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
  const bool local = LocalActive();
  if ((local && IsSequenceMode(TheTerminal.LocalMode)) ||
      (RemoteActive() && IsSequenceMode(RemoteKind()))) {
    TheTerminal.OutputWindow.WinLeft = left;
    TheTerminal.OutputWindow.WinTop = top;
    TheTerminal.OutputWindow.WinRight = std::max(left, std::min<uint8_t>(80, right));
    TheTerminal.OutputWindow.WinBottom = std::max(top, std::min<uint8_t>(24, bottom));
  }
  if (local && TheTerminal.LocalMode == TerminalMode::DirectVideo) {
    ConsoleSetWindow(TheConsole, left, top, right, std::min<uint8_t>(25, bottom));
  }
  DoorGotoXY(1, 1);
}

void DoorClearScreen() {
  if (RemoteActive()) SendClear(SendRemote, RemoteKind(), TheTerminal.RemoteAttr, false);
  if (LocalActive()) {
    if (TheTerminal.LocalMode == TerminalMode::DirectVideo) {
      ConsoleClearWindow(TheConsole);
    } else {
      SendClear(WriteLocal, TheTerminal.LocalMode, TheTerminal.LocalAttr, true);
    }
  }
  // The clear may have taken the status row with it.
  if (TheDoor.CallerNameKnown && !TheDoor.LocalOnly && TheConsole.WinBottom > TheDoor.ScreenRows) {
    DrawStatusLine();
  }
}

void DoorClearEol() {
  if (RemoteActive()) SendEol(SendRemote, RemoteKind());
  if (LocalActive()) {
    if (TheTerminal.LocalMode == TerminalMode::DirectVideo) {
      ConsoleClearEol(TheConsole);
    } else {
      SendEol(WriteLocal, TheTerminal.LocalMode);
    }
  }
}

void DoorLineStart() {
  if (RemoteActive()) SendLineStart(SendRemote, RemoteKind());
  if (LocalActive()) {
    if (TheTerminal.LocalMode == TerminalMode::DirectVideo) {
      ConsoleGotoXY(TheConsole, 1, ConsoleWhereY(TheConsole));
    } else {
      SendLineStart(WriteLocal, TheTerminal.LocalMode);
    }
  }
}

void DoorSaveCursor() {
  if (RemoteActive()) {
    SendSaveCursor(SendRemote, RemoteKind(), TheTerminal.RemoteWindowLevel, TheTerminal.RemoteAttr);
  }
  if (LocalActive()) {
    if (TheTerminal.LocalMode == TerminalMode::DirectVideo) {
      TheTerminal.SavedCol = static_cast<uint8_t>(ConsoleWhereX(TheConsole));
      TheTerminal.SavedRow = static_cast<uint8_t>(ConsoleWhereY(TheConsole));
    } else {
      SendSaveCursor(WriteLocal, TheTerminal.LocalMode, TheTerminal.LocalWindowLevel,
                     TheTerminal.LocalAttr);
    }
  }
}

void DoorRestoreCursor() {
  if (RemoteActive()) {
    SendRestoreCursor(SendRemote, RemoteKind(), TheTerminal.RemoteWindowLevel,
                      TheTerminal.RemoteAttr);
  }
  if (LocalActive()) {
    if (TheTerminal.LocalMode == TerminalMode::DirectVideo) {
      ConsoleGotoXY(TheConsole, TheTerminal.SavedCol, TheTerminal.SavedRow);
    } else {
      SendRestoreCursor(WriteLocal, TheTerminal.LocalMode, TheTerminal.LocalWindowLevel,
                        TheTerminal.LocalAttr);
    }
  }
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
