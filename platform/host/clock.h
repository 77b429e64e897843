// The host clock: a monotonic reading for the door's timer ticks and the local
// date and time, either real or moved by hand in tests.
#pragma once

#include <cstdint>

// The PC timer runs at 1193182/65536 ticks a second.
inline constexpr int64_t TimerInputHz = 1193182;
inline constexpr int64_t TimerDivisor = 65536;

struct LocalDateTime {
  uint16_t Year = 1980, Month = 1, Day = 1, DayOfWeek = 2;  // day of week 0 = Sunday
  uint16_t Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
};

struct HostClock {
  bool Fake = false;
  int64_t FakeNs = 0;         // the fake monotonic reading
  LocalDateTime FakeLocal{};  // the fake local date and time
  int32_t FakeUtcOffset = 0;  // seconds the fake local time is ahead of UTC
};

extern HostClock TheClock;

int64_t ClockNowNs();  // monotonic nanoseconds
LocalDateTime ClockLocalNow();
// Seconds the local time is ahead of UTC now (the time zone's offset).
int32_t ClockUtcOffset();

void UseFakeClock(int64_t startNs = 0);
void UseRealClock();
void FakeClockSet(int64_t ns);  // only moves forward
// Back to the real clock, the fake readings at their defaults (tests).
void ClockReset();

// Whole ticks that have fallen due after ns nanoseconds.
int64_t TicksInNs(int64_t ns);
// The first nanosecond at which tick number `tick` (1-based) has fallen due.
int64_t NsForTicks(int64_t ticks);
