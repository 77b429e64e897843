/*
 * Checks how the door's program ends on a fatal error: the console rows, the exit code, the log
 * entry and the time taken. EndCode runs FatalError inside the test process and hands back the
 * exit code, so each test can then read the console, the log file and the fake clock. Callbacks
 * scheduled on that clock look at the state, or disturb it, while the closing pause runs. The
 * first fixture names the log directly; the second lets LocateErrorLog derive it from BKILOG in a
 * scratch current directory. Console, configuration and clock are shared by the whole process, so
 * a test that runs several cases resets the environment before each one.
 */
#include "door/startup/fatal_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "platform/console/keyboard.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/host_io.h"
#include "platform/host/idle.h"
#include "platform/text/console.h"
#include "tests/support/door_env.h"
#include "tests/support/held_signal.h"
#include "tests/support/lock_holder.h"
#include "tests/support/program_end.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/startup_run.h"

namespace {

// In nanoseconds, the unit of ClockNowNs and FakeScheduleAt.
constexpr int64_t Second = 1'000'000'000;

std::string Row(int row) {
  std::string text = ConsoleRowText(TheConsole, row);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased and "" comes back.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Console rows count from 1, so row n is element n - 1 of the result.
std::vector<std::string> Screen() {
  std::vector<std::string> rows;
  for (int row = 1; row <= ConsoleRows; ++row) rows.push_back(Row(row));
  return rows;
}

std::vector<std::string> ExpectedScreen(const std::string& error, const std::string& message,
                                        const std::string& log) {
  std::vector<std::string> rows = FatalReportRows(error, message, log);
  // Pads with empty strings, which equal trimmed blank rows. A comparison with Screen() therefore
  // also fails on stray text below the report.
  rows.resize(ConsoleRows);
  return rows;
}

// FatalError's end, by the same name as the end of any action.
using ::EndCode;
int EndCode(uint8_t code, const std::string& text) {
  // The lambda selects the one-argument overload. Without the using-declaration above, this
  // function would hide that overload and the call would not compile.
  return EndCode([&] { FatalError(code, text); });
}

// Gives each test a log path in a scratch directory of its own and a known start moment, so whole
// log files can be compared byte for byte.
class FatalErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorEnvironment();
    // One-digit values on purpose: the entry prints them without leading zeros, as 9:5:7 and
    // 3/4/1994.
    TheMultitasker.StartTime.Hour = 9;
    TheMultitasker.StartTime.Minute = 5;
    TheMultitasker.StartTime.Second = 7;
    TheMultitasker.StartDate.Year = 1994;
    TheMultitasker.StartDate.Month = 3;
    TheMultitasker.StartDate.Day = 4;
    log = dir / "DERERR.LOG";
    SetConfigName(ErrorLogPathSlot, log);
  }
  ScratchDir dir;
  std::string log;
};

TEST_F(FatalErrorTest, ClearsTheConsoleAndShowsTheReport) {
  // Must be gone afterwards: the comparison covers all rows, so text that outlives the clearing
  // makes it fail.
  ConsoleWrite(TheConsole, "left over from before\r\n");
  // The text ends in a blank and the message adds another before "file", hence the two blanks in
  // the expected row.
  EXPECT_EQ(EndCode(3, "Opus-CBCS 1.13 "), 255);
  EXPECT_EQ(Screen(),
            ExpectedScreen("ERROR 3", "Opus-CBCS 1.13  file format not supported yet.", log));
}

TEST_F(FatalErrorTest, AppendsTheFiveLineEntryWithTheStartMoment) {
  EndCode(3, "Opus-CBCS 1.13 ");
  // Month comes before day: month 3 and day 4 give 3/4/1994. The empty fifth line separates this
  // entry from the next.
  EXPECT_EQ(ReadFileBytes(log),
            "Derrikon\r\n"
            "Abnormal termination of program at 9:5:7  3/4/1994.\r\n"
            "ERROR 3\r\n"
            "Opus-CBCS 1.13  file format not supported yet.\r\n"
            "\r\n");
}

