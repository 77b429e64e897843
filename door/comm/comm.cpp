#include "door/comm/comm.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "platform/console/keyboard.h"
#include "platform/console/sysop_terminal.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/host_io.h"
#include "platform/host/idle.h"
#include "platform/host/trace.h"
#include "platform/line/fossil.h"

CommState TheComm;
HostLine TheUartLine;

namespace {

// How long a hang-up waits for the bytes sent before it to reach the caller.
constexpr int HangUpDrainMs = 2000;
constexpr std::string_view StalledLine = "the caller's line took no byte for a minute";

bool Fossil() {
  return TheComm.CommDriver == CommDriverKind::FossilDriver && TheFossil != nullptr;
}
bool Uart() {
  return TheComm.CommDriver == CommDriverKind::UartDriver;
}

void OnLineInput(HostLine&) {
  UartPump();
}

void CloseFossilDriver() {
  if (TheFossil != nullptr) TheFossil->Deinit(TheDoor.FossilPort);
}

void CloseUartDriver() {
  TheComm.VectorHooked = false;
  // The terminal settings found are put back; the modem lines stay as they
  // are, so DTR stays up for the BBS unless a hang-up dropped it.
  LineClose(TheUartLine, LineExitDrainMs);
}

// A line that cannot be opened leaves the door without carrier; the reason
// goes to standard error, as the console is about to be cleared.
void ReportLineFailure(const ChannelSetting& setting, const std::string& why) {
  std::string what;
  switch (setting.Kind) {
    case ChannelKind::Stdio:
      what = "standard input and output";
      break;
    case ChannelKind::Descriptor:
      what = "descriptor " + std::to_string(setting.Fd);
      break;
    case ChannelKind::Device:
      what = setting.Path;
      break;
    case ChannelKind::Connect:
      what = "a connection to " + setting.Host + " port " + std::to_string(setting.Port);
      break;
    case ChannelKind::Invalid:
      what = "\"" + setting.Path +
             "\" (use stdio, fd:N, telnet:N, raw:N, tcp:HOST:PORT or a device path)";
      break;
  }
  WriteStandardError("COM" + std::to_string(TheDoor.FossilPort + 1) + ": cannot open " + what +
                     ": " + why + "\n");
}

// Installs the receive pump on the port's channel: the host's counterpart of
// hooking the UART's interrupt vector.
void HookLine() {
  const ChannelSetting setting = ChannelForPort(TheDoor.FossilPort + 1);
  std::string why;
  if (!LineOpenChannel(TheUartLine, setting, OnLineInput, why)) ReportLineFailure(setting, why);
}

void OpenUartDriver() {
  AddExitHook(CloseUartDriver);
  TheComm.RxBuffer.fill(' ');
  TheComm.RxHead = 1;
  TheComm.RxTail = 1;
  TheComm.RxCount = 0;
  TheComm.RxSize = RxCapacity;
  TheComm.VectorHooked = true;
  HookLine();
  if (TheTrace.On)
    TraceEvent("line", "COM" + std::to_string(TheDoor.FossilPort + 1) + ": the door's own driver");
  TheComm.CommDriver = CommDriverKind::UartDriver;
  TheComm.CommLabel = " Internal Comm Active";
  LineSetDtrRts(TheUartLine, true);  // modem control 0Bh
}

void OpenFossilDriver() {
  if (TheDoor.CommFlags & FossilDeinit) AddExitHook(CloseFossilDriver);
  TheComm.CommDriver = CommDriverKind::FossilDriver;
  CommPurgeInput();
  const std::string ident = TheFossil->Identification(TheDoor.FossilPort);
  TheComm.CommLabel.assign(1, ' ');
  TheComm.CommLabel.append(ident, 0, 78);
  if (TheTrace.On)
    TraceEvent("line",
               "COM" + std::to_string(TheDoor.FossilPort + 1) + ": FOSSIL driver, " + ident);
}

uint8_t SelectDriver() {
  if (TheDoor.CommFlags & NoFossil) {
    OpenUartDriver();
    return 0;
  }
  if (TheFossil != nullptr && TheFossil->Init(TheDoor.FossilPort) == FossilSignature) {
    OpenFossilDriver();
    return 0;
  }
  if (TheDoor.CommFlags & FossilRequired) return 31;
  OpenUartDriver();
  return 0;
}

// Ends the door through the watchdog; before the terminal layer has started
// there is nothing to show, and the door simply ends.
[[noreturn]] void LineTimeout() {
  if (TheComm.Timeout != nullptr) TheComm.Timeout(false);
  HostExit(0);
}

// SIGHUP: the terminal the door runs on has hung up, which is a dropped
// carrier. SIGTERM and SIGINT end the program as the platform does.
void OnTerminationSignal(int signo) {
  if (signo != SIGHUP) return;
  TheComm.HangUpSignal = true;
  // In local play the hang-up is the sysop's terminal going.
  if (TheDoor.LocalOnly) TheKeyboard.InputEnded = true;
  LineTimeout();
}

// The hang-up holds the line low for a number of ticks whatever arrives
// meanwhile, so it waits on the clock alone, not on input.
void WaitForNextTick() {
  IdleRunFlushers();
  const int64_t due = TheMultitasker.TimerStartNs + NsForTicks(TheMultitasker.TicksApplied + 1);
  if (TheClock.Fake) {
    FakeClockSet(due);
    FakeRunDueEvents();
  } else {
    const timespec at{static_cast<time_t>(due / 1'000'000'000),
                      static_cast<long>(due % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
  }
  TimerPump();
}

int16_t NextIndex(int16_t index) {
  return index >= TheComm.RxSize ? int16_t{1} : static_cast<int16_t>(index + 1);
}

}  // namespace

uint8_t OpenComm() {
  if (TheComm.CommOpened) return 255;
  TheComm.CommOpened = true;
  SetSignalAction(OnTerminationSignal);
  if (TheDoor.LocalOnly) {
    TraceEvent("line", "local play: no caller's line");
    return 0;
  }
  if (TheDoor.CommHandleGiven) HandOverDescriptor(TheDoor.FossilPort + 1, TheDoor.CommHandle);
  return SelectDriver();
}

void UartInterrupt(uint8_t received) {
  if (TheMultitasker.CriticalHooks) EnterCritical();
  if (TheComm.RxCount < TheComm.RxSize) {
    TheComm.RxBuffer[TheComm.RxHead] = received;
    TheComm.RxHead = NextIndex(TheComm.RxHead);
    ++TheComm.RxCount;
  }
  if (TheMultitasker.CriticalHooks) LeaveCritical();
}

void UartPump() {
  if (!TheUartLine.Open) return;
  uint8_t chunk[256];
  // Bounded, so that a caller who floods the line cannot keep the door here.
  for (int rounds = 0; rounds < 64; ++rounds) {
    const std::size_t n = LineRead(TheUartLine, chunk, sizeof chunk);
    for (std::size_t i = 0; i < n; ++i) UartInterrupt(chunk[i]);
    if (n < sizeof chunk) break;
  }
}

void CommSendByte(uint8_t b) {
  TheMultitasker.InactivityTicks = 1;
  if (Uart()) {
    while (!(LineTxRoom(TheUartLine) && LineClearToSend(TheUartLine))) {
      if (!DosBusy()) IdleRelease();
      if (!CarrierPresent()) LineTimeout();
      if (TheMultitasker.InactivityTicks >= StallTicks) {
        TraceEndReason(StalledLine);
        LineTimeout();
      }
    }
    LineQueue(TheUartLine, b);
    return;
  }
  if (!Fossil()) return;
  while (TheFossil->TransmitNoWait(TheDoor.FossilPort, b) != 1) {
    if (!CarrierPresent()) LineTimeout();
    TimerPump();
    if (TheMultitasker.InactivityTicks > StallTicks) {
      TraceEndReason(StalledLine);
      LineTimeout();
    }
    if (!DosBusy()) IdleRelease();
  }
}

bool CommByteWaiting() {
  if (Fossil()) return (TheFossil->Status(TheDoor.FossilPort) & FossilStatusDataReady) != 0;
  // After a look that took in all the line had, there is nothing to pump.
  if (Uart() && !LineLooked(TheUartLine)) UartPump();
  return TheComm.RxCount > 0;
}

uint8_t CommReadByte() {
  if (!CommByteWaiting()) return 0;
  if (Fossil()) {
    const uint8_t b = TheFossil->Receive(TheDoor.FossilPort);
    TraceKey("caller", b, 0);
    return b;
  }
  const uint8_t b = TheComm.RxBuffer[TheComm.RxTail];
  TheComm.RxTail = NextIndex(TheComm.RxTail);
  --TheComm.RxCount;  // last: the slot is free only once the byte is taken
  TraceKey("caller", b, 0);
  return b;
}

void CommPurgeInput() {
  if (Fossil()) {
    TheFossil->PurgeInput(TheDoor.FossilPort);
    return;
  }
  // Bytes the line has already received count as received before the purge.
  if (Uart()) UartPump();
  TheComm.RxHead = TheComm.RxTail;
  TheComm.RxCount = 0;
}

bool CarrierPresent() {
  if (TheDoor.LocalOnly || !TheDoor.CarrierCheck) return true;
  bool up = true;
  if (TheComm.HangUpSignal) {
    up = false;
  } else if (Fossil()) {
    up = (TheFossil->Status(TheDoor.FossilPort) & FossilStatusCarrier) != 0;
  } else if (Uart()) {
    up = LineCarrier(TheUartLine);
  }
  if (!up) {
    if (!TheDoor.CarrierLost) TraceEvent("line", "carrier lost");
    TheDoor.CarrierLost = true;
  }
  return up;
}

bool CarrierDropWakes() {
  return TheDoor.LocalOnly || !TheDoor.CarrierCheck || !LinesWithModemLinesOpen();
}

void HangUp() {
  if (TheDoor.LocalOnly) return;
  TraceEvent("line", "hang-up");
  TheDoor.CarrierLost = true;
  if (Fossil()) {
    TheFossil->LowerDtr(TheDoor.FossilPort);
    return;
  }
  if (!Uart()) return;
  // The bytes sent before the hang-up (the sysop's line noise) go out first:
  // a UART would have sent them before taking the next.
  LineDrain(TheUartLine, HangUpDrainMs);
  LineShutdown(TheUartLine);  // a socket has no DTR to drop
  TimerPump();
  const int32_t t0 = TheMultitasker.TickCount;
  do {
    LineSetDtrRts(TheUartLine, false);       // modem control 00h
    if (!TheMultitasker.TimerHooked) break;  // no clock to count the ticks by
    WaitForNextTick();
  } while (TheMultitasker.TickCount - t0 < HangUpTicks);
}

namespace {

// The host's line under either driver; none for a driver a test put in place.
HostLine* CallersLine() {
  if (TheDoor.LocalOnly) return nullptr;
  if (Uart()) return TheUartLine.Open ? &TheUartLine : nullptr;
  if (Fossil() && TheFossil == &HostChannelFossil()) return HostChannelLine(TheDoor.FossilPort);
  return nullptr;
}

}  // namespace

void CommLearnCharset() {
  if (HostLine* line = CallersLine()) LineLearnCharset(*line);
}

void CommGlyphsAsIs(bool asIs) {
  if (HostLine* line = CallersLine()) LineSendGlyphsAsIs(*line, asIs);
}

std::string CommLabel() {
  return TheComm.CommLabel;
}

SysopTerminalFds SysopTerminalForDoor() {
  return FindSysopTerminal(TheDoor.LocalOnly, TheDoor.FossilPort + 1);
}

void OpenSysopTerminalForDoor() {
  if (TheSysopTerminal.Open) return;
  SysopTerminalFds fds = SysopTerminalForDoor();
  if (fds.Out < 0) {
    if (fds.In >= 0) {
      SysopKeysOpen(fds.In);
    } else if (TheDoor.LocalOnly) {
      // Local play with no keys to read would wait for ever: it ends at its
      // first wait for a key, as it does when the terminal goes away.
      TheKeyboard.InputEnded = true;
      WriteStandardError(
          "Local play cannot read keys: standard input is a terminal this door is not in the "
          "foreground of (a background job). Start it in the foreground.\n");
    }
    return;
  }
  // A terminal opened for the door is kept while it is the sysop's, closed otherwise.
  SysopTerminalOpen(fds.In, fds.Out, std::move(fds.Opened));
  // The status line of remote play keeps a short terminal's last row.
  SysopTerminalSetStatusLine(!TheDoor.LocalOnly);
}

void ResetCommState() {
  TheUartLine.TxLength = 0;
  LineClose(TheUartLine, 0);
  TheUartLine = HostLine{};
  TheComm = CommState{};
}
