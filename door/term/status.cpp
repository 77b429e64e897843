/*
 * Runs the sysop's side of the door: the text on row 25, the function keys and the changes they
 * make to the caller's remaining ticks. A scan code goes through SysopKey to its row in the key
 * table, whose Works test decides whether Act runs. The same table supplies the key labels on the
 * status line, so the two stay in step. DrawStatusLine builds the text of the current page and
 * writes it to the console, then puts window, cursor and colors back as they were.
 */
#include "door/term/status.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "door/comm/comm.h"
#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "door/term/colors.h"
#include "door/term/output.h"
#include "platform/console/keyboard.h"
#include "platform/host/host_exit.h"
#include "platform/host/random.h"
#include "platform/host/trace.h"
#include "platform/text/console.h"

StatusState TheStatus;

namespace {

constexpr std::size_t StatusWidth = 79;
constexpr int StatusRow = 25;
constexpr uint8_t StatusAttr = Yellow;  // on black

// The minutes left as a real number with one decimal, right-aligned in 6.
std::string MinutesText() {
  char buf[32];
  // Dividing as double keeps the fraction. Six is a minimum width: from 10000.0 minutes up the
  // text grows to seven characters, and Fit cuts the last one off.
  std::snprintf(buf, sizeof buf, "%6.1f",
                static_cast<double>(TheDoor.TimeLeftTicks) / TicksPerMinute);
  return buf;
}

// Pads or cuts to the full width, so a shorter text also wipes out the end of a longer one drawn
// before it.
std::string Fit(std::string text) {
  text.resize(StatusWidth, ' ');
  return text;
}

// Writes tail over the end of text so that its last character is in column 79.
std::string OverEnd(std::string text, const std::string& tail) {
  // A tail that fills the line or more replaces it, keeping its own last characters.
  if (tail.size() >= text.size()) return tail.substr(tail.size() - text.size());
  text.replace(text.size() - tail.size(), tail.size(), tail);
  return text;
}

std::string RemoteModeName() {
  switch (TheTerminal.RemoteMode) {
    case TerminalMode::Ascii:
      return "ASCII";
    case TerminalMode::Ansi:
      return "ANSI";
    case TerminalMode::Avatar:
      return "AVATAR";
    default:
      return "Unknown";
  }
}

// "[F7] less time": a key as the status line names it.
std::string KeyLabel(const SysopKeyRow& key) {
  return "[" + std::string(key.Name) + "] " + std::string(key.Help);
}

std::string KeyHelpText() {
  std::string text;
  // The labels take 61 characters and the gaps between them 12, so 73 in all, and the six of
  // MinutesText end exactly at 79. A longer label or another key pushes the minutes off the end.
  for (const SysopKeyRow& key : SysopKeys) text += (text.empty() ? "" : "   ") + KeyLabel(key);
  return text;
}

std::string BuildStatusText() {
  // The result is used unchecked, so the key table must keep its F2 row.
  std::string base = KeyLabel(*FindSysopKey(ScanF2)) + " ";
  base += TheDoor.CallerNameKnown ? TheDoor.CallerName : std::string("Player Name Unknown");
  if (TheDoor.CallerDetailKnown) base += ", " + TheDoor.CallerDetail;
  base = Fit(base);
  switch (TheStatus.StatusPage) {
    case StatusKeyHelp:
      return Fit(KeyHelpText() + MinutesText());
    case StatusTime:
      // 67 characters of base, 6 of "Time: " and 6 of minutes make 79; a long caller name is cut
      // to make room.
      if (TheDoor.TimeLimitKnown) return Fit(base.substr(0, 67) + "Time: " + MinutesText());
      return base;
    case StatusCommDriver:
      return OverEnd(base, CommLabel());
    case StatusRemoteMode:
      return OverEnd(base, " Remote Video: " + RemoteModeName());
    default:
      return base;
  }
}

void DrawOnConsole(const std::string& text) {
  const uint16_t pair = SaveAttrs();
  // Swaps just the high byte, the color WriteLocal draws with here; the low byte goes back
  // unchanged.
  RestoreAttrs(static_cast<uint16_t>((pair & 0x00FF) | (StatusAttr << 8)));
  TheTerminal.SavedCol = static_cast<uint8_t>(ConsoleWhereX(TheConsole));
  TheTerminal.SavedRow = static_cast<uint8_t>(ConsoleWhereY(TheConsole));
  const int left = TheConsole.WinLeft, top = TheConsole.WinTop;
  const int right = TheConsole.WinRight, bottom = TheConsole.WinBottom;
  // Row 25 may lie outside the door's window, so the whole console is opened for the write. The
  // old window returns before the cursor, which was read under it.
  ConsoleSetWindow(TheConsole, 1, 1, ConsoleColumns, ConsoleRows);
  ConsoleGotoXY(TheConsole, 1, StatusRow);
  WriteLocal(text);
  ConsoleSetWindow(TheConsole, left, top, right, bottom);
  ConsoleGotoXY(TheConsole, TheTerminal.SavedCol, TheTerminal.SavedRow);
  RestoreAttrs(pair);
}

// Line noise for the caller's modem to hang up on: 8 to 22 characters from 33
// to 254, then a bell.
void SendLineNoise() {
  const int32_t n = 8 + Random(15);
  for (int32_t i = 0; i < n; ++i) {
    const char c = static_cast<char>(33 + Random(222));
    DoorWrite(std::string_view(&c, 1), false);
  }
  DoorWrite("\a", false);
}

bool Always() {
  return true;
}

bool WithCallerOnLine() {
  return !TheDoor.LocalOnly;
}

bool WithTimeLimit() {
  return TheDoor.TimeLimitKnown;
}

void NextStatusPage() {
  switch (TheStatus.StatusPage) {
    case StatusTime:
      TheStatus.StatusPage = StatusKeyHelp;
      break;
    case StatusKeyHelp:
      TheStatus.StatusPage = StatusCommDriver;
      break;
    case StatusCommDriver:
      TheStatus.StatusPage = StatusRemoteMode;
      break;
    case StatusRemoteMode:
      TheStatus.StatusPage = StatusBlank;
      break;
    default:
      TheStatus.StatusPage = StatusTime;
      break;
  }
  if (TheTrace.On) TraceEvent("sysop", "F2: status page " + std::to_string(TheStatus.StatusPage));
  DrawStatusLine();
}

void ChangeTime(bool less) {
  // Ticks due so far are counted first, so none is lost by the change.
  TimerPump();
  if (less) {
    TheDoor.TimeLeftTicks -= TicksPerMinute;
    TheMultitasker.TimeExpired = TheDoor.TimeLeftTicks <= 0;
  } else {
    TheDoor.TimeLeftTicks += TicksPerMinute;
  }
  if (TheTrace.On)
    TraceEvent("sysop", std::string(less ? "F7: a minute less, " : "F8: a minute more, ") +
                            std::to_string(TheDoor.TimeLeftTicks / TicksPerMinute) +
                            " minutes left");
  // Relies on the page numbers: key help (0) and time (1) are the pages that show minutes.
  if (TheStatus.StatusPage <= StatusTime) DrawStatusLine();
}

void LessTime() {
  ChangeTime(true);
}

void MoreTime() {
  ChangeTime(false);
}

void HangUpOnCaller() {
  TraceEvent("sysop", "F9: hang up");
  TraceEndReason("the sysop hung up (F9)");
  if (!TheDoor.LocalOnly) {
    // The noise has to go out while the line is still up.
    SendLineNoise();
    HangUp();
  }
  HostExit(0);
}

void EndTheDoor() {
  TraceEvent("sysop", "F10: end the door");
  TraceEndReason("the sysop ended the door (F10)");
  DoorWindow(1, 1, 80, TheDoor.ScreenRows);
  DoorClearScreen();
  DoorWrite("The SysOp has terminated this program.", true);
  DoorWrite("Please standby as control returns to the BBS.", false);
  HostExit(0);
}

const SysopKeyRow SysopKeyTable[] = {
    {ScanF2, "F2", "toggle", WithCallerOnLine, NextStatusPage},
    {ScanF7, "F7", "less time", WithTimeLimit, LessTime},
    {ScanF8, "F8", "more time", WithTimeLimit, MoreTime},
    {ScanF9, "F9", "hang up", Always, HangUpOnCaller},
    {ScanF10, "F10", "exit", Always, EndTheDoor},
};

}  // namespace

