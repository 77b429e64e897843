// Random command lines and drop-file bytes from a seeded generator, for a
// bounded number of rounds: start-up either completes with a sane door state
// or ends through a fatal error with its log entry; it never crashes, hangs or
// reads outside what it was given (the sanitizer build checks the last).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "door/startup/drop_files.h"
#include "door/startup/startup.h"
#include "door/state/door_state.h"
#include "platform/host/host_exit.h"
#include "platform/line/fossil.h"
#include "tests/support/comm_double.h"
#include "tests/support/door_env.h"
#include "tests/support/drop_file_layouts.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/startup_run.h"

namespace {

// Picks how DropFile builds a file: TextLines are made up line by line, the others come from
// layout helpers that take a few field values.
enum class FuzzLayout { TextLines, PcBoardByOffsets, OldPcBoard, LastUser };

struct Format {
  const char* Letters;  // directive and what may follow the letter
  // The name the test writes the file under before start-up runs.
  const char* OnDisk;
  FuzzLayout Kind;
  int Lines;  // TextLines only
};

constexpr FuzzLayout TextFile = FuzzLayout::TextLines;

const std::vector<Format> Formats = {
    {"/S", "DOOR.SYS", TextFile, 52},
    {"/D", "door.sys", TextFile, 10},
    {"/G", "CALLINFO.BBS", TextFile, 31},
    {"/W", "CALLINFO.BBS", TextFile, 31},
    {"/4", "CHAIN.TXT", TextFile, 22},
    {"/5", "CURRUSER.BBS", TextFile, 14},
    {"/6", "SFDOORS.DAT", TextFile, 10},
    {"/F", "USERINFO.TXT", TextFile, 6},
    {"/H", "INFO.TXT", TextFile, 8},
    {"/M", "NUMBER.TXT", TextFile, 6},
    {"/2", "JUMPER.DAT", TextFile, 12},
    {"/27", "JUMPER7.DAT", TextFile, 12},
    {"/R", "DOORINFO.DEF", TextFile, 13},
    {"/R2", "DORINFO2.DEF", TextFile, 13},
    {"/0", "GTUSER.BBS", TextFile, 1},
    {"/P", "PCBOARD.SYS", FuzzLayout::PcBoardByOffsets, 0},
    {"/1", "PCBOARD.SYS", FuzzLayout::OldPcBoard, 0},
    {"/7", "AUNTIE.SYS", FuzzLayout::OldPcBoard, 0},
    {"/O", "LASTUSER.DAT", FuzzLayout::LastUser, 0},
    {"/OfE", "LASTUSFE.DAT", FuzzLayout::LastUser, 0},
};

// Source of all random input. The values come from one generator in call order, so a seed repeats
// a run, but one more or one fewer Pick changes everything after it.
class Fuzzer {
 public:
  explicit Fuzzer(uint32_t seed) : rng_(seed) {}

  // Gives 0 to n - 1. n must be at least 1, since the distribution needs a range that is not
  // empty.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Joins zero to three pieces, so a field may be empty, plausible or nonsense: "-1" and "60" make
  // "-160".
  std::string Field() {
    // Mixes usable values with edges: 32767 is the largest 16-bit signed number, 70000 is past it
    // and 1e-400 is too small for a double. The zero byte is built with a count because the
    // literal "\0" would give an empty string.
    static const std::vector<std::string> pieces = {"0",
                                                    "1",
                                                    "2",
                                                    "4",
                                                    "5",
                                                    "9",
                                                    "24",
                                                    "25",
                                                    "60",
                                                    "-1",
                                                    "32767",
                                                    "70000",
                                                    "5400.5",
                                                    "1E30",
                                                    "1e-400",
                                                    "$FF",
                                                    "COM0:",
                                                    "COM2:",
                                                    "COM9",
                                                    "LOCAL",
                                                    ";",
                                                    " ",
                                                    "  ",
                                                    "_",
                                                    "x",
                                                    "Anne Miller",
                                                    std::string(300, 'W'),
                                                    std::string(1, '\0'),
                                                    "\t",
                                                    "\x1a",
                                                    "\xff"};
    std::string text;
    for (int i = Pick(4); i > 0; --i)
      text += pieces[static_cast<std::size_t>(Pick(static_cast<int>(pieces.size())))];
    return text;
  }

