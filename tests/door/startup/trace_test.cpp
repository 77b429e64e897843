// A start-up error in the sysop's trace: the error, then the end with 255.
#include "platform/host/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/startup/fatal_error.h"
#include "door/state/door_state.h"
#include "platform/host/host_exit.h"
#include "tests/support/door_env.h"
#include "tests/support/program_end.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trace_lines.h"

namespace {

TEST(TracedStartup, AFatalErrorIsTracedWithItsMessageAndTheExitCode) {
  ResetDoorEnvironment();
  ScratchDir dir;
  SetConfigName(ErrorLogPathSlot, dir / "DERERR.LOG");
  const std::string path = dir / "node1.trace";
  ASSERT_TRUE(TraceOpen(path, "derrikon /D/bbs/node1"));
  EXPECT_EQ(EndCode([] { FatalError(4, "/bbs/node1/DOOR.SYS"); }), 255);
  TraceFlush();
  const std::vector<TraceLine> lines = ReadTraceLines(path);
  const std::vector<std::string> events = TraceEvents(lines);
  const std::vector<std::string> expected = {
      "fatal ERROR 4: Unable to find /bbs/node1/DOOR.SYS.  Check implementation or notify Sysop.",
      "end start-up error 4",
      "exit code 255: start-up error 4",
  };
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(events.begin() + 2, events.end()), expected);
  // The end comes after the five seconds the report stays on the screen.
  EXPECT_NE(lines[4].Stamp.find("     5.000s ["), std::string::npos) << lines[4].Stamp;
  TraceReset();
}

}  // namespace