TEST_F(FatalErrorTest, ASecondErrorAppendsASecondEntry) {
  // Text already in the log has to stay in front of the new entries.
  WriteFileBytes(log, "earlier text\r\n");
  TheMultitasker.StartTime.Hour = 23;
  TheMultitasker.StartTime.Minute = 59;
  TheMultitasker.StartTime.Second = 0;
  TheMultitasker.StartDate = {2024, 12, 31, 2};
  // Both entries carry the same time, because the entry shows when the program started and not
  // when the error came up.
  EndCode(7, "");
  EndCode(9, "/bbs/none/");
  EXPECT_EQ(ReadFileBytes(log),
            "earlier text\r\n"
            "Derrikon\r\nAbnormal termination of program at 23:59:0  12/31/2024.\r\n"
            "ERROR 7\r\nDuplicate directives.\r\n\r\n"
            "Derrikon\r\nAbnormal termination of program at 23:59:0  12/31/2024.\r\n"
            "ERROR 9\r\n/bbs/none/ is not a valid path.\r\n\r\n");
}

TEST_F(FatalErrorTest, FindsTheLogWhateverItsCase) {
  // Only the lower-case file exists while the configured name is upper case. The entry must land
  // in the existing file and no second one may appear, which can be told apart only on a
  // case-sensitive file system.
  WriteFileBytes(dir / "dererr.log", "");
  EndCode(2, "");
  EXPECT_EQ(LogEntries(ReadFileBytes(dir / "dererr.log")).size(), 1u);
  EXPECT_FALSE(PathExists(log));
}

TEST_F(FatalErrorTest, MessagesOfEveryCode) {
  struct Case {
    uint8_t Code;
    std::string Text, Message;
  };
  const std::vector<Case> cases = {
      {2, "", "Unknown or incorrect argument on command line."},
      {3, "UBBS ", "UBBS  file format not supported yet."},
      {4, "/bbs/Door.Sys", "Unable to find /bbs/Door.Sys.  Check implementation or notify Sysop."},
      {5, "/bbs/Door.Sys", "Error in /bbs/Door.Sys.  Check implementation."},
      {6, "", "Invald or missing numeric in /Z:nn."},
      {7, "", "Duplicate directives."},
      {8, "", "Path/Filename for Hall of Fame is not valid."},
      {9, "/bbs/", "/bbs/ is not a valid path."},
      {11, "", "Invalid or missing numeric in /X:nn."},
      {12, "", "Hall of Fame limit out of range, must be in 1-19."},
      {13, "", "Invalid or missing value in /C:n.  'n' should be 1-8"},
      {16, "", "/L can not be used with either /C or /I"},
      {17, "", "Invalid format in /I:i:nnnn."},
      {18, "03G8", "03G8 is not a valid Hexadecimal address in /I statement."},
      {19, "", "Invalid numeric in /A:x."},
      {20, "", "/A timeleft should be at least 5."},
      {31, "", "Unable to find/initialize FOSSIL driver."},
  };
  // Calls the message builder directly, so no screen, log or exit is involved.
  for (const Case& c : cases) EXPECT_EQ(StartupErrorMessage(c.Code, c.Text), c.Message);
  // Code 3 quotes a text that is no path, and its message is cut at 255 characters; the 300 given
  // here would pass that on their own.
  EXPECT_EQ(StartupErrorMessage(3, std::string(300, 'x')).size(), 255u);
  // A message that names a path keeps all of it.
  const std::string path = "/" + std::string(299, 'p');
  EXPECT_EQ(StartupErrorMessage(4, path),
            "Unable to find " + path + ".  Check implementation or notify Sysop.");
  EXPECT_EQ(StartupErrorMessage(5, path), "Error in " + path + ".  Check implementation.");
  // 300 characters of path and 21 of wording make 321, well past the 255 at which the message of
  // code 3 is cut.
  EXPECT_EQ(StartupErrorMessage(9, path), path + " is not a valid path.");
}

TEST_F(FatalErrorTest, WaitsFiveSecondsBeforeReturningToTheBbs) {
  const int64_t start = ClockNowNs();
  std::string rowJustBefore = "?";
  // Samples the row one nanosecond before the pause is over. The "?" it starts with makes the test
  // fail if the callback never runs.
  FakeScheduleAt(start + 5 * Second - 1, [&] { rowJustBefore = Row(12); });
  EndCode(2, "");
  EXPECT_EQ(rowJustBefore, "");
  EXPECT_EQ(Row(12), "Now returning to BBS.");
  // Exact equality is possible because the clock is the fake one, which moves only as far as the
  // waits take it.
  EXPECT_EQ(ClockNowNs() - start, 5 * Second);
}