  std::string Bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(Pick(256));
    return bytes;
  }

  // A drop file of the format: a valid one with random damage, or noise.
  std::string DropFile(const Format& f) {
    std::string bytes;
    switch (f.Kind) {
      case FuzzLayout::TextLines: {
        std::vector<std::string> lines(static_cast<std::size_t>(f.Lines));
        // About a third of the lines are left empty outright; others may still come out empty from
        // Field.
        for (auto& line : lines) line = Pick(3) == 0 ? "" : Field();
        const char* end = Pick(2) ? "\r\n" : "\n";
        for (const auto& line : lines) bytes += line + end;
        break;
      }
      case FuzzLayout::PcBoardByOffsets:
        // Shifts 0..65535 to -32768..32767, the whole range of the 16-bit field.
        bytes = PcBoardSys(Field(), static_cast<int16_t>(Pick(65536) - 32768),
                           static_cast<uint8_t>(Pick(256)));
        break;
      case FuzzLayout::OldPcBoard:
        // Half the time an ordinary 0 to 99999, otherwise a number far beyond what a 64-bit
        // integer can hold.
        bytes = OldPcBoardSys(Field(), Pick(2) ? Pick(100000) : 1e35, static_cast<char>(Pick(256)));
        break;
      case FuzzLayout::LastUser:
        bytes = LastUserDat(Field(), Field(), static_cast<uint8_t>(Pick(256)),
                            static_cast<uint8_t>(Pick(2)), static_cast<uint8_t>(Pick(256)),
                            static_cast<int16_t>(Pick(65536) - 32768));
        break;
    }
    // One file in five becomes pure noise, one is cut short and one gets up to 19 bytes
    // overwritten. The remaining two in five stay as built, so rounds can get past the reader.
    switch (Pick(5)) {
      case 0:
        bytes = Bytes(static_cast<std::size_t>(Pick(1200)));
        break;
      case 1:
        // The + 1 lets the full length come up and keeps Pick from being called with 0 on an empty
        // file.
        bytes.resize(static_cast<std::size_t>(Pick(static_cast<int>(bytes.size()) + 1)));
        break;
      case 2:
        // The test for empty matters after an empty build too, as Pick(0) is not allowed.
        for (int i = Pick(20); i > 0 && !bytes.empty(); --i)
          bytes[static_cast<std::size_t>(Pick(static_cast<int>(bytes.size())))] =
              static_cast<char>(Pick(256));
        break;
      default:
        break;
    }
    return bytes;
  }

  std::string Option(const std::string& dir) {
    static const std::string letters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdxyz/";
    // Built on the first call and kept, including that call's dir. This fits as long as every
    // round passes the same directory.
    static const std::vector<std::string> tails = {
        "",    ":",          "1",       ":2",      ":9",
        ":21", ":$A",        ":-5",     ":300",    ":99999999999999999999",
        ":x",  ":4:03F8",    ":B:02F8", ":4:3F8",  ":4:03G8",
        ":G",  "John_Smith", ":" + dir, dir + "/", ":C:\\none\\",
        "*",   "?"};
    std::string option = "/";
    // Letter and tail are drawn separately, so most pairs do not belong together, while some, such
    // as "/A:-5", reach the value checks of a directive.
    option += letters[static_cast<std::size_t>(Pick(static_cast<int>(letters.size())))];
    option += tails[static_cast<std::size_t>(Pick(static_cast<int>(tails.size())))];
    return option;
  }

  std::vector<std::string> CommandLine(const std::string& dir, const Format& format) {
    std::vector<std::string> arguments;
    // Zero to four arguments, so the empty command line is tried as well.
    for (int i = Pick(5); i > 0; --i) {
      switch (Pick(6)) {
        case 0:
          // Points the round's directive at the directory holding its drop file. It has one chance
          // in six per argument, so in many rounds that file is not asked for.
          arguments.push_back(format.Letters + dir);
          break;
        case 1:
          arguments.push_back(Pick(2) ? "F-@" : "A+");
          break;
        case 2:
          arguments.push_back(Bytes(static_cast<std::size_t>(Pick(6))));
          break;
        default:
          arguments.push_back(Option(dir));
          break;
      }
    }
    return arguments;
  }

