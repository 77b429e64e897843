/*
 * Writes BBS drop files into scratch directories, runs the door's start-up with a directive that
 * points at them, and compares the global door state with the caller name, time limit, screen rows
 * and port the file's fields should give. A table drives the ordinary formats; further tests cover
 * paths, damaged or oversized fields, precedence over the command line, the connection handle of
 * DOOR32.SYS, and the blanking of PCBOARD.SYS at exit. The runs share process-wide globals and
 * environment variables, so state is reset before a new run, and the fossil double is installed
 * after that reset where one is used. Expected minutes are lower than the file's: 60 gives 58, and
 * large values stop at 90.
 */
#include "door/startup/drop_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door/comm/comm.h"
#include "door/startup/startup.h"
#include "door/state/door_state.h"
#include "platform/host/host_exit.h"
#include "platform/line/channel.h"
#include "platform/line/fossil.h"
#include "tests/support/comm_double.h"
#include "tests/support/door_env.h"
#include "tests/support/drop_file_layouts.h"
#include "tests/support/program_end.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/startup_run.h"

namespace {

// The ending goes after the last line too, so a file built here finishes with a line end. Bytes
// are built in memory because the format table holds text and binary layouts side by side. No
// lines give an empty string, not a lone line end.
std::string Joined(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

// One drop file and the door state expected after reading it. Label becomes part of the generated
// test name, so it has to be unique and made of letters, digits or underscores.
struct FormatCase {
  std::string Label;
  std::string Directive;  // the directory follows it
  std::string OnDisk;     // the file's name as the BBS wrote it
  std::string Bytes;
  std::string Name;
  // Compared only when DetailKnown is set, so a format without such a field leaves it empty.
  std::string Detail;
  bool DetailKnown;
  // Minutes after the door's deduction and cap: 45 gives 43, 9 gives 8, and 120 or 200 gives 90.
  // Files that count in seconds are converted first, so 5400 seconds is 90 minutes and gives 88.
  int16_t Minutes;
  // Rows left for the game. A file's 25 gives 24 and 43 gives 42, while 24 and 23 stay as they
  // are, so the status row comes off only the taller screens in these cases.
  uint8_t Rows;
  bool Local;
  // Counted from zero: COM1 is 0 and COM4 is 3. A local caller keeps the starting value 0.
  uint16_t Port;
  // Follows the port in the PC manner: COM1 and COM3 use 4, COM2 and COM4 use 3. Local callers
  // keep 4.
  uint8_t Irq;
};

// Names on disk differ in letter case from row to row because the door must find the file however
// the BBS spelled it on a case-sensitive file system. A few rows also end their lines in a bare
// LF, which has to read the same as CR LF.
std::vector<FormatCase> FormatCases() {
  const std::string jumper =
      Joined(TextLines(12, {{3, "Springfield"}, {5, "Mary"}, {6, "Lou"}, {8, "30"}, {9, "2"}}));
  return {
      {"DoorSysStandard", "/S", "DOOR.SYS",
       Joined(TextLines(52, {{1, "COM2:"},
                             {2, "38400"},
                             {10, "Anne Miller"},
                             {11, "Boise, ID"},
                             {19, "45"},
                             {20, "GR"},
                             {21, "25"}})),
       "Anne Miller", "", false, 43, 24, false, 1, 3},
      {"DoorSysStandardLocalLfLines", "/s:", "door.sys",
       Joined(TextLines(52, {{1, "COM0:"}, {10, "Sysop Sam"}, {19, "120"}, {21, "23"}}), "\n"),
       "Sysop Sam", "", false, 90, 23, true, 0, 4},
      {"DoorSysShort", "/D", "Door.Sys",
       Joined(TextLines(10, {{1, "Bob Short"}, {2, "3"}, {4, "30"}})), "Bob Short", "", false, 28,
       24, false, 2, 4},
      {"CallInfoFirst", "/G", "CALLINFO.BBS",
       Joined(TextLines(31, {{1, "CAROL KING"}, {5, "60"}, {21, "COM1"}})), "CAROL KING", "", false,
       58, 24, false, 0, 4},
      {"CallInfoFirstLocal", "/G", "CALLINFO.BBS",
       Joined(TextLines(31, {{1, "SYSOP"}, {5, "60"}, {21, "LOCAL"}})), "SYSOP", "", false, 58, 24,
       true, 0, 4},
      {"CallInfoSecond", "/W", "CALLINFO.BBS",
       Joined(
           TextLines(31, {{1, "DAVE BROWN"}, {5, "75"}, {23, "43"}, {28, "REMOTE"}, {29, "COM4"}})),
       "DAVE BROWN", "", false, 73, 42, false, 3, 3},
      {"CallInfoSecondLocal", "/W", "callinfo.bbs",
       Joined(TextLines(31, {{1, "SYSOP"}, {5, "75"}, {23, "24"}, {28, "LOCAL"}, {29, "COM1"}})),
       "SYSOP", "", false, 73, 24, true, 0, 4},
      {"PcBoardByOffsets", "/P", "PCBOARD.SYS", PcBoardSys("JOHN DOE", 60, '2'), "JOHN DOE", "",
       false, 58, 24, false, 1, 3},
      {"PcBoardByOffsetsBinaryPort", "/P", "PCBOARD.SYS", PcBoardSys("JOHN DOE", 200, 4),
       "JOHN DOE", "", false, 90, 24, false, 3, 3},
      {"PcBoardByOffsetsLocal", "/P", "pcboard.sys", PcBoardSys("SYSOP", 9, 'L'), "SYSOP", "",
       false, 8, 24, true, 0, 4},
      {"PcBoardOldLayout", "/1", "PCBOARD.SYS", OldPcBoardSys("EVE ADAMS", 3600.0, 'R'),
       "EVE ADAMS", "", false, 58, 24, true, 0, 4},
      {"AuntieSys", "/7", "AUNTIE.SYS", OldPcBoardSys("FRANK", 5400.0, ' '), "FRANK", "", false, 88,
       24, true, 0, 4},
      {"LastUserDat", "/O", "LASTUSER.DAT",
       LastUserDat("Frank Family", "Frank Jones", 23, 1, 1, 120), "Frank Jones", "Frank Family",
       true, 90, 24, false, 1, 3},
      {"LastUsHexDigits", "/O0a", "LASTUS0A.DAT", LastUserDat("", "Gina", 20, 0, 0, 30), "Gina", "",
       false, 28, 22, true, 0, 4},
      {"GtUser", "/0", "GTUSER.BBS", Joined({"7 JOHN SMITH 555-1212 COM1 2400 25 45 X"}),
       "JOHN SMITH", "", false, 43, 24, false, 0, 4},
      {"GtUserLocalOneWordName", "/0", "gtuser.bbs", Joined({"1 SYSOP ; 0 LOCAL 0 0 60.5"}, "\n"),
       "SYSOP", "", false, 58, 24, true, 0, 4},
      {"Jumper", "/2", "JUMPER.DAT", jumper, "Mary Lou", "Springfield", true, 28, 24, false, 1, 3},
      {"JumperWithDigit", "/23", "JUMPER3.DAT", jumper, "Mary Lou", "Springfield", true, 28, 24,
       false, 1, 3},
      {"DoorInfo", "/R", "DOORINFO.DEF",
       Joined(TextLines(13, {{4, "COM2"}, {7, "FRED"}, {8, "FLINTSTONE"}, {12, "25"}})),
       "FRED FLINTSTONE", "", false, 23, 24, false, 1, 3},
      {"DorInfoWithDigit", "/R1", "DORINFO1.DEF",
       Joined(TextLines(13, {{4, "COM0"}, {7, "BARNEY"}, {8, "RUBBLE"}, {12, "200"}}), "\n"),
       "BARNEY RUBBLE", "", false, 90, 24, true, 0, 4},
      {"ChainTxt", "/4", "CHAIN.TXT",
       Joined(TextLines(22, {{1, "42"},
                             {2, "Wilma"},
                             {3, "Flint"},
                             {10, "25"},
                             {15, "1"},
                             {16, "5400"},
                             {21, "2"}})),
       "Wilma", "#42 Flint", true, 88, 24, false, 1, 3},
      {"CurrUser", "/5", "CURRUSER.BBS",
       Joined(TextLines(14, {{1, "Homer"}, {6, "1"}, {13, "20"}})), "Homer", "", false, 18, 24,
       false, 0, 4},
      {"SfDoors", "/6", "SFDOORS.DAT",
       Joined(TextLines(10, {{1, "99"}, {2, "Marge"}, {5, "1"}, {6, "4"}, {7, "40"}})), "Marge",
       "#99", true, 38, 24, false, 3, 3},
      {"UserInfo", "/F", "USERINFO.TXT", Joined(TextLines(6, {{1, "Bart"}, {4, "600"}, {5, "0"}})),
       "Bart", "", false, 8, 24, true, 0, 4},
      {"InfoTxt", "/H", "INFO.TXT",
       Joined(TextLines(8, {{1, "Lisa"}, {2, "LOCAL"}, {3, "1"}, {7, "15"}})), "Lisa", "", false,
       13, 24, true, 0, 4},
      {"NumberTxt", "/M", "NUMBER.TXT",
       Joined(TextLines(6, {{1, "Maggie"}, {4, "1200.9"}, {5, "3"}})), "Maggie", "", false, 18, 24,
       false, 2, 4},
  };
}

class DropFileFormat : public ::testing::TestWithParam<FormatCase> {
 protected:
  void SetUp() override {
    ResetDoorEnvironment();
    // Installed after the reset, so the start-up that follows has the double whatever the reset
    // did to the pointer.
    TheFossil = &fossil;
  }
  // The global must not keep pointing at the double, which is destroyed with the fixture right
  // after this.
  void TearDown() override { TheFossil = nullptr; }
  CallerLineStandIn line;
  FossilDouble fossil;
  ScratchDir dir;
};

// The directory follows the directive with no separator, and the name on disk is never passed to
// the door: it has to find the file from the directive alone.
TEST_P(DropFileFormat, FillsTheCallerTimeScreenAndLine) {
  const FormatCase& c = GetParam();
  WriteFileBytes(dir / c.OnDisk, c.Bytes);
  const StartupOutcome outcome = RunCommandLine({c.Directive + dir.Path}, dir / "DERERR.LOG");
  // Stops here on a failed start-up, because the state below would then be left over from the
  // reset and report a string of misleading mismatches.
  ASSERT_FALSE(outcome.Ended) << outcome.Error << " " << outcome.Message;
  EXPECT_TRUE(TheDoor.CallerNameKnown);
  EXPECT_EQ(TheDoor.CallerName, c.Name);
  EXPECT_EQ(TheDoor.CallerDetailKnown, c.DetailKnown);
  if (c.DetailKnown) {
    EXPECT_EQ(TheDoor.CallerDetail, c.Detail);
  }
  EXPECT_TRUE(TheDoor.TimeLimitKnown);
  EXPECT_EQ(TheDoor.TimeLimitMinutes, c.Minutes);
  // The countdown starts from the reduced and capped minutes, not from the number in the file.
  EXPECT_EQ(TheDoor.TimeLeftTicks, c.Minutes * TicksPerMinute);
  EXPECT_EQ(TheDoor.ScreenRows, c.Rows);
  EXPECT_EQ(TheDoor.LocalOnly, c.Local);
  // Echo is the opposite of a local game: it is on exactly when the caller is remote.
  EXPECT_EQ(TheDoor.LocalEcho, !c.Local);
  EXPECT_EQ(TheDoor.FossilPort, c.Port);
  EXPECT_EQ(TheDoor.ComIrq, c.Irq);
  EXPECT_TRUE(TheDoor.DropFileRead);
}

INSTANTIATE_TEST_SUITE_P(Formats, DropFileFormat, ::testing::ValuesIn(FormatCases()),
                         [](const auto& info) { return info.param.Label; });

// ---------------------------------------------------------------------------

class DropFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorEnvironment();
    TheFossil = &fossil;
  }
  void TearDown() override { TheFossil = nullptr; }
  // Leaves the state as it finds it, so a test that runs the door twice must reset in between or
  // the first run's name and port carry over. The error log goes to the scratch directory, away
  // from the working directory.
  StartupOutcome Run(const std::vector<std::string>& arguments) {
    return RunCommandLine(arguments, dir / "DERERR.LOG");
  }
  CallerLineStandIn line;
  FossilDouble fossil;
  ScratchDir dir;
};