TEST_F(FatalErrorTest, KeysTypedDuringTheWaitDoNotCutItShortOrSpin) {
  // Makes a waiting key count as a reason to wake from idling. A key left unread keeps this check
  // true, so a wait that trusted it would end early or loop without time passing.
  IdleAddReadyCheck([] { return ConsoleKeyWaiting(TheKeyboard); });
  const int64_t start = ClockNowNs();
  // Feeds a plain key and an escape sequence one second in, with four seconds of the pause still
  // to go.
  FakeScheduleAt(start + Second, [] { KeyboardFeed(TheKeyboard, "x\x1b[A", ClockNowNs()); });
  EndCode(2, "");
  EXPECT_EQ(ClockNowNs() - start, 5 * Second);
}

TEST_F(FatalErrorTest, RunsTheExitHooks) {
  // Static, so that the lambda can set it without a capture. It keeps its value when the test is
  // repeated in one process, hence the reset on the next line.
  static bool hookRan;
  hookRan = false;
  AddExitHook([] { hookRan = true; });
  EXPECT_EQ(EndCode(2, ""), 255);
  EXPECT_TRUE(hookRan);
}

TEST_F(FatalErrorTest, ALogThatCannotBeWrittenChangesNothingOnScreen) {
  const std::string expected = "Unknown or incorrect argument on command line.";
  struct Case {
    std::string Label;
    std::string Log;
  };
  MakeDirectory(dir / "adir");
  // Two ways for opening the log to fail: its directory does not exist, or the name itself is a
  // directory.
  const std::vector<Case> cases = {
      {"directory missing", dir / "none/DERERR.LOG"},
      {"log is a directory", dir / "adir"},
  };
  for (const Case& c : cases) {
    ResetDoorEnvironment();
    SetConfigName(ErrorLogPathSlot, c.Log);
    EXPECT_EQ(EndCode(2, ""), 255) << c.Label;
    // The expected rows come from the same helper as for a log that was written, so the failure
    // must not show on screen.
    EXPECT_EQ(Screen(), ExpectedScreen("ERROR 2", expected, c.Log)) << c.Label;
  }
  // Another node holding the log for good.
  ResetDoorEnvironment();
  SetConfigName(ErrorLogPathSlot, log);
  WriteFileBytes(log, "");
  const int holder = open(log.c_str(), O_RDWR);
  // The braces zero the other fields: start and length 0 cover the whole file, and an
  // open-file-description lock requires a process id of 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  // This kind of lock belongs to the open file and not to the process, so it also shuts out the
  // door's own open of the log here. An ordinary fcntl lock would never conflict within one
  // process.
  ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &lock), 0);
  // The lock is never let go, so returning at all shows that the door gives up.
  EXPECT_EQ(EndCode(2, ""), 255);
  EXPECT_EQ(Screen(), ExpectedScreen("ERROR 2", expected, log));
  close(holder);
  EXPECT_EQ(ReadFileBytes(log), "");
}

// Another node appending to the log holds it locked: the door asks ten times,
// a tick apart, and a node that lets go by the tenth gets the entry; the
// screen and the exit code are the same either way.
TEST_F(FatalErrorTest, ALogHeldByAnotherNodeIsTriedTenTimes) {
  struct Case {
    int64_t LetGoAtTick;
    std::size_t Entries;
  };
  // With the first try at tick 0, the tenth comes at tick 9. A lock let go at tick 9 is just in
  // time for it; at tick 10 no try is left and the log stays empty.
  const Case cases[] = {{9, 1}, {10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.LetGoAtTick);
    ResetDoorEnvironment();
    SetConfigName(ErrorLogPathSlot, log);
    StartTimer();
    // Both cases share one log, so the entry of the first must be cleared before the second
    // counts.
    WriteFileBytes(log, "");
    LockHolder otherNode(log, F_WRLCK);
    // Holds a reference to otherNode, which lives only for this round, so the release has to come
    // while EndCode runs.
    FakeScheduleAt(AtTick(c.LetGoAtTick), [&] { otherNode.LetGo(); });
    EXPECT_EQ(EndCode(2, ""), 255);
    EXPECT_EQ(Screen(),
              ExpectedScreen("ERROR 2", "Unknown or incorrect argument on command line.", log));
    EXPECT_EQ(LogEntries(ReadFileBytes(log)).size(), c.Entries);
  }
}