 private:
  std::mt19937 rng_;
};

// Rules that must hold after any start-up that completes, whatever the input was.
void ExpectSaneState() {
  EXPECT_LE(TheDoor.CallerName.size(), 39u);
  EXPECT_LE(TheDoor.CallerDetail.size(), 39u);
  EXPECT_LE(TheDoor.HallOfFamePath.size(), 79u);
  EXPECT_LE(TheDoor.DropFilePath.size(), 79u);
  // A known limit and the ticks left must agree; with no limit known the caller has a whole day.
  if (TheDoor.TimeLimitKnown) {
    EXPECT_GE(TheDoor.TimeLimitMinutes, 0);
    EXPECT_LE(TheDoor.TimeLimitMinutes, 90);
    EXPECT_EQ(TheDoor.TimeLeftTicks, TheDoor.TimeLimitMinutes * TicksPerMinute);
  } else {
    EXPECT_EQ(TheDoor.TimeLeftTicks, WholeDayTicks);
  }
  EXPECT_LE(TheDoor.ComIrq, 15);
  EXPECT_GE(TheDoor.HallOfFameLimit, 1);
  EXPECT_LE(TheDoor.HallOfFameLimit, 20);
  // The minimum applies only while playing again is allowed; otherwise the minutes are not looked
  // at.
  if (TheDoor.PlayAgainAllowed) {
    EXPECT_GE(TheDoor.PlayAgainMinutes, 5);
  }
  EXPECT_EQ(TheDoor.LocalEcho, !TheDoor.LocalOnly);
  // Goes one way only: a request for local play forces it, but LocalOnly may be set without a
  // request.
  if (TheDoor.LocalRequested) {
    EXPECT_TRUE(TheDoor.LocalOnly);
  }
}

TEST(StartupFuzz, RandomCommandLinesAndDropFiles) {
  ScratchDir dir;
  const std::string log = dir / "DERERR.LOG";
  CallerLineStandIn line;
  FossilDouble fossil;
  // A fixed seed makes a failing round come back on the next run. Another standard library may
  // draw other numbers from it, as the distribution's method is not fixed by the language.
  Fuzzer fuzz(20240611);
  bool completed = false, ended = false;
  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE(round);
    ResetDoorEnvironment();
    // The driver is missing in about one round of eight.
    fossil.Present = fuzz.Pick(8) != 0;
    TheFossil = &fossil;
    const Format& format =
        Formats[static_cast<std::size_t>(fuzz.Pick(static_cast<int>(Formats.size())))];
    // Nothing in the loop removes the files of earlier rounds, so a directive for another format
    // may find one of those.
    WriteFileBytes(dir / format.OnDisk, fuzz.DropFile(format));
    // Emptied each round, so that an entry found in it belongs to this round.
    WriteFileBytes(log, "");
    AddExitHook(DoorExitHandler);
    const StartupOutcome outcome = RunCommandLine(fuzz.CommandLine(dir.Path, format), log);
    if (outcome.Ended) {
      ended = true;
      EXPECT_EQ(outcome.ExitCode, 255);
      EXPECT_NE(outcome.Error, 0);
      EXPECT_FALSE(outcome.Message.empty());
    } else {
      completed = true;
      ExpectSaneState();
      // The end of the program, with the caller gone or not.
      TheDoor.CarrierLost = fuzz.Pick(2) != 0;
      // In the tests HostExit throws ProgramExit instead of ending the process, which lets the
      // loop go on.
      EXPECT_THROW(HostExit(0), ProgramExit);
    }
    // Stops at the first bad round; the trace above names its number.
    if (::testing::Test::HasFailure()) break;
  }
  // The global points at a local object, so it must be cleared before that object goes out of
  // scope.
  TheFossil = nullptr;
  // The rounds reach both ends of start-up, not only its first error.
  EXPECT_TRUE(completed);
  EXPECT_TRUE(ended);
}

}  // namespace