// Covers the colon after the directive, a closing slash, a DOS drive letter, backslashes and a
// lower-case directive. For /R1 the digit belongs to the file name, so the directory starts only
// after it or after the colon behind it.
TEST_F(DropFile, DirectoryFormsOfTheCommandLineAllFindTheFile) {
  MakeDirectory(dir / "node1");
  WriteFileLines(dir / "node1/door.sys",
                 TextLines(52, {{1, "COM1:"}, {10, "Ann"}, {19, "60"}, {21, "24"}}));
  MakeDirectory(dir / "node2");
  WriteFileLines(dir / "node2/DORINFO1.DEF",
                 TextLines(13, {{4, "COM1"}, {7, "A"}, {8, "B"}, {12, "60"}}));
  // The same directory written the DOS way. With "C:" put in front it must still lead to the Linux
  // path, so the drive letter is dropped and the backslashes count as slashes.
  std::string backslashed = dir.Path;
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  const std::vector<std::vector<std::string>> lines = {
      {"/S" + dir.Path + "/node1"},         {"/S:" + dir.Path + "/node1/"},
      {"/SC:" + backslashed + "\\node1\\"}, {"/S:C:" + backslashed + "\\node1"},
      {"/R1" + dir.Path + "/node2"},        {"/r1:" + dir.Path + "/node2/"},
  };
  for (const auto& line : lines) {
    ResetDoorEnvironment();
    TheFossil = &fossil;
    const StartupOutcome outcome = Run(line);
    EXPECT_FALSE(outcome.Ended) << line[0] << ": " << outcome.Message;
    EXPECT_TRUE(TheDoor.CallerNameKnown) << line[0];
  }
}

