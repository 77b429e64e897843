// The sysop's trace of a session: what crossed the caller's line, the keys of
// both sides, the sysop's keys acted on and why the door ended.
#include "platform/host/trace.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "door/comm/comm.h"
#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "platform/console/keyboard.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/line/channel.h"
#include "tests/support/comm_double.h"
#include "tests/support/door_env.h"
#include "tests/support/held_signal.h"
#include "tests/support/program_end.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trace_lines.h"

namespace {

constexpr int64_t Second = 1'000'000'000;

// The bytes are captured by value because the event runs long after this call has returned.
// ClockNowNs() is read inside the event, so the keys are stamped with the time they arrive, not
// the time they were scheduled.
void SysopTypesAt(int64_t atNs, std::string bytes) {
  FakeScheduleAt(atNs, [bytes] { KeyboardFeed(TheKeyboard, bytes, ClockNowNs()); });
}

// The events after the two opening lines.
std::vector<std::string> EventsOf(const std::string& path) {
  // The trace is flushed first, so the file read back holds everything recorded so far.
  TraceFlush();
  std::vector<std::string> events = TraceEvents(ReadTraceLines(path));
  // The min keeps the erase inside the vector when a trace has fewer than two events; the result
  // is then empty, and the caller's comparison fails instead of the erase running past the end.
  events.erase(events.begin(), events.begin() + std::min<std::size_t>(2, events.size()));
  return events;
}

// A caller on a socket handed over as BKICOM1=fd:N, the host's FOSSIL driver
// in charge of it, and the trace on.
class TracedSession : public ::testing::Test {
 protected:
  // The order matters: the socket pair must exist before its descriptor can be named in BKICOM1,
  // and the trace is opened before OpenComm so that the opening of the line is itself recorded.
  void SetUp() override {
    ResetDoorEnvironment();
    TheClock.FakeLocal = LocalDateTime{1993, 1, 2, 6, 21, 30, 0, 0};
    StartTimer();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    setenv("BKICOM1", ("fd:" + std::to_string(fds[0])).c_str(), 1);
    TheFossil = &HostChannelFossil();
    TheDoor.LocalOnly = false;
    path = dir / "node1.trace";
    ASSERT_TRUE(TraceOpen(path, "derrikon /D/bbs/node1"));
    OpenComm();
  }
  void TearDown() override {
    TraceReset();
    ResetCommState();
    TheFossil = nullptr;
    unsetenv("BKICOM1");
    close(fds[0]);
    close(fds[1]);
  }
  ScratchDir dir;
  std::string path;
  // fds[0] is the door's end and fds[1] the caller's. They start at -1 because TearDown also runs
  // after a failed SetUp, and closing -1 does nothing but return an error.
  int fds[2] = {-1, -1};
};

TEST_F(TracedSession, AShortSessionEndedByTheSysop) {
  const std::string fd = std::to_string(fds[0]);
  TheDoor.TimeLimitKnown = true;
  // The 55 odd ticks are those that pass before the sysop's keys arrive at tick 55, so F8 finds
  // ten whole minutes and makes them eleven.
  TheDoor.TimeLeftTicks = 10 * TicksPerMinute + 55;
  const int64_t start = ClockNowNs();
  // Four bytes, y and the three of a cursor-up sequence, arrive together 1.5 seconds in, well
  // before the sysop's keys.
  FakeScheduleAt(start + 3 * Second / 2, [this] { ASSERT_EQ(write(fds[1], "y\x1b[A", 4), 4); });
  // F2, F8 and F9 in one read, as a sysop quick on the keys sends them.
  SysopTypesAt(AtTick(55), "\x1bOQ\x1b[19~\x1b[20~");

  DoorWrite("Move?", true);
  std::string keys;
  // One read for each byte: the caller's escape sequence comes through as three separate keys,
  // unlike the sysop's, which are decoded to F2, F8 and F9.
  for (int i = 0; i < 4; ++i) keys += static_cast<char>(DoorReadKey());
  EXPECT_EQ(keys, "y\x1b[A");
  // The caller has nothing more to send, so this read waits until the sysop's keys come in and F9
  // ends the door from inside it.
  EXPECT_EQ(EndCode([] { DoorReadKey(); }), 0);

  // These lines keep their stamps and the two opening lines, so lines[5] below is events[3], the
  // arrival of the caller's bytes.
  const std::vector<TraceLine> lines = ReadTraceLines(path);
  std::vector<std::string> events = EventsOf(path);
  // Fatal on a wrong count, since the lines below index events[16] directly.
  ASSERT_EQ(events.size(), 20u) << ::testing::PrintToString(events);
  // The line noise F9 sends before the hang-up is random: a chunk ending in the bell.
  EXPECT_EQ(events[16].substr(0, 3), "tx ");
  EXPECT_TRUE(events[16].ends_with("\\x07")) << events[16];
  // A fixed text takes the place of the random noise so that the whole list can be compared at
  // once.
  events[16] = "tx (line noise)";
  // All three sysop keys are logged before the first is acted on, because they came in one read.
  // The reason for the end stands before the hang-up it causes and is repeated with the exit code
  // once the line is closed.
  const std::vector<std::string> expected = {
      "line opened: fd " + fd + " (socket)",
      "line COM1: FOSSIL driver, Linux descriptor " + fd,
      "tx Move?\\r\\n",
      "rx y\\x1b[A",
      "key caller y",
      "key caller \\x1b",
      "key caller [",
      "key caller A",
      "key sysop F2",
      "key sysop F8",
      "key sysop F9",
      "sysop F2: status page 0",
      "sysop F8: a minute more, 11 minutes left",
      "sysop F9: hang up",
      "end the sysop hung up (F9)",
      "line hang-up",
      "tx (line noise)",
      "line down: shut down by the door",
      "line closed",
      "exit code 0: the sysop hung up (F9)",
  };
  EXPECT_EQ(events, expected);
  // The bytes arrived 1.5 seconds after the trace began.
  EXPECT_NE(lines[5].Stamp.find("1993-01-02 21:30:00.00     1.500s ["), std::string::npos)
      << lines[5].Stamp;
}

// SIGHUP held off until the door waits, as InstallSignalHandlers arranges.
void HangUpSignal() {
  DeliverHeldSignal(SIGHUP);
}

// Arrange sets up or schedules what will go wrong, Action is the door call that runs into it, and
// Tail is every event after the opening lines, not just the last few.
TEST(TracedEnd, EveryWayOutGivesItsReason) {
  struct Case {
    const char* What;
    std::function<void(FossilDouble&, int64_t start)> Arrange;
    std::function<void()> Action;
    std::vector<std::string> Tail;
  };
  const auto readKey = [] { DoorReadKey(); };
  // The reason given first is the one that stays: after the hang-up signal the carrier is lost
  // too, yet the exit line still names the signal.
  const Case cases[] = {
      {"the caller hangs up",
       [](FossilDouble& f, int64_t start) {
         FakeScheduleAt(start + Second, [&f] { f.Carrier = false; });
       },
       readKey,
       {"line carrier lost", "end carrier dropped", "exit code 0: carrier dropped"}},
      {"three minutes without a key",
       [](FossilDouble&, int64_t) {},
       readKey,
       {"end time-out: no input for 2 minutes", "exit code 0: time-out: no input for 2 minutes"}},
      {"the sysop's F10",
       [](FossilDouble&, int64_t start) { SysopTypesAt(start + Second, "\x1b[21~"); },
       readKey,
       {"key sysop F10", "sysop F10: end the door", "end the sysop ended the door (F10)",
        "exit code 0: the sysop ended the door (F10)"}},
      {"the sysop's terminal goes",
       [](FossilDouble&, int64_t start) {
         FakeScheduleAt(start + Second, [] { TheKeyboard.InputEnded = true; });
       },
       readKey,
       {"end the sysop's terminal is gone", "exit code 0: the sysop's terminal is gone"}},
      {"a line that takes nothing",
       [](FossilDouble& f, int64_t) { f.RefuseTransmits = 1'000'000; },
       [] { DoorWrite("x", false); },
       {"end the caller's line took no byte for a minute",
        "exit code 0: the caller's line took no byte for a minute"}},
      {"a hang-up signal",
       [](FossilDouble&, int64_t) {},
       HangUpSignal,
       {"end signal 1 (SIGHUP)", "line carrier lost", "exit code 0: signal 1 (SIGHUP)"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string path = dir / "node1.trace";
    ResetDoorEnvironment();
    // The double lives for one pass of the loop only, which is why TheFossil is cleared at the end
    // of the pass.
    FossilDouble fossil;
    OpenRemoteSession(fossil);
    StartTimer();
    // Opened after the session, unlike in the fixture above, so no tail has to list the opening of
    // the line.
    ASSERT_TRUE(TraceOpen(path, "derrikon"));
    c.Arrange(fossil, ClockNowNs());
    EXPECT_EQ(EndCode(c.Action), 0) << c.What;
    EXPECT_EQ(EventsOf(path), c.Tail) << c.What;
    TraceReset();
    TheFossil = nullptr;
  }
}

}  // namespace
