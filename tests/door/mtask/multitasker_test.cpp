/*
 * Checks tick counting, host detection and idle releases against a fake clock. The state lives in
 * the globals TheMultitasker, TheDoor and TheClock, so a test begins with ResetDoorEnvironment and
 * then starts the timer or initializes with chosen probes. After a test moves the clock, TimerPump
 * applies the ticks that fell due, while an idle release moves the clock itself by sleeping and
 * applies what it slept through.
 */
#include "door/mtask/multitasker.h"

#include <gtest/gtest.h>

#include "door/state/door_state.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "tests/support/door_env.h"

namespace {

// One row of the detection table. The probes stand in the order DESQview answer, Windows answer,
// DOS major version.
struct DetectCase {
  MultitaskerProbes probes;
  HostKind kind;
  bool criticalHooks;
};

TEST(MultitaskerDetection, FollowsTheProbesInOrder) {
  // FFh in the first probe means no DESQview, while 00h and 02h there decide at once. Next a
  // Windows answer of 03h is taken, and after that the version decides: 5 is Dos5, 10 and 20 are
  // Os2, 6 and 7 stay PlainDos.
  const DetectCase cases[] = {
      {{0xFF, 0x00, 7}, HostKind::PlainDos, false},  // what this host answers
      {{0x00, 0x00, 7}, HostKind::DesqView, true},
      {{0x02, 0x03, 5}, HostKind::DesqView, true},  // DESQview wins over Windows
      {{0xFF, 0x03, 7}, HostKind::WindowsEnh, true},
      {{0xFF, 0x01, 6}, HostKind::PlainDos, false},  // 00h, 01h, 80h, FFh mean no Windows
      {{0xFF, 0x80, 5}, HostKind::Dos5, false},
      {{0xFF, 0xFF, 10}, HostKind::Os2, false},
      {{0xFF, 0x00, 20}, HostKind::Os2, false},
      {{0xFF, 0x00, 6}, HostKind::PlainDos, false},
  };
  for (const DetectCase& c : cases) {
    ResetDoorEnvironment();
    MultitaskerInitWith(c.probes);
    EXPECT_EQ(TheMultitasker.HostKind, c.kind)
        << int(c.probes.DesqViewAl) << " " << int(c.probes.WindowsAl) << " "
        << int(c.probes.DosMajor);
    EXPECT_EQ(TheMultitasker.CriticalHooks, c.criticalHooks);
  }
}

TEST(MultitaskerInit, RecordsTheProgramDirectoryAndStartMoment) {
  ResetDoorEnvironment();
  TheClock.FakeLocal = LocalDateTime{2026, 12, 16, 3, 4, 48, 19, 42};
  MultitaskerInit();
  ASSERT_FALSE(TheMultitasker.ProgramDir.empty());
  EXPECT_EQ(TheMultitasker.ProgramDir.back(), '/');
  EXPECT_EQ(TheMultitasker.StartDate.Year, 2026);
  // Days of the week count from Sunday as 0, so Wednesday, 16 December 2026, is 3.
  EXPECT_EQ(TheMultitasker.StartDate.DayOfWeek, 3);
  EXPECT_EQ(TheMultitasker.StartTime.Minute, 48);
  EXPECT_FALSE(DosBusy());
  EXPECT_TRUE(ExitHookInstalled(TimerExit));
}

TEST(TimerTick, TimeExpiresOnlyOnTheTickThatFindsZero) {
  ResetDoorEnvironment();
  // The test for zero comes before the decrement: 1 becomes 0 without expiring, and the next tick
  // finds 0, sets TimeExpired and goes on to -1.
  TheDoor.TimeLeftTicks = 1;
  TimerTick();
  EXPECT_EQ(TheDoor.TimeLeftTicks, 0);
  EXPECT_FALSE(TheMultitasker.TimeExpired);
  TimerTick();
  EXPECT_EQ(TheDoor.TimeLeftTicks, -1);
  EXPECT_TRUE(TheMultitasker.TimeExpired);
  EXPECT_EQ(TheMultitasker.TickCount, 2);
  EXPECT_EQ(TheMultitasker.InactivityTicks, 2);
}

TEST(TimerTick, CountersWrapAsThirtyTwoBitValues) {
  ResetDoorEnvironment();
  // Signed overflow is undefined in C++, so the wrap must not rest on a plain increment or
  // decrement of these counters.
  TheMultitasker.TickCount = INT32_MAX;
  TheDoor.TimeLeftTicks = INT32_MIN;
  TimerTick();
  EXPECT_EQ(TheMultitasker.TickCount, INT32_MIN);
  EXPECT_EQ(TheDoor.TimeLeftTicks, INT32_MAX);
}

TEST(TickSource, AppliesEveryTickThatFellDueOnTheClock) {
  ResetDoorEnvironment();
  StartTimer();
  const int32_t left = TheDoor.TimeLeftTicks;
  // One nanosecond before tick 1091, 1090 ticks are due. The second pump adds just the missing
  // one, as ticks already applied are not applied again.
  FakeClockSet(AtTick(1091) - 1);
  TimerPump();
  EXPECT_EQ(TheMultitasker.TickCount, 1090);
  FakeClockSet(AtTick(1091));
  TimerPump();
  EXPECT_EQ(TheMultitasker.TickCount, 1091);
  EXPECT_EQ(TheDoor.TimeLeftTicks, left - 1091);
  // 18.2 ticks a second: one minute of the clock is 1092 ticks, give or take the fraction.
  FakeClockSet(TheMultitasker.TimerStartNs + 60'000'000'000);
  TimerPump();
  EXPECT_EQ(TheMultitasker.TickCount, 1092);
}

TEST(TickSource, StopsAtTimerExit) {
  ResetDoorEnvironment();
  StartTimer();
  TimerExit();
  EXPECT_FALSE(ExitHookInstalled(TimerExit));
  FakeClockSet(AtTick(50));
  TimerPump();
  EXPECT_EQ(TheMultitasker.TickCount, 0);
}

TEST(IdleRelease, PlainDosWaitsForTheNextTickEveryCall) {
  ResetDoorEnvironment();
  StartTimer();
  // On this host a release sleeps for one tick and counts as a call, so both counters rise
  // together.
  for (int i = 1; i <= 5; ++i) {
    IdleRelease();
    EXPECT_EQ(TheMultitasker.TickCount, i);
  }
  EXPECT_EQ(TheMultitasker.MultitaskerCalls, 5u);
}

TEST(IdleRelease, MultitaskerIsCalledAtMostOnceEveryFourTicks) {
  ResetDoorEnvironment();
  MultitaskerInitWith(MultitaskerProbes{0x00, 0x00, 7});  // DESQview
  IdleRelease();                                          // tick 0: too early
  EXPECT_EQ(TheMultitasker.MultitaskerCalls, 0u);
  while (TheMultitasker.TickCount < 4) IdleRelease();
  EXPECT_EQ(TheMultitasker.MultitaskerCalls, 0u);
  IdleRelease();  // TickCount has reached 4
  EXPECT_EQ(TheMultitasker.MultitaskerCalls, 1u);
  // Read after the release that made the call has returned, so the quiet stretch is measured from
  // there.
  const int32_t at = TheMultitasker.TickCount;
  while (TheMultitasker.TickCount < at + 3) IdleRelease();
  EXPECT_EQ(TheMultitasker.MultitaskerCalls, 1u);
  while (TheMultitasker.MultitaskerCalls == 1u) IdleRelease();
  EXPECT_GE(TheMultitasker.TickCount - at, 4);
}

// A loop with nothing to do for a while sleeps in one release, and the ticks
// it slept through are all applied by the time it returns.
TEST(IdleRelease, ALoopThatSaysWhenItIsDueSleepsUntilThatTickInOneCall) {
  ResetDoorEnvironment();
  StartTimer();
  // One long sleep counts as one call, however many ticks it covers.
  IdleReleaseFor(500);
  EXPECT_EQ(TheMultitasker.TickCount, 500);
  EXPECT_EQ(TheMultitasker.InactivityTicks, 500);
  EXPECT_EQ(TheMultitasker.MultitaskerCalls, 1u);
  IdleRelease();  // any other release still wakes at the next tick
  EXPECT_EQ(TheMultitasker.TickCount, 501);
}

TEST(IdleRelease, ALongSleepUnderAThrottledHostStillCallsTheMultitaskerOnTime) {
  ResetDoorEnvironment();
  MultitaskerInitWith(MultitaskerProbes{0x00, 0x00, 7});  // DESQview
  IdleReleaseFor(100);  // wakes when the next call is due, not after 100 ticks
  EXPECT_EQ(TheMultitasker.TickCount, 4);
  EXPECT_EQ(TheMultitasker.MultitaskerCalls, 0u);
  IdleReleaseFor(100);  // the call, and the sleep in it
  EXPECT_EQ(TheMultitasker.MultitaskerCalls, 1u);
  EXPECT_EQ(TheMultitasker.TickCount, 104);
}

}  // namespace