// Two failures are kept apart: error 4 when the directory is there but the file is not, and error
// 9 when the directory itself is no good. Both end the program with exit code 255.
TEST_F(DropFile, MissingFileOrDirectoryEndsWithItsError) {
  struct Case {
    std::string Argument;
    int Error;
    std::string Message;
  };
  MakeDirectory(dir / "empty");
  // Messages show the directory with exactly one closing slash, whether or not the argument had
  // one, and the door's own spelling of the file name, as no name on disk was found to quote. The
  // last row checks that a wildcard is not expanded: "em*" would match the directory "empty", yet
  // it is refused as a path.
  const std::vector<Case> cases = {
      {"/S" + dir.Path + "/empty", 4,
       "Unable to find " + dir.Path + "/empty/Door.Sys.  Check implementation or notify Sysop."},
      {"/R3:" + dir.Path + "/empty/", 4,
       "Unable to find " + dir.Path +
           "/empty/DorInfo3.Def.  Check implementation or notify Sysop."},
      {"/S" + dir.Path + "/none", 9, dir.Path + "/none/ is not a valid path."},
      {"/P:" + dir.Path + "/none/", 9, dir.Path + "/none/ is not a valid path."},
      {"/T" + dir.Path + "/empty", 4,
       "Unable to find " + dir.Path + "/empty/DOOR32.SYS.  Check implementation or notify Sysop."},
      {"/t:" + dir.Path + "/none", 9, dir.Path + "/none/ is not a valid path."},
      {"/S" + dir.Path + "/em*", 9, dir.Path + "/em*/ is not a valid path."},
  };
  for (const Case& c : cases) {
    ResetDoorEnvironment();
    const StartupOutcome outcome = Run({c.Argument});
    EXPECT_TRUE(outcome.Ended) << c.Argument;
    EXPECT_EQ(outcome.ExitCode, 255) << c.Argument;
    EXPECT_EQ(outcome.Error, c.Error) << c.Argument;
    EXPECT_EQ(outcome.Message, c.Message) << c.Argument;
  }
}

// A field that has to be a number and is empty, not a number or cut off ends the start-up instead
// of falling back to a default. Unlike the message for a missing file, this one quotes the name as
// it stands on disk.
TEST_F(DropFile, DamagedFieldsEndWithErrorFive) {
  struct Case {
    std::string Label, Directive, OnDisk, Bytes;
  };
  const std::vector<Case> cases = {
      {"empty time line", "/S", "DOOR.SYS", Joined(TextLines(52, {{10, "Ann"}, {21, "24"}}))},
      {"letters for time", "/D", "DOOR.SYS", Joined(TextLines(4, {{1, "Ann"}, {4, "lots"}}))},
      {"time with text behind", "/D", "DOOR.SYS",
       Joined(TextLines(4, {{1, "Ann"}, {4, "60 min"}}))},
      {"letters for rows", "/S", "DOOR.SYS",
       Joined(TextLines(52, {{10, "Ann"}, {19, "60"}, {21, "many"}}))},
      {"file shorter than the time line", "/4", "CHAIN.TXT", Joined(TextLines(3, {{2, "Ann"}}))},
      {"empty file", "/M", "NUMBER.TXT", ""},
      {"GTUSER time word not a number", "/0", "GTUSER.BBS", Joined({"1 ANN LEE 0 COM1 0 0 x"})},
      {"GTUSER without a time word", "/0", "GTUSER.BBS", Joined({"1 ANN"})},
      {"PCBoard.Sys shorter than its port byte", "/P", "PCBOARD.SYS",
       PcBoardSys("ANN", 60, '1').substr(0, 125)},
      {"old PCBoard.Sys shorter than its time", "/1", "PCBOARD.SYS",
       OldPcBoardSys("ANN", 600, ' ').substr(0, 79)},
      {"LastUser.Dat shorter than its time", "/O", "LASTUSER.DAT",
       LastUserDat("", "ANN", 24, 1, 0, 60).substr(0, 1031)},
      {"DOOR32.SYS time not a number", "/T", "DOOR32.SYS",
       Joined(Door32Sys("2", "5", "Ann", "", "an hour"))},
      {"DOOR32.SYS without a time", "/T", "door32.sys", Joined(Door32Sys("0", "", "Ann", "", ""))},
      {"DOOR32.SYS cut short", "/T", "DOOR32.SYS", Joined(std::vector<std::string>(8, "1"), "\n")},
  };
  for (const Case& c : cases) {
    ResetDoorEnvironment();
    // A new directory for each row: DOOR32.SYS and door32.sys would otherwise lie side by side,
    // and the door could find the one left by an earlier row.
    ScratchDir here;
    WriteFileBytes(here / c.OnDisk, c.Bytes);
    const StartupOutcome outcome = RunCommandLine({c.Directive + here.Path}, here / "DERERR.LOG");
    EXPECT_EQ(outcome.ExitCode, 255) << c.Label;
    EXPECT_EQ(outcome.Error, 5) << c.Label;
    EXPECT_EQ(outcome.Message,
              "Error in " + here.Path + "/" + c.OnDisk + ".  Check implementation.")
        << c.Label;
  }
}

// A text drop file that is there and opens but cannot be read is damaged like
// any other: /proc/self/mem is a regular file that gives EIO at offset 0.
TEST_F(DropFile, ATextDropFileThatCannotBeReadIsErrorFive) {
  for (const std::string directive : {"/S", "/T", "/D"}) {
    ResetDoorEnvironment();
    ScratchDir here;
    const std::string name = directive == "/T" ? "DOOR32.SYS" : "DOOR.SYS";
    // The link carries the drop file's name, so the lookup and the opening succeed and the failure
    // comes at the first read. The message must name the link, not what it points to.
    ASSERT_EQ(symlink("/proc/self/mem", (here / name).c_str()), 0);
    const StartupOutcome outcome = RunCommandLine({directive + here.Path}, here / "DERERR.LOG");
    EXPECT_EQ(outcome.ExitCode, 255) << directive;
    EXPECT_EQ(outcome.Error, 5) << directive;
    EXPECT_EQ(outcome.Message, "Error in " + (here / name) + ".  Check implementation.")
        << directive;
  }
}

// Node directories of any length Linux takes are read whole; a shorter path
// would name another directory, or a file outside the node's.
TEST_F(DropFile, LongNodeDirectoriesAreTakenWhole) {
  // Lengths lie close together around 80 characters and then go far beyond, so a path held in a
  // short fixed field would show up as a wrong file or a failed start.
  for (const std::size_t length : {60u, 68u, 70u, 72u, 75u, 79u, 80u, 85u, 90u, 150u, 300u}) {
    SCOPED_TRACE(length);
    const std::string node = MakeDirectoryOfLength(dir / std::to_string(length), length);
    WriteFileLines(node + "/door.sys",
                   TextLines(52, {{1, "COM1:"}, {10, "Ann"}, {19, "60"}, {21, "24"}}));
    WriteFileBytes(node + "/PCBOARD.SYS", PcBoardSys("JOHN DOE", 60, '1'));
    WriteFileLines(node + "/door32.sys", Door32Sys("0", "0", "Eve", "", "60"));
    // The three files in a node directory name different callers, so the name also proves which
    // file was read. /T comes last and follows a reset, which makes the path checked after the
    // loop the one a /T run leaves.
    for (const std::string directive : {"/S", "/S:", "/P", "/T"}) {
      ResetDoorEnvironment();
      TheFossil = &fossil;
      const StartupOutcome outcome = Run({directive + node});
      EXPECT_FALSE(outcome.Ended) << directive << ": " << outcome.Message;
      EXPECT_EQ(TheDoor.CallerName, directive == "/P"   ? "JOHN DOE"
                                    : directive == "/T" ? "Eve"
                                                        : "Ann")
          << directive;
    }
    EXPECT_EQ(TheDoor.DropFilePath, "");  // only /P keeps it
    ResetDoorEnvironment();
    TheFossil = &fossil;
    Run({"/P" + node});
    // The whole path is kept because the exit code opens the file again by it to blank it; a cut
    // path would reach another file or none.
    EXPECT_EQ(TheDoor.DropFilePath, node + "/PCBOARD.SYS");
  }
}