constinit const std::span<const SysopKeyRow> SysopKeys = SysopKeyTable;

void DrawStatusLine() {
  TimerPump();
  // When nothing is drawn, StatusText keeps its last value, but the tick below is still recorded.
  if (!TheDoor.LocalOnly && TheStatus.StatusPage != StatusBlank) {
    TheStatus.StatusText = BuildStatusText();
    DrawOnConsole(TheStatus.StatusText);
  }
  TheStatus.StatusDrawnTick = TheMultitasker.TickCount;
}

const SysopKeyRow* FindSysopKey(uint8_t scan) {
  for (const SysopKeyRow& key : SysopKeys)
    if (key.Scan == scan) return &key;
  return nullptr;
}

void SysopKey(uint8_t scan) {
  const SysopKeyRow* key = FindSysopKey(scan);
  if (key != nullptr && key->Works()) key->Act();
}

// Rounds down, so 0 still means time is left, under a minute of it. Once the ticks run out it
// returns -1 and also marks the time as expired, so asking is not free of effects.
int16_t MinutesLeft() {
  TimerPump();
  if (TheDoor.TimeLeftTicks > 0)
    return static_cast<int16_t>(
        std::min<int32_t>(TheDoor.TimeLeftTicks / TicksPerMinute, INT16_MAX));
  TheMultitasker.TimeExpired = true;
  return -1;
}

void ResetStatusState() {
  TheStatus = StatusState{};
}