// A message or a log that names a long path shows all of it, row after row.
TEST_F(FatalErrorTest, LongPathsAreShownWhole) {
  const std::string logs = MakeDirectoryOfLength(dir / "logs", 300);
  SetConfigName(ErrorLogPathSlot, logs + "/DERERR.LOG");
  // 1 + 150 + 1 + 149 + 1 = 302 characters, which cannot fit on one row.
  const std::string node = "/" + std::string(150, 'n') + "/" + std::string(149, 'm') + "/";
  EXPECT_EQ(EndCode(9, node), 255);
  std::string screen;
  // Joins the rows untrimmed, so text that wraps at the edge of the screen reads on without a gap.
  for (int row = 1; row <= ConsoleRows; ++row) screen += ConsoleRowText(TheConsole, row);
  // "ERROR 9" and 73 blanks fill one row of 80, so the message starts on the next. Its 302 + 21 =
  // 323 characters take four full rows and three characters of a fifth.
  EXPECT_NE(screen.find("ERROR 9" + std::string(73, ' ') + node + " is not a valid path."),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Error saved in " + logs + "/DERERR.LOG."), std::string::npos) << screen;
  EXPECT_EQ(LogEntries(ReadFileBytes(logs + "/DERERR.LOG")).at(0).at(3),
            node + " is not a valid path.");
}

// DOS-style readers stop at a Ctrl-Z: a log that ends in one keeps it last,
// with the new entry in front of it.
TEST_F(FatalErrorTest, TheEntryGoesInFrontOfAFinalCtrlZ) {
  const std::string entry =
      "Derrikon\r\nAbnormal termination of program at 9:5:7  3/4/1994.\r\n"
      "ERROR 7\r\nDuplicate directives.\r\n\r\n";
  struct Case {
    std::string Label;
    std::optional<std::string> Before;
    std::string After;
  };
  // Only a Ctrl-Z in the last byte counts as the mark; one further inside is ordinary data and the
  // entry goes at the end. That literal is split because "\x1ab" would be read as one longer hex
  // escape.
  const std::vector<Case> cases = {
      {"no log yet", std::nullopt, entry},
      {"empty", "", entry},
      {"without a Ctrl-Z", "old\r\n", "old\r\n" + entry},
      {"with a final Ctrl-Z", "old\r\n\x1a", "old\r\n" + entry + "\x1a"},
      {"only a Ctrl-Z", "\x1a", entry + "\x1a"},
      {"a Ctrl-Z inside",
       "a\x1a"
       "b\r\n",
       "a\x1a"
       "b\r\n" +
           entry},
  };
  for (const Case& c : cases) {
    ResetDoorEnvironment();
    // Run again by hand to restore the start moment and the log name for this case.
    SetUp();
    // The cases share a directory, and "no log yet" needs the file to be absent, not just empty.
    std::remove(log.c_str());
    if (c.Before) WriteFileBytes(log, *c.Before);
    EXPECT_EQ(EndCode(7, ""), 255) << c.Label;
    EXPECT_EQ(ReadFileBytes(log), c.After) << c.Label;
  }
  // Two entries in turn: each in front of the mark.
  WriteFileBytes(log, "\x1a");
  EndCode(7, "");
  EndCode(7, "");
  // The second error must find the mark still last, which holds only if the first put it back
  // behind its own entry.
  EXPECT_EQ(ReadFileBytes(log), entry + entry + "\x1a");
}

// The entry is in the log, and the log free for other nodes, before the screen
// says "Error saved in" and throughout the five seconds that follow.
TEST_F(FatalErrorTest, TheEntryIsSavedBeforeItIsSaidAndTheLogIsFreeDuringThePause) {
  const int64_t start = ClockNowNs();
  std::string savedLine, logDuringPause;
  bool lockedByOther = false;
  // Runs one second into the pause. The results are checked after EndCode returns, and their
  // starting values fail the checks if it never ran.
  FakeScheduleAt(start + Second, [&] {
    savedLine = Row(11);
    logDuringPause = ReadFileBytes(log);
    const int other = open(log.c_str(), O_RDWR);
    lockedByOther = TryLockFile(other, FileLock::Exclusive);
    close(other);
  });
  EndCode(2, "");
  EXPECT_EQ(savedLine, "Error saved in " + log + ".");
  EXPECT_EQ(LogEntries(logDuringPause).size(), 1u);
  EXPECT_TRUE(lockedByOther);
}

// A signal during the pause ends the program at once (the sysop or the BBS
// wants it gone); the entry is in the log by then. A hang-up there is no
// caller's dropped carrier: the code is the fatal error's. However the pause
// ends, standard error is told why in one line.
TEST_F(FatalErrorTest, EveryEndOfThePauseKeepsTheEntryAndTellsStandardErrorWhy) {
  struct Case {
    const char* What;
    int Signal;  // 0: the pause runs out
    int Code;
    int64_t Pause;
  };
  // An ending by signal usually gives 128 plus its number: 15 makes 143 and 2 makes 130. SIGHUP
  // keeps the 255 of the fatal error. A pause of two seconds shows that the signal was acted on at
  // once.
  const Case cases[] = {{"the pause runs out", 0, 255, 5 * Second},
                        {"SIGHUP", SIGHUP, 255, 2 * Second},
                        {"SIGTERM", SIGTERM, 143, 2 * Second},
                        {"SIGINT", SIGINT, 130, 2 * Second}};
  for (const Case& c : cases) {
    ResetDoorEnvironment();
    SetUp();
    std::remove(log.c_str());
    InstallSignalHandlers();
    const int64_t start = ClockNowNs();
    if (c.Signal != 0) FakeScheduleAt(start + 2 * Second, [&] { DeliverHeldSignal(c.Signal); });
    ::testing::internal::CaptureStderr();
    const int code = EndCode(9, "/bbs/none/");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.Code) << c.What;
    EXPECT_EQ(said, "Derrikon: ERROR 9: /bbs/none/ is not a valid path.\n") << c.What;
    EXPECT_EQ(ClockNowNs() - start, c.Pause) << c.What;
    const std::vector<std::string> screen = Screen();
    // The closing line is written only when the pause has run its course, so a signal must leave
    // it off the screen.
    EXPECT_EQ(std::find(screen.begin(), screen.end(), "Now returning to BBS.") != screen.end(),
              c.Signal == 0)
        << c.What;
    const auto entries = LogEntries(ReadFileBytes(log));
    // ASSERT stops the test here, because the next check indexes the first entry.
    ASSERT_EQ(entries.size(), 1u) << c.What;
    EXPECT_EQ(entries[0][2], "ERROR 9") << c.What;
  }
}

