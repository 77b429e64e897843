#include "door/term/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/comm/comm.h"
#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "door/term/output.h"
#include "platform/console/keyboard.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/text/console.h"
#include "tests/support/comm_double.h"
#include "tests/support/door_env.h"
#include "tests/support/program_end.h"

namespace {

void TypeAt(int64_t atNs, std::string bytes) {
  FakeScheduleAt(atNs, [bytes] { KeyboardFeed(TheKeyboard, bytes, ClockNowNs()); });
}

std::string ConsoleText() {
  std::string text;
  for (int row = 1; row <= ConsoleRows; ++row) text += ConsoleRowText(TheConsole, row) + "\n";
  return text;
}

// A caller on the line through the FOSSIL double, with the timer running.
struct RemoteWatch : CallerOnLine {
  int EndCode() {
    return ::EndCode([] { DoorReadKey(); });  // the helper this member hides
  }
};

TEST_F(RemoteWatch, KeyJustBeforeOneMinuteGetsNoBell) {
  CallerTypesAt(AtTick(1091), "x");
  EXPECT_EQ(DoorReadKey(), 'x');
  EXPECT_EQ(fossil.TakeSent(), "");
  EXPECT_EQ(TheMultitasker.InactivityTicks, 0);
}

TEST_F(RemoteWatch, OneMinuteOfSilenceRingsOneBell) {
  CallerTypesAt(AtTick(1092) + 1, "y");
  EXPECT_EQ(DoorReadKey(), 'y');
  EXPECT_EQ(fossil.TakeSent(), "\a");

  // Every key starts the minute again: 1091 ticks after the last one, no bell.
  CallerTypesAt(AtTick(1092 + 1091), "z");
  EXPECT_EQ(DoorReadKey(), 'z');
  EXPECT_EQ(fossil.TakeSent(), "");
}

TEST_F(RemoteWatch, TimesOutTwoMinutesAfterTheBell) {
  EXPECT_EQ(EndCode(), 0);
  // The bell at tick 1092 restarts the count at 1; 2184 is reached 2183 ticks later.
  EXPECT_EQ(TheMultitasker.TickCount, 1092 + 2183);
  EXPECT_EQ(fossil.TakeSent(), "\a\a\r\n");
  const std::string screen = ConsoleText();
  EXPECT_NE(screen.find("Program timeout.  No input for 2 minutes."), std::string::npos) << screen;
  EXPECT_NE(screen.find("Returning control to BBS."), std::string::npos) << screen;
}

// Nothing happens between the thresholds: the wait sleeps from the key
// request to the bell, and from the bell to the time-out, in one release each.
TEST_F(RemoteWatch, TheWaitSleepsFromOneThresholdToTheNext) {
  EXPECT_EQ(EndCode(), 0);
  EXPECT_EQ(TheMultitasker.MultitaskerCalls, 2u);
  EXPECT_EQ(TheMultitasker.TickCount, 1092 + 2183);
}

TEST_F(RemoteWatch, KeyAfterTheBellButBeforeTheTimeOutIsRead) {
  CallerTypesAt(AtTick(1092 + 2182), "k");
  EXPECT_EQ(DoorReadKey(), 'k');
  EXPECT_EQ(fossil.TakeSent(), "\a");
}

std::vector<int> hookOrder;
void FirstHook() {
  hookOrder.push_back(1);
}
void SecondHook() {
  hookOrder.push_back(2);
}
void ThirdHook() {
  hookOrder.push_back(3);
}

TEST_F(RemoteWatch, CarrierLostEndsTheProgramAtOnceAndRunsEveryHook) {
  hookOrder.clear();
  AddExitHook(FirstHook);
  AddExitHook(SecondHook);
  AddExitHook(ThirdHook);
  FakeScheduleAt(AtTick(1500), [this] { fossil.Carrier = false; });
  EXPECT_EQ(EndCode(), 0);
  EXPECT_EQ(TheMultitasker.TickCount, 1500);
  EXPECT_EQ(fossil.TakeSent(), "\a");  // the bell of the first minute, nothing at the end
  EXPECT_TRUE(TheDoor.CarrierLost);
  const std::string screen = ConsoleText();
  EXPECT_NE(screen.find("Program timeout.  Carrier Dropped."), std::string::npos) << screen;
  EXPECT_EQ(hookOrder, (std::vector<int>{3, 2, 1}));
  EXPECT_FALSE(ExitHookInstalled(TimerExit));
}

TEST_F(RemoteWatch, CallerByteWinsOverAKeyOnTheConsole) {
  TypeAt(AtTick(10), "k");
  CallerTypesAt(AtTick(10), "c");
  EXPECT_EQ(DoorReadKey(), 'c');
  EXPECT_EQ(DoorReadKey(), 'k');
}

TEST_F(RemoteWatch, CallerBytesArriveUntranslated) {
  fossil.Script(std::string("\x7f\x1b[A\0", 5));
  std::string got;
  for (int i = 0; i < 5; ++i) got.push_back(static_cast<char>(DoorReadKey()));
  EXPECT_EQ(got, std::string("\x7f\x1b[A\0", 5));
}

struct LocalPlay : ::testing::Test {
  void SetUp() override {
    ResetDoorEnvironment();
    StartTimer();
  }
};

TEST_F(LocalPlay, WaitsForTheKeyboardWithoutAnyTimeOut) {
  TypeAt(AtTick(20000), "q");
  EXPECT_EQ(DoorReadKey(), 'q');
  EXPECT_EQ(TheMultitasker.TickCount, 20000);
}

// A lone ESC is a key once its deadline has passed, however long the wait
// for a key could otherwise sleep.
TEST_F(LocalPlay, ALoneEscapeIsReadAtItsDeadline) {
  TypeAt(AtTick(3), "\x1b");
  EXPECT_EQ(DoorReadKey(), 0x1B);
  EXPECT_EQ(ClockNowNs(), AtTick(3) + TheKeyboard.EscTimeoutNs);
}

TEST_F(LocalPlay, ExtendedKeyIsZeroThenItsScanCode) {
  TypeAt(AtTick(1), "\x1b[A");
  EXPECT_EQ(DoorReadKey(), 0);
  EXPECT_EQ(DoorReadKey(), ScanUp);
}

TEST_F(LocalPlay, SysopKeysNeverReachTheDoor) {
  TypeAt(AtTick(1), "\x1bOQ\x1b[18~\x1b[19~a");  // F2, F7, F8, then a
  EXPECT_EQ(DoorReadKey(), 'a');
}

TEST_F(LocalPlay, KeyPressedNeverLooksAtTheCallerSide) {
  TheComm.RxCount = 1;  // a byte in the ring that local play must not see
  EXPECT_FALSE(DoorKeyPressed());
  KeyboardFeed(TheKeyboard, "a", ClockNowNs());
  EXPECT_TRUE(DoorKeyPressed());
}

TEST_F(LocalPlay, TerminalGoneEndsTheDoorAsADroppedCarrier) {
  FakeScheduleAt(AtTick(5), [] { TheKeyboard.InputEnded = true; });
  EXPECT_EQ(EndCode([] { DoorReadKey(); }), 0) << "the door waited on";
  EXPECT_NE(ConsoleText().find("Carrier Dropped."), std::string::npos);
}

// Keys that ended before the wait (a terminal the door may not read from) end
// the door at once: nothing would wake a wait for them.
TEST_F(LocalPlay, KeysThatEndedBeforeTheWaitEndTheDoorWithoutWaiting) {
  TheKeyboard.InputEnded = true;
  const int64_t before = ClockNowNs();
  EXPECT_EQ(EndCode([] { DoorReadKey(); }), 0) << "the door waited on";
  EXPECT_EQ(ClockNowNs(), before);
}

// DoorReadLine: keys in, the line and the echo to the caller out.
struct LineCase {
  const char* name;
  std::string callerKeys;
  std::string line;
  std::string echo;
};

TEST(DoorReadLine, EditsAndEchoes) {
  const LineCase cases[] = {
      {"plain", "abc\r", "abc", "abc\r\n"},
      {"backspace", "ab\bc\r", "ac", "ab\b \bc\r\n"},
      {"backspace on empty does nothing", "\b\bx\r", "x", "x\r\n"},
      {"delete, escape and controls ignored", "a\x7f\x1b\x01\tb\r", "ab", "ab\r\n"},
      {"8-bit bytes ignored", "a\xb0\xffz\r", "az", "az\r\n"},
      {"empty line", "\r", "", "\r\n"},
  };
  for (const LineCase& c : cases) {
    ResetDoorEnvironment();
    FossilDouble fossil;
    OpenRemoteSession(fossil);
    StartTimer();
    fossil.Script(c.callerKeys);
    std::string line = "old";
    DoorReadLine(line);
    EXPECT_EQ(line, c.line) << c.name;
    EXPECT_EQ(fossil.TakeSent(), c.echo) << c.name;
    TheFossil = nullptr;
  }
}

TEST(DoorReadLine, KeepsTwoHundredFiftyFiveCharactersButEchoesEveryOne) {
  ResetDoorEnvironment();
  FossilDouble fossil;
  OpenRemoteSession(fossil);
  StartTimer();
  fossil.Script(std::string(300, 'x') + "\r");
  std::string line;
  DoorReadLine(line);
  EXPECT_EQ(line, std::string(255, 'x'));
  EXPECT_EQ(fossil.TakeSent(), std::string(300, 'x') + "\r\n");
  TheFossil = nullptr;
}

TEST(DoorReadLine, ArrowKeyOnTheConsoleIsStoredAsItsScanLetter) {
  ResetDoorEnvironment();
  StartTimer();
  TypeAt(AtTick(1), "1\x1b[A\x1bOQ2\r");  // 1, Up, F2, 2, Enter
  std::string line;
  DoorReadLine(line);
  EXPECT_EQ(line, "1H2");
}

TEST(FlushInput, DropsWaitingKeysOnBothSides) {
  ResetDoorEnvironment();
  FossilDouble fossil;
  OpenRemoteSession(fossil);
  StartTimer();
  fossil.Script("abc");
  KeyboardFeed(TheKeyboard, "xyz", ClockNowNs());
  const int purgesBefore = fossil.PurgeCalls;
  FlushInput();
  EXPECT_FALSE(ConsoleKeyWaiting(TheKeyboard));
  EXPECT_EQ(fossil.PurgeCalls, purgesBefore + 1);
  TheFossil = nullptr;
}

}  // namespace

namespace {

// A key the sysop typed ahead must not make the waits of a stalled send return
// at once: they would spin instead of letting the clock reach the time-out.
TEST_F(RemoteWatch, StalledSendWithAKeyTypedAheadStillWaitsForTheClock) {
  KeyboardFeed(TheKeyboard, "a", ClockNowNs());
  fossil.RefuseTransmits = 1'000'000;
  EXPECT_EQ(::EndCode([] { CommSendByte('x'); }), 0) << "the stalled send returned";
  EXPECT_EQ(TheMultitasker.TickCount, 1092);  // the count starts at 1 with the byte
  EXPECT_TRUE(ConsoleKeyWaiting(TheKeyboard));
}

}  // namespace
