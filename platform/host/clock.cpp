/*
 * Answers time queries from the system clocks, or from the fields of TheClock while its Fake flag
 * is set, and converts between nanoseconds and PC timer ticks without reading a clock.
 */
#include "platform/host/clock.h"

#include <ctime>

HostClock TheClock;

int64_t ClockNowNs() {
  if (TheClock.Fake) return TheClock.FakeNs;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

LocalDateTime ClockLocalNow() {
  if (TheClock.Fake) return TheClock.FakeLocal;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm parts{};
  localtime_r(&ts.tv_sec, &parts);
  LocalDateTime now;
  now.Year = static_cast<uint16_t>(parts.tm_year + 1900);
  now.Month = static_cast<uint16_t>(parts.tm_mon + 1);
  now.Day = static_cast<uint16_t>(parts.tm_mday);
  now.DayOfWeek = static_cast<uint16_t>(parts.tm_wday);
  now.Hour = static_cast<uint16_t>(parts.tm_hour);
  now.Minute = static_cast<uint16_t>(parts.tm_min);
  now.Second = static_cast<uint16_t>(parts.tm_sec);
  // A hundredth is 10,000,000 ns, so the result stays within 0 to 99.
  now.Hundredths = static_cast<uint16_t>(ts.tv_nsec / 10'000'000);
  return now;
}

int32_t ClockUtcOffset() {
  if (TheClock.Fake) return TheClock.FakeUtcOffset;
  const time_t now = time(nullptr);
  tm parts{};
  localtime_r(&now, &parts);
  return static_cast<int32_t>(parts.tm_gmtoff);
}

void UseFakeClock(int64_t startNs) {
  TheClock.Fake = true;
  // FakeLocal and FakeUtcOffset keep what they held; only the monotonic reading is set here.
  TheClock.FakeNs = startNs;
}

void UseRealClock() {
  TheClock.Fake = false;
}

void FakeClockSet(int64_t ns) {
  if (ns > TheClock.FakeNs) TheClock.FakeNs = ns;
}

void ClockReset() {
  TheClock = HostClock{};
}

// 128-bit products: a day of nanoseconds times the timer rate overflows 64 bits.
int64_t TicksInNs(int64_t ns) {
  if (ns <= 0) return 0;
  const __int128 num = static_cast<__int128>(ns) * TimerInputHz;
  return static_cast<int64_t>(num / (static_cast<__int128>(TimerDivisor) * 1'000'000'000));
}

int64_t NsForTicks(int64_t ticks) {
  if (ticks <= 0) return 0;
  const __int128 num = static_cast<__int128>(ticks) * TimerDivisor * 1'000'000'000;
  // Rounding up keeps this in step with TicksInNs: tick 1 falls at about 54,925,401.15 ns, so this
  // gives 54,925,402, where TicksInNs first returns 1.
  return static_cast<int64_t>((num + TimerInputHz - 1) / TimerInputHz);
}
