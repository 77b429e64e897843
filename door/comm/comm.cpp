#include "door/comm/comm.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "door/mtask/multitasker.h"
#include "door/startup/door_state.h"
#include "door/term/input.h"
#include "platform/clock.h"
#include "platform/fossil.h"
#include "platform/host_exit.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/sysop_terminal.h"

CommState Comm;
HostLine UartLine;
FossilService* TheFossil = &HostChannelFossil();

namespace {

// How long a hang-up waits for the bytes sent before it to reach the caller.
constexpr int HangUpDrainMs = 2000;
constexpr int CloseDrainMs = 3000;

bool Fossil() {
  return Comm.CommDriver == CommDriverKind::FossilDriver && TheFossil != nullptr;
}
bool Uart() {
  return Comm.CommDriver == CommDriverKind::UartDriver;
}

void OnLineInput(HostLine&) {
  UartPump();
}

void CloseFossilDriver() {
  if (TheFossil != nullptr) TheFossil->Deinit(Door.FossilPort);
}

void CloseUartDriver() {
  Comm.VectorHooked = false;
  // The terminal settings found are put back; the modem lines stay as they
  // are, so DTR stays up for the BBS unless a hang-up dropped it.
  LineClose(UartLine, CloseDrainMs);
}

// A line that cannot be opened leaves the door without carrier; the reason
// goes to standard error, as the console is about to be cleared.
void ReportLineFailure(const ChannelSetting& setting, int err) {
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
    case ChannelKind::Invalid:
      what = "\"" + setting.Path + "\" (use stdio, fd:N or a device path)";
      break;
  }
  const std::string text = "COM" + std::to_string(Door.FossilPort + 1) + ": cannot open " + what +
                           ": " + std::strerror(err) + "\n";
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
}

// Installs the receive pump on the port's channel: the host's counterpart of
// hooking the UART's interrupt vector.
void HookLine() {
  const ChannelSetting setting = ChannelForPort(Door.FossilPort + 1);
  bool ok = false;
  switch (setting.Kind) {
    case ChannelKind::Stdio:
      ok = LineAttach(UartLine, STDIN_FILENO, STDOUT_FILENO, OnLineInput);
      break;
    case ChannelKind::Descriptor:
      ok = LineAttach(UartLine, setting.Fd, setting.Fd, OnLineInput);
      break;
    case ChannelKind::Device:
      ok = LineOpenDevice(UartLine, setting.Path, OnLineInput);
      break;
    case ChannelKind::Invalid:
      errno = EINVAL;
      break;
  }
  if (!ok) ReportLineFailure(setting, errno);
}

void OpenUartDriver() {
  AddExitHook(CloseUartDriver);
  Comm.RxBuffer.fill(' ');
  Comm.RxHead = 1;
  Comm.RxTail = 1;
  Comm.RxCount = 0;
  Comm.RxSize = RxCapacity;
  Comm.VectorHooked = true;
  HookLine();
  Comm.CommDriver = CommDriverKind::UartDriver;
  Comm.CommLabel = " Internal Comm Active";
  LineSetDtrRts(UartLine, true);  // modem control 0Bh
}

void OpenFossilDriver() {
  if (Door.CommFlags & FossilDeinit) AddExitHook(CloseFossilDriver);
  Comm.CommDriver = CommDriverKind::FossilDriver;
  CommPurgeInput();
  const std::string ident = TheFossil->Identification(Door.FossilPort);
  Comm.CommLabel.assign(1, ' ');
  Comm.CommLabel.append(ident, 0, 78);
}

uint8_t SelectDriver() {
  if (Door.CommFlags & NoFossil) {
    OpenUartDriver();
    return 0;
  }
  if (TheFossil != nullptr && TheFossil->Init(Door.FossilPort) == FossilSignature) {
    OpenFossilDriver();
    return 0;
  }
  if (Door.CommFlags & FossilRequired) return 31;
  OpenUartDriver();
  return 0;
}

// SIGHUP: the terminal the door runs on has hung up, which is a dropped
// carrier. SIGTERM and SIGINT end the program as the platform does.
void OnTerminationSignal(int signo) {
  if (signo != SIGHUP) return;
  Comm.HangUpSignal = true;
  // In local play the hang-up is the sysop's terminal going.
  if (Door.LocalOnly) TheKeyboard.InputEnded = true;
  DoorTimeout(false);
}

// The hang-up holds the line low for a number of ticks whatever arrives
// meanwhile, so it waits on the clock alone, not on input.
void WaitForNextTick() {
  IdleRunFlushers();
  const int64_t due = Mtask.TimerStartNs + NsForTicks(Mtask.TicksApplied + 1);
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
  return index >= Comm.RxSize ? int16_t{1} : static_cast<int16_t>(index + 1);
}

}  // namespace

