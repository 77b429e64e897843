#include "door/mtask/multitasker.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "door/startup/door_state.h"
#include "platform/host_exit.h"
#include "platform/idle.h"
#include "platform/keyboard.h"

MultitaskerState Mtask;

namespace {

const volatile uint8_t kDosBusyByte = 0;

// The clock reading at which the next tick falls due.
int64_t NextTickNs() {
  return Mtask.TimerStartNs + NsForTicks(Mtask.TicksApplied + 1);
}

// INT 28h: DOS idle. On this host, the idle wait until input or the next tick.
void DosIdle() {
  ++Mtask.MultitaskerCalls;
  int64_t deadline = NextTickNs();
  const int64_t escDeadline = KeyboardDeadline(TheKeyboard);
  if (escDeadline >= 0) deadline = std::min(deadline, escDeadline);
  HostIdleWait(deadline);
  TimerPump();
}

// The throttled release of DESQview, Windows, OS/2 and DOS 5: the multitasker
// is called at most once every four ticks. On this host the call is the same
// idle wait; without it the loop still waits on input through the tick source.
void ThrottledRelease() {
  TimerPump();
  if (Mtask.TickCount - Mtask.LastSliceTick >= SliceInterval) {
    Mtask.LastSliceTick = Mtask.TickCount;
    DosIdle();
    return;
  }
  HostIdleWait(NextTickNs());
  TimerPump();
}

void Nothing() {}

}  // namespace

void TimerTick() {
  if (Door.TimeLeftTicks == 0) Mtask.TimeExpired = true;
  Door.TimeLeftTicks = static_cast<int32_t>(static_cast<uint32_t>(Door.TimeLeftTicks) - 1u);
  Mtask.InactivityTicks = static_cast<int32_t>(static_cast<uint32_t>(Mtask.InactivityTicks) + 1u);
  Mtask.TickCount = static_cast<int32_t>(static_cast<uint32_t>(Mtask.TickCount) + 1u);
}

void TimerPump() {
  if (!Mtask.TimerHooked) return;
  const int64_t due = TicksInNs(ClockNowNs() - Mtask.TimerStartNs);
  while (Mtask.TicksApplied < due) {
    ++Mtask.TicksApplied;
    TimerTick();
  }
}

void MultitaskerInitWith(const MultitaskerProbes& probes) {
  AddExitHook(TimerExit);
  Mtask.TimerHooked = true;
  Mtask.TimerStartNs = ClockNowNs();
  Mtask.TicksApplied = 0;

  const LocalDateTime now = ClockLocalNow();
  Mtask.StartDate = now;
  Mtask.StartTime = now;

  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string("./");
  path.erase(path.find_last_of('/') + 1);
  Mtask.ProgramDir = path;

  Mtask.DosBusyFlag = &kDosBusyByte;

  if (probes.DesqViewAl != 0xFF) {
    Mtask.HostKind = HostKind::DesqView;
    Mtask.CriticalHooks = true;
    Mtask.IdleReleaseSlot = ThrottledRelease;
    Mtask.EnterCriticalSlot = Nothing;
    Mtask.LeaveCriticalSlot = Nothing;
  } else if (probes.WindowsAl != 0x00 && probes.WindowsAl != 0x01 && probes.WindowsAl != 0x80 &&
             probes.WindowsAl != 0xFF) {
    Mtask.HostKind = HostKind::WindowsEnh;
    Mtask.CriticalHooks = true;
    Mtask.IdleReleaseSlot = ThrottledRelease;
    Mtask.EnterCriticalSlot = Nothing;
    Mtask.LeaveCriticalSlot = Nothing;
  } else {
    Mtask.CriticalHooks = false;
    Mtask.EnterCriticalSlot = Nothing;
    Mtask.LeaveCriticalSlot = Nothing;
    if (probes.DosMajor == 10 || probes.DosMajor == 20) {
      Mtask.HostKind = HostKind::Os2;
      Mtask.IdleReleaseSlot = ThrottledRelease;
    } else if (probes.DosMajor == 5) {
      Mtask.HostKind = HostKind::Dos5;
      Mtask.IdleReleaseSlot = ThrottledRelease;
    } else {
      Mtask.HostKind = HostKind::PlainDos;
      Mtask.IdleReleaseSlot = DosIdle;
    }
  }
}

void MultitaskerInit() {
  MultitaskerInitWith(MultitaskerProbes{});
}

void TimerExit() {
  RemoveExitHook(TimerExit);
  Mtask.TimerHooked = false;
}

void IdleRelease() {
  if (Mtask.IdleReleaseSlot != nullptr) Mtask.IdleReleaseSlot();
}
void EnterCritical() {
  if (Mtask.EnterCriticalSlot != nullptr) Mtask.EnterCriticalSlot();
}
void LeaveCritical() {
  if (Mtask.LeaveCriticalSlot != nullptr) Mtask.LeaveCriticalSlot();
}

bool DosBusy() {
  return Mtask.DosBusyFlag != nullptr && *Mtask.DosBusyFlag != 0;
}

void ResetMultitasker() {
  Mtask = MultitaskerState{};
}
