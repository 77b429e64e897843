#include "door/mtask/multitasker.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "door/state/door_files.h"
#include "door/state/door_state.h"
#include "platform/console/keyboard.h"
#include "platform/host/host_exit.h"
#include "platform/host/host_io.h"
#include "platform/host/idle.h"

MultitaskerState TheMultitasker;

namespace {

const volatile uint8_t DosBusyByte = 0;

// The clock reading at which the wait must end to apply the tick `ticks` ticks
// after the last one applied (at least the next), or earlier to expire a lone
// ESC at the keyboard. Counting from the last tick applied keeps the deadline
// exact even when ticks are still owed: they fall due before it.
int64_t WakeNs(int32_t ticks) {
  int64_t deadline = TheMultitasker.TimerStartNs +
                     NsForTicks(TheMultitasker.TicksApplied + std::max<int32_t>(ticks, 1));
  const int64_t escDeadline = KeyboardDeadline(TheKeyboard);
  if (escDeadline >= 0) deadline = std::min(deadline, escDeadline);
  return deadline;
}

// INT 28h: DOS idle. On this host, the idle wait until input or the tick the
// release may sleep to.
void DosIdle() {
  ++TheMultitasker.MultitaskerCalls;
  HostIdleWait(WakeNs(TheMultitasker.SleepTicks));
  TimerPump();
}

// The throttled release of DESQview, Windows, OS/2 and DOS 5: the multitasker
// is called at most once every four ticks. On this host the call is the same
// idle wait; without it the loop still waits on input through the tick source,
// no longer than until the next call is due.
void ThrottledRelease() {
  TimerPump();
  const int32_t sinceSlice = TheMultitasker.TickCount - TheMultitasker.LastSliceTick;
  if (sinceSlice >= SliceInterval) {
    TheMultitasker.LastSliceTick = TheMultitasker.TickCount;
    DosIdle();
    return;
  }
  HostIdleWait(WakeNs(std::min(TheMultitasker.SleepTicks, SliceInterval - sinceSlice)));
  TimerPump();
}

void Nothing() {}

// The directory the program lies in, whole, with a trailing "/". The hall of
// fame and the instructions are found there, so a directory the door cannot
// name or whose files' paths Linux would refuse ends the program at once
// rather than putting the files somewhere else. Without /proc the current
// directory stands in, as it is where a BBS starts most doors.
std::string ProgramDirectory() {
  std::string path = ProgramPath();
  if (path.empty() && errno == ENAMETOOLONG)
    RunTimeError("the program's directory", "find",
                 std::string_view("its path is longer than Linux takes"));
  if (path.empty()) path = "./";
  path.erase(path.find_last_of('/') + 1);
  // The longest paths the door makes there are the temporary names the files
  // written whole are written under (longer than the lock files' and the
  // instructions').
  for (const DoorFile& f : DoorFiles())
    if (f.Left == Leftovers::Beside && !ReplaceablePathFits(path + std::string(f.Name)))
      RunTimeError(LongPathText(path), "keep the hall of fame in",
                   std::string_view("the paths of its files would be longer than Linux takes"));
  return path;
}

}  // namespace

void TimerTick() {
  if (TheDoor.TimeLeftTicks == 0) TheMultitasker.TimeExpired = true;
  TheDoor.TimeLeftTicks = static_cast<int32_t>(static_cast<uint32_t>(TheDoor.TimeLeftTicks) - 1u);
  TheMultitasker.InactivityTicks =
      static_cast<int32_t>(static_cast<uint32_t>(TheMultitasker.InactivityTicks) + 1u);
  TheMultitasker.TickCount =
      static_cast<int32_t>(static_cast<uint32_t>(TheMultitasker.TickCount) + 1u);
}

void TimerPump() {
  if (!TheMultitasker.TimerHooked) return;
  const int64_t due = TicksInNs(ClockNowNs() - TheMultitasker.TimerStartNs);
  while (TheMultitasker.TicksApplied < due) {
    ++TheMultitasker.TicksApplied;
    TimerTick();
  }
}

void MultitaskerInitWith(const MultitaskerProbes& probes) {
  AddExitHook(TimerExit);
  TheMultitasker.TimerHooked = true;
  TheMultitasker.TimerStartNs = ClockNowNs();
  TheMultitasker.TicksApplied = 0;

  const LocalDateTime now = ClockLocalNow();
  TheMultitasker.StartDate = now;
  TheMultitasker.StartTime = now;

  TheMultitasker.ProgramDir = ProgramDirectory();

  TheMultitasker.DosBusyFlag = &DosBusyByte;

  if (probes.DesqViewAl != 0xFF) {
    TheMultitasker.HostKind = HostKind::DesqView;
    TheMultitasker.CriticalHooks = true;
    TheMultitasker.IdleReleaseSlot = ThrottledRelease;
    TheMultitasker.EnterCriticalSlot = Nothing;
    TheMultitasker.LeaveCriticalSlot = Nothing;
  } else if (probes.WindowsAl != 0x00 && probes.WindowsAl != 0x01 && probes.WindowsAl != 0x80 &&
             probes.WindowsAl != 0xFF) {
    TheMultitasker.HostKind = HostKind::WindowsEnh;
    TheMultitasker.CriticalHooks = true;
    TheMultitasker.IdleReleaseSlot = ThrottledRelease;
    TheMultitasker.EnterCriticalSlot = Nothing;
    TheMultitasker.LeaveCriticalSlot = Nothing;
  } else {
    TheMultitasker.CriticalHooks = false;
    TheMultitasker.EnterCriticalSlot = Nothing;
    TheMultitasker.LeaveCriticalSlot = Nothing;
    if (probes.DosMajor == 10 || probes.DosMajor == 20) {
      TheMultitasker.HostKind = HostKind::Os2;
      TheMultitasker.IdleReleaseSlot = ThrottledRelease;
    } else if (probes.DosMajor == 5) {
      TheMultitasker.HostKind = HostKind::Dos5;
      TheMultitasker.IdleReleaseSlot = ThrottledRelease;
    } else {
      TheMultitasker.HostKind = HostKind::PlainDos;
      TheMultitasker.IdleReleaseSlot = DosIdle;
    }
  }
}

void MultitaskerInit() {
  MultitaskerInitWith(MultitaskerProbes{});
}

void TimerExit() {
  RemoveExitHook(TimerExit);
  TheMultitasker.TimerHooked = false;
}

void IdleRelease() {
  if (TheMultitasker.IdleReleaseSlot != nullptr) TheMultitasker.IdleReleaseSlot();
}
void IdleReleaseFor(int32_t ticks) {
  // Put back however the release ends, an exception of the program's end included.
  struct Restore {
    int32_t Outer = TheMultitasker.SleepTicks;
    ~Restore() { TheMultitasker.SleepTicks = Outer; }
  } restore;
  TheMultitasker.SleepTicks = ticks;
  IdleRelease();
}

void IdleReleaseUnlessBusy() {
  if (!DosBusy()) IdleRelease();
}
void EnterCritical() {
  if (TheMultitasker.EnterCriticalSlot != nullptr) TheMultitasker.EnterCriticalSlot();
}
void LeaveCritical() {
  if (TheMultitasker.LeaveCriticalSlot != nullptr) TheMultitasker.LeaveCriticalSlot();
}

bool DosBusy() {
  return TheMultitasker.DosBusyFlag != nullptr && *TheMultitasker.DosBusyFlag != 0;
}

void ResetMultitasker() {
  TheMultitasker = MultitaskerState{};
}