// A drop file whose path Linux would not take is refused as an invalid
// directory, named in brief.
TEST_F(DropFile, ADirectoryBeyondWhatLinuxTakesIsNotAValidPath) {
  // Linux allows 4096 bytes for a path with its closing NUL. 4090 for the directory, 1 for the
  // slash and 8 for Door.Sys make 4099, so the directory exists but no drop file in it can be
  // opened by its full path.
  const std::string deep = MakeDirectoryOfLength(dir / "deep", 4090);  // Door.Sys does not fit
  const std::string missing = dir.Path + "/" + std::string(5000, 'x');
  // One over the 255 bytes Linux file systems commonly allow for a single name, so this directory
  // is refused though the whole path is short.
  const std::string wide = dir.Path + "/" + std::string(256, 'w');
  struct Case {
    std::string Argument, Directory;
  };
  const std::vector<Case> cases = {
      {"/S" + deep, deep + "/"},
      {"/S:" + missing + "/", missing + "/"},
      {"/T" + wide, wide + "/"},
  };
  for (const Case& c : cases) {
    ResetDoorEnvironment();
    TheFossil = &fossil;
    const StartupOutcome outcome = Run({c.Argument});
    EXPECT_EQ(outcome.Error, 9) << c.Directory.size();
    // The first 60 characters are quoted and then the full length, which counts the closing slash.
    // This keeps a path of thousands of characters out of the message.
    EXPECT_EQ(outcome.Message, c.Directory.substr(0, 60) + "... (" +
                                   std::to_string(c.Directory.size()) +
                                   " characters) is not a valid path.");
  }
}

TEST_F(DropFile, NumbersTooLargeForTheirFieldsAreClampedNotWrapped) {
  // 70000 minutes would wrap to 4464 in 16 bits and 300 rows to 44 in 8 bits.
  WriteFileLines(dir / "DOOR.SYS",
                 TextLines(52, {{1, "COM1:"}, {10, "Ann"}, {19, "70000"}, {21, "300"}}));
  ASSERT_FALSE(Run({"/S" + dir.Path}).Ended);
  EXPECT_EQ(TheDoor.TimeLimitMinutes, 90);
  EXPECT_EQ(TheDoor.ScreenRows, 254);

  ResetDoorEnvironment();
  // 4,000,000 seconds is 66,666 minutes; 1E30 seconds clamps too.
  WriteFileLines(dir / "USERINFO.TXT", TextLines(5, {{1, "Ann"}, {4, "4000000"}, {5, "0"}}));
  ASSERT_FALSE(Run({"/F" + dir.Path}).Ended);
  EXPECT_EQ(TheDoor.TimeLimitMinutes, 90);

  ResetDoorEnvironment();
  // Exponent form counts as a number, so this line is held at the limit and not refused as
  // damaged.
  WriteFileLines(dir / "NUMBER.TXT", TextLines(5, {{1, "Ann"}, {4, "1E30"}, {5, "0"}}));
  ASSERT_FALSE(Run({"/M" + dir.Path}).Ended);
  EXPECT_EQ(TheDoor.TimeLimitMinutes, 90);

  ResetDoorEnvironment();
  // 1e30 still fits the old four-byte real format, whose largest value is about 1.7e38, so the
  // file is well formed and only the conversion to minutes has to hold it back.
  WriteFileBytes(dir / "PCBOARD.SYS", OldPcBoardSys("ANN", 1e30, ' '));
  ASSERT_FALSE(Run({"/1" + dir.Path}).Ended);
  EXPECT_EQ(TheDoor.TimeLimitMinutes, 90);

  ResetDoorEnvironment();
  WriteFileBytes(dir / "LASTUSER.DAT", LastUserDat("", "ANN", 254, 0, 0, 60));
  ASSERT_FALSE(Run({"/O" + dir.Path}).Ended);
  EXPECT_EQ(TheDoor.ScreenRows, 254);  // 254 + 2 is held at 255, less the status row
}

// Taking a status row from 0 would wrap to 255 in an 8-bit field, so zero must pass through
// untouched. The first line is empty here, which leaves the caller local and needs no port.
TEST_F(DropFile, ScreenLengthOfZeroStaysZero) {
  WriteFileLines(dir / "DOOR.SYS", TextLines(52, {{10, "Ann"}, {19, "60"}, {21, "0"}}));
  ASSERT_FALSE(Run({"/S" + dir.Path}).Ended);
  EXPECT_EQ(TheDoor.ScreenRows, 0);
}

// A name keeps its first 39 characters. The rest of the long line must be discarded as well, or it
// would be taken for the following lines and shift the port and the time.
TEST_F(DropFile, LongLinesAreCutToTheirFields) {
  const std::string longName(300, 'N');
  WriteFileLines(dir / "DOOR.SYS", TextLines(4, {{1, longName}, {2, "1"}, {4, "60"}}));
  ASSERT_FALSE(Run({"/D" + dir.Path}).Ended);
  EXPECT_EQ(TheDoor.CallerName, std::string(39, 'N'));
}

// Two rules for a fixed 25-byte name field. With a NUL in it the name is what stands before the
// NUL, leading blanks included; without one the blanks at both ends go, and those between words
// stay.
TEST_F(DropFile, NameFieldsEndAtNulOrLoseTheirBlanks) {
  struct Case {
    std::string Directive, OnDisk, Bytes, Name;
  };
  std::string nulName = PcBoardSys("", 60, '1');
  // The length 9 is passed explicitly because a string made from the bare literal would stop at
  // the NUL. With 16 blanks behind them the 9 bytes fill the 25 exactly, so the fields that follow
  // keep their offsets.
  nulName.replace(84, 25, std::string("  ANN\0XYZ", 9) + std::string(16, ' '));
  std::string oldNul = OldPcBoardSys("", 600, ' ');
  // The old layout keeps its name at offset 14, not 84, with the same width of 25.
  oldNul.replace(14, 25, std::string(25, '\0'));
  const std::vector<Case> cases = {
      {"/P", "PCBOARD.SYS", PcBoardSys("  ANN LEE", 60, '1'), "ANN LEE"},
      {"/P", "PCBOARD.SYS", nulName, "  ANN"},
      {"/1", "PCBOARD.SYS", OldPcBoardSys("  BO  ", 600, ' '), "BO"},
      // A name field of NULs is an empty name, wherever the first NUL stands.
      {"/1", "PCBOARD.SYS", oldNul, ""},
  };
  for (const Case& c : cases) {
    ResetDoorEnvironment();
    TheFossil = &fossil;
    WriteFileBytes(dir / c.OnDisk, c.Bytes);
    ASSERT_FALSE(Run({c.Directive + dir.Path}).Ended);
    EXPECT_EQ(TheDoor.CallerName, c.Name);
  }
}