// ---------------------------------------------------------------------------

class ErrorLogPlace : public ::testing::Test {
 protected:
  // Makes the scratch directory current, so relative values and the default DERERR.LOG land there.
  // The old directory is kept for TearDown, as the current directory belongs to the whole process.
  void SetUp() override {
    ResetDoorEnvironment();
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    cwd = here;
    ASSERT_EQ(chdir(dir.Path.c_str()), 0);
  }
  // Runs before the members are destroyed, so the process has left the scratch directory by the
  // time dir goes. Removing the variable keeps it from later tests.
  void TearDown() override {
    unsetenv("BKILOG");
    [[maybe_unused]] int ignored = chdir(cwd.c_str());
  }
  // Returns the log path the door settles on for a value of BKILOG. nullptr stands for an unset
  // variable, which is a different case from one set to "".
  std::string Locate(const char* value) {
    ResetDoorEnvironment();
    if (value == nullptr)
      unsetenv("BKILOG");
    else
      setenv("BKILOG", value, 1);
    LocateErrorLog();
    return ErrorLogPath();
  }
  ScratchDir dir;
  std::string cwd;
};

TEST_F(ErrorLogPlace, ComesFromBkilog) {
  MakeDirectory(dir / "logs");
  MakeDirectory(dir / "logs.d");
  std::string backslashed = "C:" + dir.Path + "/logs";
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  struct Case {
    std::string Label;
    std::optional<std::string> Value;
    std::string Path;
  };
  const std::string d = dir.Path;
  // An existing directory gets DERERR.LOG appended, even with a dot in its name. A file need not
  // exist, but its directory must. Accepted relative values come back absolute, while each refused
  // value falls back to the bare default name.
  const std::vector<Case> cases = {
      {"unset", std::nullopt, "DERERR.LOG"},
      {"empty", "", "DERERR.LOG"},
      {"blanks only", "   ", "DERERR.LOG"},
      {"directory", d + "/logs", d + "/logs/DERERR.LOG"},
      {"directory with slash", d + "/logs/", d + "/logs/DERERR.LOG"},
      {"blanks around", "  " + d + "/logs  ", d + "/logs/DERERR.LOG"},
      {"backslashes and drive", backslashed, d + "/logs/DERERR.LOG"},
      {"backslash at the end", backslashed + "\\", d + "/logs/DERERR.LOG"},
      {"directory with a dot", d + "/logs.d", d + "/logs.d/DERERR.LOG"},
      {"file", d + "/logs/DOOR.LOG", d + "/logs/DOOR.LOG"},
      {"relative directory", "logs", d + "/logs/DERERR.LOG"},
      {"relative file", "door.log", d + "/door.log"},
      {"missing directory", d + "/none", "DERERR.LOG"},
      {"file in a missing directory", d + "/none/DOOR.LOG", "DERERR.LOG"},
      {"wildcard", d + "/logs/*.LOG", "DERERR.LOG"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Locate(c.Value ? c.Value->c_str() : nullptr), c.Path) << c.Label;
}

// Long directories are taken whole; one whose log path Linux would not take
// leaves the default log, as any other value the door cannot use.
TEST_F(ErrorLogPlace, LongDirectoriesAreTakenWhole) {
  // Includes 79 and 80 because other paths of the door are held to 79 characters; the log path
  // must not be.
  for (const std::size_t length : {60u, 75u, 79u, 80u, 90u, 150u, 300u}) {
    const std::string logs = MakeDirectoryOfLength(dir / std::to_string(length), length);
    EXPECT_EQ(Locate(logs.c_str()), logs + "/DERERR.LOG") << length;
    const std::string file = logs + "/Door.Log";
    EXPECT_EQ(Locate(file.c_str()), file) << length;
  }
  // Linux takes paths of up to 4096 bytes including the ending zero, so this directory is too long
  // as a whole.
  const std::string beyond = dir.Path + "/" + std::string(4100, 'x');
  EXPECT_EQ(Locate(beyond.c_str()), "DERERR.LOG");
  // Here a single name is too long: 256 + 4 = 260 bytes, where common Linux file systems allow
  // 255.
  const std::string longName = dir.Path + "/" + std::string(256, 'x') + ".LOG";
  EXPECT_EQ(Locate(longName.c_str()), "DERERR.LOG");

  const std::string logs = MakeDirectoryOfLength(dir / "shown", 300);
  // Goes on from finding the long path to writing through it, so the length must survive both
  // steps.
  Locate(logs.c_str());
  EXPECT_EQ(EndCode(7, ""), 255);
  EXPECT_EQ(LogEntries(ReadFileBytes(logs + "/DERERR.LOG")).size(), 1u);
}

TEST_F(ErrorLogPlace, TheReportGoesWhereBkilogSays) {
  MakeDirectory(dir / "logs");
  const std::string value = dir / "logs";
  Locate(value.c_str());
  EXPECT_EQ(EndCode(7, ""), 255);
  // Holds only while the scratch path is short enough for the sentence to fit on one row.
  EXPECT_EQ(Row(11), "Error saved in " + dir.Path + "/logs/DERERR.LOG.");
  EXPECT_EQ(LogEntries(ReadFileBytes(dir / "logs/DERERR.LOG")).size(), 1u);
}

TEST_F(ErrorLogPlace, WithoutBkilogTheLogIsInTheCurrentDirectory) {
  Locate(nullptr);
  EXPECT_EQ(EndCode(7, ""), 255);
  // The screen shows the bare name as configured; the file itself is then found in the scratch
  // directory that SetUp made current.
  EXPECT_EQ(Row(11), "Error saved in DERERR.LOG.");
  EXPECT_EQ(LogEntries(ReadFileBytes(dir / "DERERR.LOG")).size(), 1u);
}

}  // namespace
