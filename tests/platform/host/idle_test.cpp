#include "platform/host/idle.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "platform/host/clock.h"

namespace {

int readyCalls = 0;
short lastEvents = 0;
void Record(int, short revents) {
  ++readyCalls;
  lastEvents = revents;
}

struct Pipe {
  int Fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(Fd), 0); }
  ~Pipe() {
    close(Fd[0]);
    close(Fd[1]);
  }
};

TEST(IdleWait, LookingForInputSendsNothingButAWaitDoes) {
  IdleReset();
  UseRealClock();
  Pipe p;
  IdleWatchFd(p.Fd[1], POLLOUT, Record);  // a channel with bytes waiting to be sent
  readyCalls = 0;
  HostPollInput();
  EXPECT_EQ(readyCalls, 0);
  HostIdleWait(ClockNowNs());
  EXPECT_EQ(readyCalls, 1);
  EXPECT_TRUE(lastEvents & POLLOUT);
  IdleReset();
}

TEST(IdleWait, LookingForInputTakesInWhatHasArrived) {
  IdleReset();
  UseRealClock();
  Pipe p;
  IdleWatchFd(p.Fd[0], POLLIN, Record);
  readyCalls = 0;
  HostPollInput();
  EXPECT_EQ(readyCalls, 0);
  ASSERT_EQ(write(p.Fd[1], "k", 1), 1);
  HostPollInput();
  EXPECT_EQ(readyCalls, 1);
  EXPECT_TRUE(lastEvents & POLLIN);
  IdleReset();
}

// While looks are trusted, a question asked right after a look is answered
// from it; what arrived meanwhile is not lost: the next wait finds it at once.
TEST(IdleWait, ATrustedLookIsNotTakenTwiceAndTheNextWaitFindsWhatCameAfter) {
  IdleReset();
  UseRealClock();
  Pipe p;
  IdleWatchFd(p.Fd[0], POLLIN, Record);
  readyCalls = 0;
  IdleTrustLooks(true);
  HostPollInput();  // a look: nothing there
  ASSERT_EQ(write(p.Fd[1], "k", 1), 1);
  HostPollInput();  // answered from that look
  EXPECT_EQ(readyCalls, 0);
  const int64_t start = ClockNowNs();
  HostIdleWait(start + 10'000'000'000);
  EXPECT_EQ(readyCalls, 1);
  EXPECT_LT(ClockNowNs() - start, 5'000'000'000);
  IdleTrustLooks(false);
  IdleReset();
}

// A descriptor whose readiness is no input (a listening socket) is watched by
// a wait only: looking for keys neither polls it nor counts it unlooked, so a
// trusted look at the keys alone asks the host nothing.
TEST(IdleWait, ADescriptorThatBringsNoInputIsLeftToTheWait) {
  IdleReset();
  UseRealClock();
  Pipe keys, other;
  IdleWatchFd(keys.Fd[0], POLLIN, Record);
  IdleWatchOtherFd(other.Fd[0], POLLIN, Record);
  ASSERT_EQ(write(other.Fd[1], "c", 1), 1);
  readyCalls = 0;
  HostPollInput();
  EXPECT_EQ(readyCalls, 0);
  IdleTrustLooks(true);
  IdleNoteLooked(keys.Fd[0]);  // a read that found nothing
  EXPECT_TRUE(IdleLooked(keys.Fd[0]));
  HostPollInput();
  EXPECT_EQ(readyCalls, 0);
  IdleTrustLooks(false);
  HostIdleWait(ClockNowNs() + 1'000'000'000);
  EXPECT_EQ(readyCalls, 1);
  EXPECT_TRUE(lastEvents & POLLIN);
  IdleReset();
}

TEST(IdleWait, FakeClockMovesToTheNextEventOrTheDeadline) {
  IdleReset();
  UseFakeClock(1000);
  bool ran = false;
  FakeScheduleAt(5000, [&] { ran = true; });
  HostIdleWait(9000);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ClockNowNs(), 5000);
  HostIdleWait(9000);
  EXPECT_EQ(ClockNowNs(), 9000);
  IdleReset();
  UseRealClock();
}

}  // namespace