// The detail moves into the name's place and is then no longer reported as detail, so the same
// words are not known twice.
TEST_F(DropFile, LastUserDetailStandsInForAnEmptyName) {
  WriteFileBytes(dir / "LASTUSER.DAT", LastUserDat("Dora Detail", "", 24, 1, 0, 60));
  ASSERT_FALSE(Run({"/O" + dir.Path}).Ended);
  EXPECT_EQ(TheDoor.CallerName, "Dora Detail");
  EXPECT_FALSE(TheDoor.CallerDetailKnown);
}

// Arguments take effect from left to right, so normally the later name wins: /S after /N:Anne
// gives "Door Name", and /T gives the alias "Oilcan". /P is the exception and gives way to /N in
// either order. An underscore in /N stands for a blank, so Anne_Lee becomes "Anne Lee".
TEST_F(DropFile, NameFromTheCommandLineAgainstTheDropFile) {
  WriteFileBytes(dir / "PCBOARD.SYS", PcBoardSys("JOHN DOE", 60, '1'));
  WriteFileLines(dir / "DOOR.SYS",
                 TextLines(52, {{1, "COM1:"}, {10, "Door Name"}, {19, "60"}, {21, "24"}}));
  WriteFileLines(dir / "DOOR32.SYS", Door32Sys("0", "", "Anne Hollis", "Oilcan", "60"));
  struct Case {
    std::vector<std::string> Arguments;
    std::string Name;
  };
  const std::vector<Case> cases = {
      {{"/N:Anne", "/P" + dir.Path}, "Anne"},   {{"/N:Anne", "/S" + dir.Path}, "Door Name"},
      {{"/P" + dir.Path, "/N:Anne"}, "Anne"},   {{"/S" + dir.Path, "/NAnne_Lee"}, "Anne Lee"},
      {{"/N:Anne", "/T" + dir.Path}, "Oilcan"}, {{"/T" + dir.Path, "/N:Anne"}, "Anne"},
  };
  for (const Case& c : cases) {
    ResetDoorEnvironment();
    TheFossil = &fossil;
    ASSERT_FALSE(Run(c.Arguments).Ended);
    EXPECT_TRUE(TheDoor.CallerNameKnown);
    EXPECT_EQ(TheDoor.CallerName, c.Name);
  }
}

// Runs one after another in the same directory, with a reset between them. Formats differ in how
// their port field ranks against /C and /L, so a change to one reader must not be copied to the
// others without these cases.
TEST_F(DropFile, PortFieldsGiveWayToTheCommandLineButExtraStepsDoNot) {
  // A remote Door.Sys port after /L is not looked at.
  WriteFileLines(dir / "DOOR.SYS",
                 TextLines(52, {{1, "COM2:"}, {10, "Ann"}, {19, "60"}, {21, "24"}}));
  ASSERT_FALSE(Run({"/L", "/S" + dir.Path}).Ended);
  EXPECT_TRUE(TheDoor.LocalOnly);
  // COM2 would have given port 1 and interrupt 3; the starting values show that the field was
  // skipped.
  EXPECT_EQ(TheDoor.FossilPort, 0);
  EXPECT_EQ(TheDoor.ComIrq, 4);

  // COM5 in Door.Sys changes nothing: the caller stays local.
  ResetDoorEnvironment();
  WriteFileLines(dir / "DOOR.SYS",
                 TextLines(52, {{1, "COM5:"}, {10, "Ann"}, {19, "60"}, {21, "24"}}));
  ASSERT_FALSE(Run({"/S" + dir.Path}).Ended);
  EXPECT_TRUE(TheDoor.LocalOnly);

  // The old PCBoard layout's local flag only counts without /C, /I or /L.
  ResetDoorEnvironment();
  TheFossil = &fossil;
  WriteFileBytes(dir / "PCBOARD.SYS", OldPcBoardSys("ANN", 600, 'L'));
  ASSERT_FALSE(Run({"/C:2", "/1" + dir.Path}).Ended);
  EXPECT_FALSE(TheDoor.LocalOnly);
  EXPECT_EQ(TheDoor.FossilPort, 1);

  // CallInfo.BBS's LOCAL line makes the caller local whatever /C said.
  ResetDoorEnvironment();
  WriteFileLines(dir / "CALLINFO.BBS", TextLines(31, {{1, "Ann"}, {5, "60"}, {21, "LOCAL"}}));
  ASSERT_FALSE(Run({"/C:2", "/G" + dir.Path}).Ended);
  EXPECT_TRUE(TheDoor.LocalOnly);

  // GTUSER.BBS keeps the port /C gave.
  ResetDoorEnvironment();
  TheFossil = &fossil;
  WriteFileLines(dir / "GTUSER.BBS", {"1 ANN LEE 0 COM1 0 0 30"});
  ASSERT_FALSE(Run({"/C:3", "/0" + dir.Path}).Ended);
  EXPECT_FALSE(TheDoor.LocalOnly);
  // /C:3 is port 2 counted from zero; the file's COM1 would have given 0.
  EXPECT_EQ(TheDoor.FossilPort, 2);
}

// ---------------------------------------------------------------------------
// DOOR32.SYS: a board may hand the caller's connection over as a descriptor.

class Door32 : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorEnvironment();
    TheFossil = &fossil;
    // These variables name a port's line and rank above the handle in the drop file, so one set in
    // the tester's shell would change the results.
    for (int port = 1; port <= 8; ++port) unsetenv(("BKICOM" + std::to_string(port)).c_str());
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, caller), 0);
    // Searches upwards from a high number until the system reports the descriptor as not open, as
    // a fixed number could be in use by the test process.
    notOpen = 900;
    while (fcntl(notOpen, F_GETFD) >= 0) ++notOpen;
  }
  void TearDown() override {
    ResetDoorEnvironment();  // forgets the descriptor handed over
    // Closed only after the reset, so the door's state never refers to a descriptor number that
    // has been closed and may be given out again.
    for (int fd : caller) close(fd);
  }
  // "%H" is the door's end of the caller's socket, "%X" a descriptor not open.
  std::string Expand(std::string text) const {
    for (const auto& [mark, fd] : {std::pair{"%H", caller[0]}, std::pair{"%X", notOpen}})
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, 2, std::to_string(fd));
    return text;
  }
  int caller[2] = {-1, -1};
  int notOpen = -1;
  FossilDouble fossil;
  ScratchDir dir;
};

