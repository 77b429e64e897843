// What the door runs under, the three slots of routines filled at start-up,
// the timer tick that keeps the door's clocks, and the program's place and
// start moment.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/clock.h"

enum class HostKind : uint8_t { PlainDos = 0, DesqView = 1, Dos5 = 2, WindowsEnh = 3, Os2 = 4 };

using SlotRoutine = void (*)();

inline constexpr int32_t SliceInterval = 4;

struct MultitaskerState {
  SlotRoutine IdleReleaseSlot = nullptr;
  int32_t TickCount = 0;
  int32_t InactivityTicks = 0;
  bool TimeExpired = false;
  LocalDateTime StartDate{};  // the date fields are the ones that count
  LocalDateTime StartTime{};  // the time fields are the ones that count
  std::string ProgramDir;     // whole, with a trailing "/"
  // The tick source: ticks applied so far and the clock reading they count from.
  bool TimerHooked = false;
  int64_t TimerStartNs = 0;
  int64_t TicksApplied = 0;

  // What the detection found and the routines it chose. Linux always answers
  // as a plain DOS 7, so these keep their DOS meaning without further effect:
  // the idle release is the host's idle wait whatever they say.
  ::HostKind HostKind = ::HostKind::PlainDos;
  bool CriticalHooks = false;
  SlotRoutine EnterCriticalSlot = nullptr;
  SlotRoutine LeaveCriticalSlot = nullptr;
  const volatile uint8_t* DosBusyFlag = nullptr;  // a byte that is always 0
  int32_t LastSliceTick = 0;
  uint32_t MultitaskerCalls = 0;  // releases that reached the multitasker (tests)
  // Ticks the idle release in progress may sleep through when no input comes
  // (IdleReleaseFor); 1, the next tick, for every other release.
  int32_t SleepTicks = 1;
};

extern MultitaskerState TheMultitasker;

// Probes of the host, answered on Linux as a plain DOS 7 without DESQview or
// Windows; tests give other answers to check the detection.
struct MultitaskerProbes {
  uint8_t DesqViewAl = 0xFF;  // INT 21h AX=2B01h
  uint8_t WindowsAl = 0x00;   // INT 2Fh AX=1600h
  uint8_t DosMajor = 7;       // INT 21h AX=3001h
};

void MultitaskerInit();
void MultitaskerInitWith(const MultitaskerProbes& probes);  // detection with given answers
void TimerExit();

void IdleRelease();
// The idle release of a loop that has nothing to do for `ticks` ticks unless
// input comes (its own watchdog's threshold, say): it sleeps until then, or
// until input, a signal or the keyboard's deadline, instead of waking at every
// tick. The ticks are still applied one by one, by catch-up from the clock.
void IdleReleaseFor(int32_t ticks);
// The time slice given away unless DOS is busy: what a node does between its
// tries at a file another node holds.
void IdleReleaseUnlessBusy();
void EnterCritical();
void LeaveCritical();

// Applies, one by one, every tick that has fallen due on the clock.
void TimerPump();
// One timer interrupt with the handler's rules.
void TimerTick();
// DosBusyFlag's byte (always 0 on this host).
bool DosBusy();

// Puts the state back to load time and forgets the tick source (tests).
void ResetMultitasker();