uint8_t OpenComm() {
  if (Comm.CommOpened) return 255;
  Comm.CommOpened = true;
  SetSignalAction(OnTerminationSignal);
  if (Door.LocalOnly) return 0;
  return SelectDriver();
}

void UartInterrupt(uint8_t received) {
  if (Mtask.CriticalHooks) EnterCritical();
  if (Comm.RxCount < Comm.RxSize) {
    Comm.RxBuffer[Comm.RxHead] = received;
    Comm.RxHead = NextIndex(Comm.RxHead);
    ++Comm.RxCount;
  }
  if (Mtask.CriticalHooks) LeaveCritical();
}

void UartPump() {
  if (!UartLine.Open) return;
  uint8_t chunk[256];
  // Bounded, so that a caller who floods the line cannot keep the door here.
  for (int rounds = 0; rounds < 64; ++rounds) {
    const std::size_t n = LineRead(UartLine, chunk, sizeof chunk);
    for (std::size_t i = 0; i < n; ++i) UartInterrupt(chunk[i]);
    if (n < sizeof chunk) break;
  }
}

void CommSendByte(uint8_t b) {
  Mtask.InactivityTicks = 1;
  if (Uart()) {
    while (!(LineTxRoom(UartLine) && LineClearToSend(UartLine))) {
      if (!DosBusy()) IdleRelease();
      if (!CarrierPresent()) DoorTimeout(false);
      if (Mtask.InactivityTicks >= BellTicks) DoorTimeout(false);
    }
    LineQueue(UartLine, b);
    return;
  }
  if (!Fossil()) return;
  while (TheFossil->TransmitNoWait(Door.FossilPort, b) != 1) {
    if (!CarrierPresent()) DoorTimeout(false);
    TimerPump();
    if (Mtask.InactivityTicks > BellTicks) DoorTimeout(false);
    if (!DosBusy()) IdleRelease();
  }
}

bool CommByteWaiting() {
  if (Fossil()) return (TheFossil->Status(Door.FossilPort) & 0x0100) != 0;
  if (Uart()) UartPump();
  return Comm.RxCount > 0;
}

uint8_t CommReadByte() {
  if (!CommByteWaiting()) return 0;
  if (Fossil()) return TheFossil->Receive(Door.FossilPort);
  const uint8_t b = Comm.RxBuffer[Comm.RxTail];
  Comm.RxTail = NextIndex(Comm.RxTail);
  --Comm.RxCount;  // last: the slot is free only once the byte is taken
  return b;
}

void CommPurgeInput() {
  if (Fossil()) {
    TheFossil->PurgeInput(Door.FossilPort);
    return;
  }
  // Bytes the line has already received count as received before the purge.
  if (Uart()) UartPump();
  Comm.RxHead = Comm.RxTail;
  Comm.RxCount = 0;
}

bool CarrierPresent() {
  if (Door.LocalOnly || !Door.CarrierCheck) return true;
  bool up = true;
  if (Comm.HangUpSignal) {
    up = false;
  } else if (Fossil()) {
    up = (TheFossil->Status(Door.FossilPort) & 0x0080) != 0;
  } else if (Uart()) {
    up = LineCarrier(UartLine);
  }
  if (!up) Door.CarrierLost = true;
  return up;
}

void HangUp() {
  if (Door.LocalOnly) return;
  Door.CarrierLost = true;
  if (Fossil()) {
    TheFossil->LowerDtr(Door.FossilPort);
    return;
  }
  if (!Uart()) return;
  // The bytes sent before the hang-up (the sysop's line noise) go out first:
  // a UART would have sent them before taking the next.
  LineDrain(UartLine, HangUpDrainMs);
  LineShutdown(UartLine);  // a socket has no DTR to drop
  TimerPump();
  const int32_t t0 = Mtask.TickCount;
  do {
    LineSetDtrRts(UartLine, false);  // modem control 00h
    if (!Mtask.TimerHooked) break;   // no clock to count the ticks by
    WaitForNextTick();
  } while (Mtask.TickCount - t0 < HangUpTicks);
}

std::string CommLabel() {
  return Comm.CommLabel;
}

SysopTerminalFds SysopTerminalForDoor() {
  return FindSysopTerminal(Door.LocalOnly, Door.FossilPort + 1);
}

void OpenSysopTerminalForDoor() {
  if (TheSysopTerminal.Open) return;
  const SysopTerminalFds fds = SysopTerminalForDoor();
  if (fds.Out < 0) return;
  if (!SysopTerminalOpen(fds.In, fds.Out) && fds.In > STDERR_FILENO) close(fds.In);
}

void ResetCommState() {
  LineClose(UartLine, 0);
  HostChannelFossilReset();
  Comm = CommState{};
}