// The alias is the caller's name when it is not blank, and the real name then moves into the
// detail behind the user record: "#12 Anne Hollis". Without an alias the real name is the name and
// the detail is just "#12"; with no record and no alias there is no detail. A handle that cannot
// be used is not an error: the game goes on over standard input and output.
TEST_F(Door32, FillsTheCallerTimeAndLine) {
  struct Case {
    std::string Label;
    std::string OnDisk;
    std::string LineEnd;
    std::vector<std::string> Lines;
    std::string Name;
    std::string Detail;  // empty: none known
    int16_t Minutes;
    bool Local;
    bool OnHandle;     // the caller's line is the socket; otherwise standard I/O
    std::string Said;  // on standard error
  };
  // Shared by handles that are text, empty or negative. A number that is merely not open gets its
  // own message that quotes it.
  const std::string noDescriptor =
      "COM1: the drop file names no descriptor; the caller's line is standard input and output\n";
  // Comm type 0 is local and ignores the handle even when it is a good one or plain text; 1 and 2
  // are remote. 70000.5 minutes is held at 90 like other large times. A 50-letter alias and real
  // name are each cut to 39, and the empty record leaves the detail without its "#" part.
  const std::vector<Case> cases = {
      {"TelnetAliasCrLf", "DOOR32.SYS", "\r\n", Door32Sys("2", "%H", "Anne Hollis", "Oilcan", "60"),
       "Oilcan", "#12 Anne Hollis", 58, false, true, ""},
      {"SerialNoAliasLfLowerCase", "door32.sys", "\n",
       Door32Sys("1", "%H", "Bob Miller", "", "45", "7"), "Bob Miller", "#7", 43, false, true, ""},
      {"BlankAliasMixedCase", "Door32.Sys", "\r\n", Door32Sys("2", " %H ", "Cy Reed", "   ", "30"),
       "Cy Reed", "#12", 28, false, true, ""},
      {"Local", "DOOR32.SYS", "\r\n", Door32Sys("0", "%H", "Sysop Sam", "Sam", "120"), "Sam",
       "#12 Sysop Sam", 90, true, false, ""},
      {"LocalLineTwoIgnored", "door32.sys", "\n", Door32Sys("0", "x", "Sysop Sam", "", "9"),
       "Sysop Sam", "#12", 8, true, false, ""},
      {"HandleNotOpen", "DOOR32.SYS", "\r\n", Door32Sys("2", "%X", "Dee Ray", "Dee", "60"), "Dee",
       "#12 Dee Ray", 58, false, false,
       "COM1: descriptor %X from the drop file is not open; the caller's line is standard input "
       "and output\n"},
      {"HandleNotANumber", "DOOR32.SYS", "\r\n", Door32Sys("2", "sock", "Eve Lund", "", "60"),
       "Eve Lund", "#12", 58, false, false, noDescriptor},
      {"HandleEmpty", "DOOR32.SYS", "\r\n", Door32Sys("1", "", "Eve Lund", "", "60"), "Eve Lund",
       "#12", 58, false, false, noDescriptor},
      {"HandleNegative", "DOOR32.SYS", "\r\n", Door32Sys("2", "-1", "Eve Lund", "", "60"),
       "Eve Lund", "#12", 58, false, false, noDescriptor},
      // The door's own standard input or output: the default line anyway.
      {"HandleStandardOutput", "DOOR32.SYS", "\r\n", Door32Sys("2", "1", "Fay Odom", "", "60"),
       "Fay Odom", "#12", 58, false, false, ""},
      {"HandleStandardInput", "DOOR32.SYS", "\r\n", Door32Sys("1", "0", "Fay Odom", "", "60"),
       "Fay Odom", "#12", 58, false, false, ""},
      // A comm type the door does not know changes nothing: no port, a local game.
      {"UnknownCommType", "DOOR32.SYS", "\r\n", Door32Sys("3", "%H", "Gus Hale", "", "60"),
       "Gus Hale", "#12", 58, true, false, ""},
      {"CommTypeWithBlanks", "DOOR32.SYS", "\r\n", Door32Sys(" 2 ", "%H", "Gus Hale", "", "60"),
       "Gus Hale", "#12", 58, false, true, ""},
      {"FractionAndClampedTime", "DOOR32.SYS", "\r\n",
       Door32Sys("2", "%H", "Hal Ives", "", "70000.5", ""), "Hal Ives", "", 90, false, true, ""},
      {"LongNamesAreCut", "DOOR32.SYS", "\r\n",
       Door32Sys("2", "%H", std::string(50, 'R'), std::string(50, 'A'), "20", ""),
       std::string(39, 'A'), std::string(39, 'R'), 18, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    ResetDoorEnvironment();
    TheFossil = &fossil;
    ScratchDir here;
    std::vector<std::string> lines;
    for (const std::string& line : c.Lines) lines.push_back(Expand(line));
    WriteFileLines(here / c.OnDisk, lines, c.LineEnd);
    ::testing::internal::CaptureStderr();
    const StartupOutcome outcome = RunCommandLine({"/T" + here.Path}, here / "DERERR.LOG");
    // Taken before the assertion below, which returns from the test on failure and would otherwise
    // leave standard error captured.
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(outcome.Ended) << outcome.Error << " " << outcome.Message;
    EXPECT_TRUE(TheDoor.CallerNameKnown);
    EXPECT_EQ(TheDoor.CallerName, c.Name);
    EXPECT_EQ(TheDoor.CallerDetailKnown, !c.Detail.empty());
    if (!c.Detail.empty()) {
      EXPECT_EQ(TheDoor.CallerDetail, c.Detail);
    }
    EXPECT_TRUE(TheDoor.TimeLimitKnown);
    EXPECT_EQ(TheDoor.TimeLimitMinutes, c.Minutes);
    EXPECT_EQ(TheDoor.TimeLeftTicks, c.Minutes * TicksPerMinute);
    // None of these files carries a screen length, so the usual 24 rows stand.
    EXPECT_EQ(TheDoor.ScreenRows, 24);
    EXPECT_EQ(TheDoor.LocalOnly, c.Local);
    EXPECT_EQ(TheDoor.FossilPort, 0);
    EXPECT_EQ(TheDoor.ComIrq, 4);
    // Channels are numbered from 1, as COM ports are, while FossilPort counts from 0; port 0 is
    // therefore channel 1.
    const ChannelSetting line = ChannelForPort(1);
    if (c.OnHandle) {
      EXPECT_EQ(line.Kind, ChannelKind::Descriptor);
      EXPECT_EQ(line.Fd, caller[0]);
    } else {
      EXPECT_EQ(line.Kind, ChannelKind::Stdio);
    }
    EXPECT_EQ(said, Expand(c.Said));
  }
}

// The handle is used only when nothing else names the line. BKICOM1, /C and /L each set it aside,
// and for the switches it does not matter whether they come before or after /T, so the choice
// cannot be made while /T is still being read.
TEST_F(Door32, CommandLineAndEnvironmentNameTheLineBeforeTheHandle) {
  WriteFileLines(dir / "DOOR32.SYS", Door32Sys("2", std::to_string(caller[0]), "Ann", "", "60"));
  struct Case {
    std::vector<std::string> Arguments;
    const char* Com1;  // BKICOM1, nullptr: unset
    bool Local;
    uint16_t Port;
    ChannelKind Kind;  // COM(Port + 1)'s line
    // The socket's number is not known when the table is written, hence the mark -2. Rows with
    // standard I/O carry -1, which is never compared.
    int Fd;            // for a descriptor; -2: the caller's socket
  };
  const std::string t = "/T" + dir.Path;
  // /C1 names the port the drop file would use anyway, and still the handle is dropped: giving the
  // switch is what counts, not its value. The last row shows that unrelated switches leave the
  // handle in force.
  const std::vector<Case> cases = {
      {{t}, nullptr, false, 0, ChannelKind::Descriptor, -2},
      {{t}, "stdio", false, 0, ChannelKind::Stdio, -1},
      {{t}, "fd:7", false, 0, ChannelKind::Descriptor, 7},
      {{"/C1", t}, nullptr, false, 0, ChannelKind::Stdio, -1},
      {{t, "/C1"}, nullptr, false, 0, ChannelKind::Stdio, -1},
      {{"/C2", t}, nullptr, false, 1, ChannelKind::Stdio, -1},
      {{t, "/C:2"}, nullptr, false, 1, ChannelKind::Stdio, -1},
      {{"/L", t}, nullptr, true, 0, ChannelKind::Stdio, -1},
      {{t, "/L"}, nullptr, true, 0, ChannelKind::Stdio, -1},
      {{"/N:Bo", t, "/K", "/A"}, nullptr, false, 0, ChannelKind::Descriptor, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Arguments[0] + (c.Arguments.size() > 1 ? " " + c.Arguments[1] : "") +
                 " BKICOM1=" + (c.Com1 != nullptr ? c.Com1 : "(unset)"));
    ResetDoorEnvironment();
    TheFossil = &fossil;
    if (c.Com1 != nullptr)
      setenv("BKICOM1", c.Com1, 1);
    else
      unsetenv("BKICOM1");
    const StartupOutcome outcome = RunCommandLine(c.Arguments, dir / "DERERR.LOG");
    ASSERT_FALSE(outcome.Ended) << outcome.Error << " " << outcome.Message;
    EXPECT_EQ(TheDoor.LocalOnly, c.Local);
    EXPECT_EQ(TheDoor.FossilPort, c.Port);
    const ChannelSetting line = ChannelForPort(c.Port + 1);
    EXPECT_EQ(line.Kind, c.Kind);
    if (c.Kind == ChannelKind::Descriptor) {
      EXPECT_EQ(line.Fd, c.Fd == -2 ? caller[0] : c.Fd);
    }
  }
  // The environment belongs to the whole test process, so the last row's setting must not reach
  // other tests.
  unsetenv("BKICOM1");
}

// Both orders are tried because /I has to win over the handle even when the drop file has been
// read first.
TEST_F(Door32, IrqAndBaseNameTheLineAsComPortDoes) {
  // /I takes the door's own driver to COM1's line (here a stand-in socket, so
  // that the test's standard I/O is left alone); the handle is not used.
  WriteFileLines(dir / "DOOR32.SYS", Door32Sys("2", std::to_string(caller[0]), "Ann", "", "60"));
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"/I:4:03F8", "/T" + dir.Path}, {"/T" + dir.Path, "/I:4:03F8"}}) {
    SCOPED_TRACE(arguments[0]);
    ResetDoorEnvironment();
    TheFossil = &fossil;
    CallerLineStandIn line;
    const StartupOutcome outcome = RunCommandLine(arguments, dir / "DERERR.LOG");
    ASSERT_FALSE(outcome.Ended) << outcome.Error << " " << outcome.Message;
    EXPECT_FALSE(TheDoor.LocalOnly);
    EXPECT_FALSE(TheDoor.CommHandleGiven);
    EXPECT_EQ(TheComm.CommDriver, CommDriverKind::UartDriver);
    EXPECT_EQ(TheUartLine.InFd, line.Fds[0]);
    ResetCommState();
  }
}

