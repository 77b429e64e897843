/*
 * Checks that reporting a missing file sends the caller a form feed, the name cut to 79 characters
 * and a request for a key, and that only a key typed after the message ends the wait.
 */
#include "door/shell/missing_file.h"

#include <gtest/gtest.h>

#include <string>

#include "door/mtask/multitasker.h"
#include "door/term/output.h"
#include "platform/host/clock.h"
#include "tests/support/comm_double.h"
#include "tests/support/door_env.h"

namespace {

TEST(MissingFile, TheCallerIsToldTheFirst79CharactersAndAKeyIsAwaited) {
  ResetDoorEnvironment();
  FossilDouble fossil;
  OpenRemoteSession(fossil);
  TheTerminal.RemoteMode = TerminalMode::Ascii;
  StartTimer();
  fossil.Script("z");  // typed before the message: flushed
  FakeScheduleAt(AtTick(5), [&] { fossil.Script("k"); });
  const std::string name = std::string(79, 'n') + std::string(21, 'x');
  ReportMissingFile(name);
  EXPECT_EQ(fossil.TakeSent(), "\x0cUnable to find the file : " + std::string(79, 'n') +
                                   "\r\nPlease notify SysOp.  Press almost any key to continue.");
  EXPECT_TRUE(fossil.Incoming.empty());
  EXPECT_GE(TheMultitasker.TickCount, 5);
  // The double is local to this test, so the global pointer must not outlive it.
  TheFossil = nullptr;
}

}  // namespace
