/*
 * Runs the door's start-up on many command lines and checks either the door state it leaves or the
 * error it ends with. Each row of a table holds the arguments, the expected error number and text,
 * and a check to run on the global state when start-up completes. The fixture first fills a
 * scratch directory with small drop files, and %D is replaced by that directory just before use.
 * Small factories build the checks so that rows can combine them. Separate tests cover long
 * bulletin paths and the clearing of state left by an earlier run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/mtask/multitasker.h"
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

using Check = std::function<void(const std::string& dir)>;

struct LineCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  std::string Label;
  std::vector<std::string> Arguments;  // "%D" stands for the test's directory
  int Error = 0;                       // 0: start-up completes
  std::string Message;                 // "%D" as above
  // The default does nothing. A row that passes {} instead gets an empty function, which would
  // throw if called; that works only with a nonzero Error, where Fields is not run.
  Check Fields = [](const std::string&) {};
  // False makes the fossil double act as if no driver were loaded.
  bool FossilAnswers = true;
};

// The local-only flag and the echo to the console are expected to be opposites, here and in Local
// below.
const Check Remote = [](const std::string&) {
  EXPECT_FALSE(TheDoor.LocalOnly);
  EXPECT_TRUE(TheDoor.LocalEcho);
};
const Check Local = [](const std::string&) {
  EXPECT_TRUE(TheDoor.LocalOnly);
  EXPECT_FALSE(TheDoor.LocalEcho);
};
// Captures copies, because the returned check runs long after the parameters are gone. Calls can
// be nested to join more than two checks.
Check Both(Check a, Check b) {
  return [a, b](const std::string& dir) {
    a(dir);
    b(dir);
  };
}
// The table expects two minutes less than the cap or the drop file's time, whichever is smaller:
// /Z:30 gives 28, and a file with 60 minutes under /Z:200 gives 58. The result does not go below
// 0, and a cap without a drop file gives 90 at most. A limit of 0 minutes is still a known limit,
// with no ticks left.
Check Minutes(int16_t minutes) {
  return [minutes](const std::string&) {
    EXPECT_TRUE(TheDoor.TimeLimitKnown);
    EXPECT_EQ(TheDoor.TimeLimitMinutes, minutes);
    EXPECT_EQ(TheDoor.TimeLeftTicks, minutes * TicksPerMinute);
  };
}
// Having no limit is not the same as having no time: the counter holds a whole day of ticks, and
// the flag tells the cases apart.
const Check NoTimeLimit = [](const std::string&) {
  EXPECT_FALSE(TheDoor.TimeLimitKnown);
  EXPECT_EQ(TheDoor.TimeLeftTicks, WholeDayTicks);
};
// The port counts from 0, so /C:2 expects port 1. The vector is the IRQ plus 8, and the mask has
// only the IRQ's own bit clear: IRQ 4 gives 0Ch and EFh, IRQ 3 gives 0Bh and F7h.
Check OnPort(uint16_t port, uint8_t irq, uint16_t base, uint16_t vector, uint8_t mask) {
  return Both(Remote, [=](const std::string&) {
    EXPECT_EQ(TheDoor.FossilPort, port);
    EXPECT_EQ(TheDoor.ComIrq, irq);
    EXPECT_EQ(TheDoor.PortBase, base);
    EXPECT_EQ(TheDoor.IrqVector, vector);
    EXPECT_EQ(TheDoor.MasterMask, mask);
  });
}
Check HallOfFameAt(std::string path) {
  return
      [path](const std::string& dir) { EXPECT_EQ(TheDoor.HallOfFamePath, ExpandDir(path, dir)); };
}
// A bare /A means 10 minutes. The least accepted is 5, so 4 and negative numbers are refused,
// while 99999 is held at 65535, the most that sixteen bits can take.
Check PlayAgain(uint16_t minutes) {
  return [minutes](const std::string&) {
    EXPECT_TRUE(TheDoor.PlayAgainAllowed);
    EXPECT_EQ(TheDoor.PlayAgainMinutes, minutes);
  };
}
// Compares the whole byte, so a flag set beyond the expected ones fails as well.
Check Flags(uint8_t flags) {
  return [flags](const std::string&) { EXPECT_EQ(TheDoor.CommFlags, flags); };
}
// Expects the name as stored, after underscores have become blanks and the text has been cut to 39
// characters.
Check Name(std::string name) {
  return [name](const std::string&) {
    EXPECT_TRUE(TheDoor.CallerNameKnown);
    EXPECT_EQ(TheDoor.CallerName, name);
  };
}

// These texts are compared letter for letter with the message start-up ends with, so a change of
// wording there has to be made here too.
const std::string Duplicate = "Duplicate directives.";
const std::string Unknown = "Unknown or incorrect argument on command line.";
const std::string BadC = "Invalid or missing value in /C:n.  'n' should be 1-8";
const std::string LocalWithPort = "/L can not be used with either /C or /I";
const std::string BadI = "Invalid format in /I:i:nnnn.";
const std::string XRange = "Hall of Fame limit out of range, must be in 1-19.";

// The table is built before any test has its directory, which is why paths are written with %D.
// Where a row holds two arguments, their order is often the point: start-up takes them from left
// to right and stops at the first fault, so /C:9 before BAD gives error 13, while BAD before /3
// gives error 2. Many rows come in pairs that swap the two.
std::vector<LineCase> Lines() {
  return {
      {"NoArguments",
       {},
       0,
       "",
       Both(Both(Local, NoTimeLimit),
            [](const std::string&) {
              // Without /Y the bulletin goes into the program's directory, which SetUp gives as
              // /opt/door/.
              EXPECT_EQ(TheDoor.HallOfFamePath, "/opt/door/DERHOF.TXT");
              EXPECT_FALSE(TheDoor.CallerNameKnown);
              EXPECT_EQ(TheDoor.ScreenRows, 24);
            })},
      {"LowerCaseLetterReadsPcBoardSys",
       {"/p%D/pcb"},
       0,
       "",
       Both(Name("JOHN DOE"),
            [](const std::string& dir) {
              EXPECT_TRUE(TheDoor.PcBoardDropFile);
              // The argument names only the directory; start-up adds the file name itself.
              EXPECT_EQ(TheDoor.DropFilePath, dir + "/pcb/PCBOARD.SYS");
            })},
      // Comm port.
      {"ComPortLastCharacterCounts", {"/C:21"}, 0, "", OnPort(0, 4, 0x3F8, 0x0C, 0xEF)},
      {"ComPortTwoWithoutColon", {"/C2"}, 0, "", OnPort(1, 3, 0x2F8, 0x0B, 0xF7)},
      {"ComPortLeadingZero", {"/c:04"}, 0, "", OnPort(3, 3, 0x2E8, 0x0B, 0xF7)},
      {"ComPortThreeKeepsIrqFour", {"/C:3"}, 0, "", OnPort(2, 4, 0x3E8, 0x0C, 0xEF)},
      {"ComPortNine", {"/C:9"}, 13, BadC},
      {"ComPortBare", {"/C"}, 13, BadC},
      {"ComPortZero", {"/C:0"}, 13, BadC},
      {"LocalThenComPort", {"/L", "/C:1"}, 16, LocalWithPort},
      {"ComPortThenLocal", {"/C:1", "/L"}, 16, LocalWithPort},
      {"LocalThenUart", {"/L", "/I:4:03F8"}, 16, LocalWithPort},
      {"UartThenLocal", {"/I:4:03F8", "/L"}, 16, LocalWithPort},
      {"LocalBeforeBadComPort", {"/L", "/C:9"}, 16, LocalWithPort},
      {"ComPortThenUart", {"/C:1", "/I:4:03F8"}, 7, Duplicate},
      {"UartThenComPort", {"/I:4:03F8", "/C:1"}, 7, Duplicate},
      {"ComPortTwice", {"/C:1", "/C:2"}, 7, Duplicate},
      {"LocalDoorSysBeforeComPort",
       {"/S%D/local", "/C:2"},
       0,
       "",
       Both(Local,
            [](const std::string&) {
              // The drop file came first and says COM0:, so the later /C:2 is dropped and the port
              // stays 0. In the opposite order, the next row, /C:2 wins and the session is remote
              // on port 1.
              EXPECT_FALSE(TheDoor.ComPortGiven);
              EXPECT_EQ(TheDoor.FossilPort, 0);
            })},
      {"ComPortBeforeLocalDoorSys", {"/C:2", "/S%D/local"}, 0, "", OnPort(1, 3, 0x2F8, 0x0B, 0xF7)},
      {"LocalChainTxtAfterComPort", {"/C:2", "/4%D/chain"}, 0, "", Local},
      {"LocalChainTxtBeforeComPort", {"/4%D/chain", "/C:2"}, 0, "", Local},
      {"RemoteDoorSysGivesItsPort",
       {"/S%D/remote"},
       0,
       "",
       Both(OnPort(0, 4, 0x3F8, 0x0C, 0xEF), Name("Remote Rita"))},
      // The door's own UART.
      {"UartOnTheSlaveController",
       {"/I:B:02F8"},
       0,
       "",
       Both(Remote,
            [](const std::string&) {
              EXPECT_EQ(TheDoor.ComIrq, 11);
              EXPECT_EQ(TheDoor.IrqVector, 0x73);
              EXPECT_EQ(TheDoor.MasterMask, 0xFB);
              EXPECT_EQ(TheDoor.SlaveMask, 0xF7);
              EXPECT_TRUE(TheDoor.IrqOnSlave);
              EXPECT_EQ(TheDoor.PortBase, 0x2F8);
              // Naming the UART directly implies working without a FOSSIL driver, although no F-
              // was given.
              EXPECT_EQ(TheDoor.CommFlags, NoFossil);
              EXPECT_EQ(TheDoor.FossilPort, 0);
            })},
      {"UartLowerCaseWithoutColon",
       {"/i3:02f8"},
       0,
       "",
       Both(Remote,
            [](const std::string&) {
              // IRQ 3 sits on the first controller, so the vector is 08h + 3, the master mask
              // clears bit 3 and the slave mask stays 0.
              EXPECT_EQ(TheDoor.ComIrq, 3);
              EXPECT_EQ(TheDoor.IrqVector, 0x0B);
              EXPECT_EQ(TheDoor.MasterMask, 0xF7);
              EXPECT_EQ(TheDoor.SlaveMask, 0);
              EXPECT_FALSE(TheDoor.IrqOnSlave);
              EXPECT_EQ(TheDoor.PortBase, 0x2F8);
            })},
      {"UartIrqLowerCaseHex",
       {"/I:f:0100"},
       0,
       "",
       [](const std::string&) {
         EXPECT_EQ(TheDoor.ComIrq, 15);
         EXPECT_EQ(TheDoor.IrqVector, 0x77);
         EXPECT_EQ(TheDoor.SlaveMask, 0x7F);
       }},
      {"UartShortAddress", {"/I:4:3F8"}, 17, BadI},
      {"UartLongAddress", {"/I:4:03F80"}, 17, BadI},
      {"UartBare", {"/I"}, 17, BadI},
      {"UartIrqNotHex", {"/I:G:02F8"}, 17, BadI},
      {"UartNoColonAfterIrq", {"/I:4-03F8"}, 17, BadI},
      {"UartAddressNotHex",
       {"/I:4:03G8"},
       18,
       "03G8 is not a valid Hexadecimal address in /I statement."},
      {"UartAddressWithSign",
       {"/I:4:-3F8"},
       18,
       "-3F8 is not a valid Hexadecimal address in /I statement."},
      // Hall of fame limit.
      {"LimitZero", {"/X:0"}, 12, XRange},
      {"LimitTwenty", {"/X:20"}, 12, XRange},
      {"Limit275", {"/X:275"}, 12, XRange},
      {"LimitNegative", {"/X:-1"}, 12, XRange},
      {"LimitHuge", {"/X:99999999999999999999999"}, 12, XRange},
      {"LimitBare", {"/X"}, 2, Unknown},
      {"LimitEmpty", {"/X:"}, 11, "Invalid or missing numeric in /X:nn."},
      {"LimitLetters", {"/X:ten"}, 11, "Invalid or missing numeric in /X:nn."},
      {"LimitWithoutColon",
       {"/X19"},
       0,
       "",
       [](const std::string&) { EXPECT_EQ(TheDoor.HallOfFameLimit, 19); }},
      {"LimitHexAndBlank",
       {"/X: $A"},
       0,
       "",
       [](const std::string&) { EXPECT_EQ(TheDoor.HallOfFameLimit, 10); }},
      {"LimitTwice", {"/X:5", "/X:6"}, 7, Duplicate},
      // Playing again.
      {"PlayAgainBare", {"/A"}, 0, "", PlayAgain(10)},
      {"PlayAgainColonOnly", {"/A:"}, 0, "", PlayAgain(10)},
      {"PlayAgainThirty", {"/A:30"}, 0, "", PlayAgain(30)},
      {"PlayAgainHex", {"/a$10"}, 0, "", PlayAgain(16)},
      {"PlayAgainBeyondSixteenBits", {"/A:99999"}, 0, "", PlayAgain(65535)},
      {"PlayAgainFour", {"/A:4"}, 20, "/A timeleft should be at least 5."},
      {"PlayAgainNegative", {"/A:-30"}, 20, "/A timeleft should be at least 5."},
      {"PlayAgainLetters", {"/A:x"}, 19, "Invalid numeric in /A:x."},
      {"PlayAgainTextBehind", {"/A:10m"}, 19, "Invalid numeric in /A:x."},
      {"PlayAgainTwice", {"/A", "/A:20"}, 7, Duplicate},
      // Door time cap.
      {"NoDropFileThenCap", {"/9", "/Z:30"}, 0, "", NoTimeLimit},
      {"CapThenNoDropFile", {"/Z:30", "/9"}, 0, "", Minutes(28)},
      {"CapBeforeDropFile", {"/Z:30", "/S%D/remote"}, 0, "", Minutes(28)},
      {"CapAfterDropFile", {"/S%D/remote", "/Z:30"}, 0, "", Minutes(28)},
      {"CapAboveTheDropFile", {"/S%D/remote", "/Z:200"}, 0, "", Minutes(58)},
      {"CapAloneIsNinetyAtMost", {"/Z:200"}, 0, "", Minutes(90)},
      {"CapBeyondEightBits",
       {"/Z:300"},
       0,
       "",
       Both(Minutes(90), [](const std::string&) { EXPECT_EQ(TheDoor.MaxDoorMinutes, 255); })},
      {"CapOfOne", {"/Z1"}, 0, "", Minutes(0)},
      {"CapNegative", {"/Z:-5"}, 0, "", Minutes(0)},
      {"CapBare", {"/Z"}, 2, Unknown},
      {"CapEmpty", {"/Z:"}, 6, "Invald or missing numeric in /Z:nn."},
      {"CapLetters", {"/Z:abc"}, 6, "Invald or missing numeric in /Z:nn."},
      {"CapTwice", {"/Z:30", "/Z:40"}, 7, Duplicate},
      // Letters without a directive and bare words.
      {"UnknownLettersIgnored", {"/E", "/V", "/J7", "/e:12"}, 0, "", Local},
      // T reads DOOR32.SYS now.
      {"DropFileLetterT", {"/T:12"}, 9, "12/ is not a valid path."},
      {"BareWord", {"E"}, 2, Unknown},
      {"DashOption", {"-L"}, 2, Unknown},
      {"LoneSlash", {"/"}, 2, Unknown},
      {"EmptyArgument", {""}, 2, Unknown},
      {"FileNameAsArgument", {"Door.Sys"}, 2, Unknown},
      {"FirstFaultyArgumentDecides", {"BAD", "/3"}, 2, Unknown},
      {"FirstFaultyOptionDecides", {"/C:9", "BAD"}, 13, BadC},
      // Comm options and AVATAR/1.
      {"NoFossilAndDeinit", {"F-@"}, 0, "", Flags(NoFossil | FossilDeinit)},
      {"NoFossilWinsOverRequired", {"F-+"}, 0, "", Flags(NoFossil)},
      {"FossilRequired", {"f+", "/C:1"}, 0, "", Flags(FossilRequired)},
      {"PlainF", {"F"}, 0, "", Flags(0)},
      {"FossilRequiredButAbsent",
       {"F+", "/C:1"},
       31,
       "Unable to find/initialize FOSSIL driver.",
       {},
       false},
      {"AvatarAllowed",
       {"A+"},
       0,
       "",
       [](const std::string&) { EXPECT_TRUE(TheDoor.AvatarAllowed); }},
      {"AvatarWordWithoutPlus",
       {"avatar"},
       0,
       "",
       [](const std::string&) { EXPECT_FALSE(TheDoor.AvatarAllowed); }},
      // Caller name.
      {"NameWithUnderscores", {"/N:John_Smith"}, 0, "", Name("John Smith")},
      {"NameCutToThirtyNine", {"/N" + std::string(50, 'x')}, 0, "", Name(std::string(39, 'x'))},
      {"NameBare",
       {"/N"},
       0,
       "",
       [](const std::string&) {
         // A bare /N is no error and does not count as given, so a later /N:Bo is accepted instead
         // of being called a duplicate, as the next row shows.
         EXPECT_FALSE(TheDoor.CallerNameKnown);
         EXPECT_FALSE(TheDoor.NameGiven);
       }},
      {"NameBareThenName", {"/N", "/N:Bo"}, 0, "", Name("Bo")},
      {"NameTwice", {"/N:Al", "/N:Bo"}, 7, Duplicate},
      // Options once only.
      {"OptionsOnce",
       {"/B", "/K", "/Q", "/L"},
       0,
       "",
       Both(Local,
            [](const std::string&) {
              EXPECT_TRUE(TheDoor.BOptionGiven);
              // /K turns its flag off, while the other three options turn theirs on.
              EXPECT_FALSE(TheDoor.CarrierCheck);
              EXPECT_TRUE(TheDoor.QuietLocal);
              EXPECT_TRUE(TheDoor.LocalRequested);
            })},
      {"BTwice", {"/B", "/b"}, 7, Duplicate},
      {"KTwice", {"/K", "/K"}, 7, Duplicate},
      {"LTwice", {"/L", "/L"}, 7, Duplicate},
      {"QTwice", {"/Q", "/Q"}, 7, Duplicate},
      {"YTwice", {"/Y%D", "/Y%D"}, 7, Duplicate},
      // The drop-file rule and the formats not supported.
      {"TwoDropFiles", {"/S%D/remote", "/D%D/remote"}, 7, Duplicate},
      {"DropFileThenNone", {"/S%D/remote", "/9"}, 7, Duplicate},
      {"NoneThenDropFile", {"/9", "/S%D/remote"}, 7, Duplicate},
      {"NoneTwice", {"/9", "/9"}, 7, Duplicate},
      {"Door32", {"/t%D/d32"}, 0, "", Both(Local, Name("Lou"))},
      {"Door32Twice", {"/T%D/d32", "/T%D/d32"}, 7, Duplicate},
      {"Door32ThenDoorSys", {"/T%D/d32", "/S%D/remote"}, 7, Duplicate},
      {"DoorSysThenDoor32", {"/S%D/remote", "/T%D/d32"}, 7, Duplicate},
      {"Door32ThenNone", {"/T%D/d32", "/9"}, 7, Duplicate},
      {"NoneThenDoor32", {"/9", "/T%D/d32"}, 7, Duplicate},
      {"LocalDoor32ThenComPort", {"/T%D/d32", "/C:2"}, 0, "", Local},
      {"LocalDoor32ThenLocal", {"/T%D/d32", "/L"}, 0, "", Local},
      {"Opus", {"/3"}, 3, "Opus-CBCS 1.13  file format not supported yet."},
      {"Sapphire", {"/8"}, 3, "Sapphire BBS  file format not supported yet."},
      {"UnsupportedAfterADropFile",
       {"/S%D/remote", "/u"},
       3,
       "UBBS  file format not supported yet."},
      // Hall-of-fame bulletin.
      {"BulletinDirectory", {"/Y%D"}, 0, "", HallOfFameAt("%D/DERHOF.TXT")},
      {"BulletinDirectoryWithSlash", {"/Y:%D/"}, 0, "", HallOfFameAt("%D/DERHOF.TXT")},
      {"BulletinFile", {"/Y:%D/HOF.TXT"}, 0, "", HallOfFameAt("%D/HOF.TXT")},
      {"BulletinMissingDirectory",
       {"/Y:%D/none/HOF.TXT"},
       8,
       "Path/Filename for Hall of Fame is not valid."},
      {"BulletinWildcard", {"/Y:%D/*.TXT"}, 8, "Path/Filename for Hall of Fame is not valid."},
      {"BulletinBare", {"/Y"}, 2, Unknown},
  };
}

class CommandLine : public ::testing::TestWithParam<LineCase> {
 protected:
  void SetUp() override {
    ResetDoorEnvironment();
    // Has to follow the reset and come before start-up, which derives the default bulletin path
    // from it.
    TheMultitasker.ProgramDir = "/opt/door/";
    TheFossil = &fossil;
    MakeDirectory(dir / "local");
    WriteFileLines(dir / "local/DOOR.SYS",
                   TextLines(52, {{1, "COM0:"}, {10, "Local Lou"}, {19, "60"}, {21, "24"}}));
    MakeDirectory(dir / "remote");
    // The file name is in lower case here and in capitals above, so start-up has to find it in
    // either case on a file system that tells them apart.
    WriteFileLines(dir / "remote/door.sys",
                   TextLines(52, {{1, "COM1:"}, {10, "Remote Rita"}, {19, "60"}, {21, "24"}}));
    MakeDirectory(dir / "chain");
    WriteFileLines(dir / "chain/CHAIN.TXT",
                   TextLines(22, {{2, "Ann"}, {10, "24"}, {15, "0"}, {16, "3600"}, {21, "1"}}));
    MakeDirectory(dir / "d32");
    // Written with bare LF line ends, unlike the files above. The table expects Lou as the
    // caller's name, not Local Lou.
    WriteFileLines(dir / "d32/door32.sys", Door32Sys("0", "", "Local Lou", "Lou", "60"), "\n");
    MakeDirectory(dir / "pcb");
    WriteFileBytes(dir / "pcb/PCBOARD.SYS", PcBoardSys("JOHN DOE", 60, '1'));
  }
  // The double is a member and goes away with the fixture, so the global pointer is cleared first.
  void TearDown() override { TheFossil = nullptr; }
  CallerLineStandIn line;
  FossilDouble fossil;
  ScratchDir dir;
};

TEST_P(CommandLine, GivesTheDoorStateOrTheError) {
  const LineCase& c = GetParam();
  // Must be set before the run, as start-up looks for the driver then.
  fossil.Present = c.FossilAnswers;
  std::vector<std::string> arguments;
  for (const std::string& a : c.Arguments) arguments.push_back(ExpandDir(a, dir.Path));
  const StartupOutcome outcome = RunCommandLine(arguments, dir / "DERERR.LOG");
  if (c.Error == 0) {
    // On failure this prints the error start-up ended with, and it returns before Fields could
    // look at a half-filled state.
    ASSERT_FALSE(outcome.Ended) << outcome.Error << " " << outcome.Message;
    c.Fields(dir.Path);
  } else {
    ASSERT_TRUE(outcome.Ended);
    // The exit code is the same for every error in the table; only the error number and the
    // message tell them apart.
    EXPECT_EQ(outcome.ExitCode, 255);
    EXPECT_EQ(outcome.Error, c.Error);
    EXPECT_EQ(outcome.Message, ExpandDir(c.Message, dir.Path));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLine, ::testing::ValuesIn(Lines()),
                         [](const auto& info) { return info.param.Label; });

// The bulletin's path is kept whole, from /Y or from the program's directory;
// one that Linux would not take, with the temporary name it is written under,
// is not valid.
TEST(CommandLineStart, TheBulletinPathIsKeptWhole) {
  ScratchDir dir;
  for (const std::size_t length : {60u, 70u, 72u, 80u, 90u, 150u, 300u}) {
    SCOPED_TRACE(length);
    // The directory has to exist, since start-up refuses a bulletin path whose directory is
    // missing.
    const std::string where = MakeDirectoryOfLength(dir / std::to_string(length), length);
    struct Case {
      std::vector<std::string> Arguments;
      std::string Path;
    };
    // The four ways to arrive at a path: a directory without a slash, one with it, a full file
    // name, whose letter case is kept, and no argument.
    const std::vector<Case> cases = {
        {{"/Y" + where}, where + "/DERHOF.TXT"},
        {{"/Y:" + where + "/"}, where + "/DERHOF.TXT"},
        {{"/Y:" + where + "/Hof.Txt"}, where + "/Hof.Txt"},
        {{}, where + "/DERHOF.TXT"},  // from the program's directory
    };
    for (const Case& c : cases) {
      ResetDoorEnvironment();
      // The case without arguments takes its path from here, so this has to be set again after
      // each reset.
      TheMultitasker.ProgramDir = where + "/";
      const StartupOutcome outcome = RunCommandLine(c.Arguments, dir / "DERERR.LOG");
      ASSERT_FALSE(outcome.Ended) << outcome.Message;
      EXPECT_EQ(TheDoor.HallOfFamePath, c.Path);
    }
  }
  // Linux takes paths of up to 4095 bytes. With /DERHOF.TXT this one reaches 4080 + 11 = 4091,
  // which still fits, so it is the longer temporary name that goes over.
  const std::string deep = MakeDirectoryOfLength(dir / "deep", 4080);
  // The last two fail on the file name alone, which Linux holds to 255 bytes: 5000 is far beyond
  // that, while 250 + 4 = 254 fits until the temporary name adds to it.
  for (const std::string& argument :
       {"/Y" + deep, "/Y" + deep + "/HOF.TXT", "/Y" + dir.Path + "/" + std::string(5000, 'x'),
        "/Y" + dir.Path + "/" + std::string(250, 'x') + ".TXT"}) {
    ResetDoorEnvironment();
    const StartupOutcome outcome = RunCommandLine({argument}, dir / "DERERR.LOG");
    EXPECT_EQ(outcome.Error, 8) << argument.size();
  }
}

TEST(CommandLineStart, ClearsWhatAnEarlierRunLeftAndArmsTheExitHandler) {
  ResetDoorEnvironment();
  ScratchDir dir;
  // Each value set here differs from what start-up should leave, so a field it failed to clear
  // would show.
  TheDoor.CallerNameKnown = true;
  TheDoor.CallerDetailKnown = true;
  TheDoor.TimeLimitKnown = true;
  TheDoor.GameTimeUp = true;
  TheDoor.ScreenRows = 50;
  // argv needs writable characters and a closing null pointer, as main receives them, so the name
  // is held in a string that is not const.
  std::string arg0 = "derrikon";
  char* argv[] = {arg0.data(), nullptr};
  // DoorStartup is called directly here, so the test itself points the error log into the scratch
  // directory.
  SetConfigName(ErrorLogPathSlot, dir / "DERERR.LOG");
  DoorStartup(1, argv);
  EXPECT_FALSE(TheDoor.CallerNameKnown);
  EXPECT_FALSE(TheDoor.CallerDetailKnown);
  EXPECT_FALSE(TheDoor.TimeLimitKnown);
  EXPECT_FALSE(TheDoor.GameTimeUp);
  EXPECT_EQ(TheDoor.ScreenRows, 24);
  EXPECT_TRUE(ExitHookInstalled(DoorExitHandler));
}

}  // namespace