// Pins down rules that differ from an ordinary split. A number past the end gives the last word,
// so word 7 of three is "three". Leading blanks make an empty first word, which puts "lead" at 2,
// and trailing blanks make an empty last one. Runs of blanks between words count as one.
TEST(NthWord, TakesBlankSeparatedWords) {
  struct Case {
    std::string Line;
    int N;
    std::string Word;
  };
  const std::vector<Case> cases = {
      {"one two three", 1, "one"},
      {"one two three", 2, "two"},
      {"one   two three", 2, "two"},
      {"one two three", 3, "three"},
      {"one two three", 7, "three"},
      {"one", 4, "one"},
      {" lead", 1, ""},
      {" lead word", 2, "lead"},
      {"", 3, ""},
      {"trailing  ", 2, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NthWord(c.Line, c.N), c.Word) << c.Line << " " << c.N;
}

// Microsoft's old real format: the last byte is the exponent with 128 added, and the top bit of
// the third byte is the sign, standing where the mantissa's implied 1 belongs. For 60, 0x86 gives
// 2 to the 6th and 0x70 with the implied bit is 0xF0, so 240/256 * 64 = 60. A zero exponent means
// 0 whatever the other bytes hold, as the second row checks.
TEST(MbfSingle, DecodesTheFourBytes) {
  struct Case {
    std::array<uint8_t, 4> Bytes;
    double Value;
  };
  const std::vector<Case> cases = {
      {{0x00, 0x00, 0x00, 0x00}, 0.0},    {{0x12, 0x34, 0x56, 0x00}, 0.0},
      {{0x00, 0x00, 0x00, 0x81}, 1.0},    {{0x00, 0x00, 0x80, 0x81}, -1.0},
      {{0x00, 0x00, 0x00, 0x80}, 0.5},    {{0x00, 0x00, 0x70, 0x86}, 60.0},
      {{0x00, 0x00, 0x61, 0x8C}, 3600.0}, {{0x00, 0x00, 0x28, 0x8D}, 5376.0},
  };
  for (const Case& c : cases) EXPECT_EQ(MbfSingleToDouble(c.Bytes.data()), c.Value);
  // Comparison is exact because these values fit the format's 24-bit mantissa, so the way there
  // and back loses nothing.
  for (double v : {0.0, 1.0, -2.5, 5400.0, 86399.0})
    EXPECT_EQ(MbfSingleToDouble(ToMbf(v).data()), v);
}

// ---------------------------------------------------------------------------

class PcBoardAtExit : public DropFile {
 protected:
  // A /P start-up with a caller on COM1, then the end of the program.
  void StartAndEnd(bool carrierLost, const std::string& bytes) {
    WriteFileBytes(dir / "PCBOARD.SYS", bytes);
    // Named, writable strings, because argv holds non-const pointers into them and they must last
    // through the start-up. The array ends with a null pointer and the count leaves that out, as
    // for main.
    std::string arg0 = "derrikon", arg1 = "/P" + dir.Path;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    SetConfigName(ErrorLogPathSlot, dir / "DERERR.LOG");
    DoorStartup(2, argv);
    // A local caller would never have the file blanked, so the tests built on this would prove
    // nothing. On failure this returns from the helper only, not from the calling test.
    ASSERT_FALSE(TheDoor.LocalOnly);
    // Set after the start-up, as if the caller had hung up during the game. In the tests HostExit
    // throws ProgramExit where the real program would end.
    TheDoor.CarrierLost = carrierLost;
    EXPECT_THROW(HostExit(0), ProgramExit);
  }
};

// The first 9 bytes stay and the rest become blanks. The size must not change, because a
// PCBOARD.SYS is read by offsets.
TEST_F(PcBoardAtExit, IsBlankedFromOffsetNineAfterALostCarrier) {
  const std::string before = PcBoardSys("JOHN DOE", 60, '1');
  StartAndEnd(true, before);
  const std::string after = ReadFileBytes(dir / "PCBOARD.SYS");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 9), before.substr(0, 9));
  EXPECT_EQ(after.substr(9), std::string(before.size() - 9, ' '));
  // Nothing is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"PCBOARD.SYS"});
}

TEST_F(PcBoardAtExit, IsBlankedInANodeDirectoryOfAnyLength) {
  for (const std::size_t length : {70u, 90u, 300u}) {
    ResetDoorEnvironment();
    TheFossil = &fossil;
    const std::string node = MakeDirectoryOfLength(dir / std::to_string(length), length);
    const std::string before = PcBoardSys("JOHN DOE", 60, '1');
    WriteFileBytes(node + "/PCBOARD.SYS", before);
    std::string arg0 = "derrikon", arg1 = "/P" + node;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    SetConfigName(ErrorLogPathSlot, dir / "DERERR.LOG");
    DoorStartup(2, argv);
    TheDoor.CarrierLost = true;
    EXPECT_THROW(HostExit(0), ProgramExit);
    // The file is 128 bytes long: 9 kept and 119 blanked.
    EXPECT_EQ(ReadFileBytes(node + "/PCBOARD.SYS"), before.substr(0, 9) + std::string(119, ' '))
        << length;
    // No temporary file or log may be left in the node directory, however long its path is.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(node))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"PCBOARD.SYS"}) << length;
  }
}

TEST_F(PcBoardAtExit, IsLeftAloneAfterAnOrdinaryEnd) {
  const std::string before = PcBoardSys("JOHN DOE", 60, '1');
  StartAndEnd(false, before);
  EXPECT_EQ(ReadFileBytes(dir / "PCBOARD.SYS"), before);
}

// Port '0' makes the caller local. The carrier flag is set all the same, to show that it is not
// enough by itself to have the file blanked.
TEST_F(PcBoardAtExit, IsLeftAloneForALocalCallerOrAnotherDropFile) {
  const std::string local = PcBoardSys("SYSOP", 60, '0');
  WriteFileBytes(dir / "PCBOARD.SYS", local);
  std::string arg0 = "derrikon", arg1 = "/P" + dir.Path;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  SetConfigName(ErrorLogPathSlot, dir / "DERERR.LOG");
  DoorStartup(2, argv);
  TheDoor.CarrierLost = true;
  EXPECT_THROW(HostExit(0), ProgramExit);
  EXPECT_EQ(ReadFileBytes(dir / "PCBOARD.SYS"), local);
}

// The blanking must write to the name that was found, not to the door's own spelling of it, or a
// second file would appear beside the old one.
TEST_F(PcBoardAtExit, KeepsTheNameItWasFoundUnderAndItsPermissions) {
  const std::string before = PcBoardSys("JOHN DOE", 60, '1');
  WriteFileBytes(dir / "pcboard.sys", before);
  // Set explicitly, since the mode of a new file depends on the umask. 0640 differs from the
  // common 0644, so a file replaced by one with default permissions would normally be noticed.
  chmod((dir / "pcboard.sys").c_str(), 0640);
  std::string arg0 = "derrikon", arg1 = "/P" + dir.Path;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  SetConfigName(ErrorLogPathSlot, dir / "DERERR.LOG");
  DoorStartup(2, argv);
  TheDoor.CarrierLost = true;
  EXPECT_THROW(HostExit(0), ProgramExit);
  EXPECT_EQ(ReadFileBytes(dir / "pcboard.sys").substr(9), std::string(119, ' '));
  EXPECT_FALSE(PathExists(dir / "PCBOARD.SYS"));
  struct stat info {};
  ASSERT_EQ(stat((dir / "pcboard.sys").c_str(), &info), 0);
  // The mask removes the file type bits, which st_mode holds together with the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// Failing to blank is reported on standard error and otherwise ignored: the exit code stays 0, and
// the missing file is not created again.
TEST_F(PcBoardAtExit, AFileGoneBeforeTheEndDoesNotChangeTheExitCode) {
  const std::string before = PcBoardSys("JOHN DOE", 60, '1');
  WriteFileBytes(dir / "PCBOARD.SYS", before);
  std::string arg0 = "derrikon", arg1 = "/P" + dir.Path;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  SetConfigName(ErrorLogPathSlot, dir / "DERERR.LOG");
  DoorStartup(2, argv);
  TheDoor.CarrierLost = true;
  // Removed between the start-up, which needs to read it, and the exit, which would blank it.
  std::remove((dir / "PCBOARD.SYS").c_str());
  ::testing::internal::CaptureStderr();
  const int code = EndCode([] { HostExit(0); });
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(said,
            "Cannot blank " + dir.Path + "/PCBOARD.SYS after the lost carrier: file not found\n");
  EXPECT_FALSE(PathExists(dir / "PCBOARD.SYS"));
}

// Sets by hand the state the exit handler goes by, since a file this short could not pass the
// start-up. The content is exactly 9 bytes, so nothing lies past the kept part and the file must
// not grow either.
TEST_F(PcBoardAtExit, AFileOfNineBytesOrFewerIsNotChanged) {
  TheDoor.LocalOnly = false;
  TheDoor.CarrierLost = true;
  TheDoor.PcBoardDropFile = true;
  WriteFileBytes(dir / "PCBOARD.SYS", "-1 0 -1 0");
  TheDoor.DropFilePath = dir / "PCBOARD.SYS";
  DoorExitHandler();
  EXPECT_EQ(ReadFileBytes(dir / "PCBOARD.SYS"), "-1 0 -1 0");
}

// The node is read for the sysop's list of running doors only: a line that is
// no node number leaves none, and nothing else changes.
TEST_F(Door32, TheNodeIsReadForTheSysopsListAndNothingElse) {
  struct NodeCase {
    std::string Directive, File;
    std::vector<std::string> Lines;
    int Node;
  };
  std::vector<std::string> door32 = Door32Sys("0", "", "Sysop Sam", "", "60");
  // Lines are counted from 1, as in the format tables. The list comes in by value, so the base
  // file stays unchanged for the next row, and it is lengthened if the wanted line is not there
  // yet.
  const auto withNode = [&](std::vector<std::string> lines, std::size_t at, std::string node) {
    lines.resize(std::max(lines.size(), at));
    lines[at - 1] = std::move(node);
    return lines;
  };
  const std::vector<NodeCase> cases = {
      {"/T", "DOOR32.SYS", door32, 3},
      {"/T", "DOOR32.SYS", withNode(door32, 11, " 12 "), 12},
      {"/T", "DOOR32.SYS", withNode(door32, 11, "node 2"), 0},
      {"/T", "DOOR32.SYS", withNode(door32, 11, "70000"), 0},
      {"/T", "DOOR32.SYS", std::vector<std::string>(door32.begin(), door32.begin() + 10), 0},
      {"/S", "DOOR.SYS",
       TextLines(21, {{1, "COM0:"}, {4, "5"}, {10, "Sysop Sam"}, {19, "60"}, {21, "24"}}), 5},
      {"/S", "DOOR.SYS",
       TextLines(21, {{1, "COM0:"}, {4, "0"}, {10, "Sysop Sam"}, {19, "60"}, {21, "24"}}), 0},
  };
  for (const NodeCase& c : cases) {
    SCOPED_TRACE(c.Directive + " " + (c.Lines.size() >= 11 ? c.Lines[10] : c.Lines[3]));
    ResetDoorEnvironment();
    ScratchDir here;
    WriteFileLines(here / c.File, c.Lines, "\r\n");
    const StartupOutcome outcome = RunCommandLine({c.Directive + here.Path}, here / "DERERR.LOG");
    ASSERT_FALSE(outcome.Ended) << outcome.Error << " " << outcome.Message;
    EXPECT_EQ(TheDoor.NodeNumber, c.Node);
    EXPECT_EQ(TheDoor.CallerName, "Sysop Sam");
    EXPECT_EQ(TheDoor.TimeLimitMinutes, 58);
  }
}

}  // namespace
