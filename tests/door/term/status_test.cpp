/*
 * Drives the sysop's status row and function keys against a fake FOSSIL driver, a fake clock and
 * an in-memory console. Each status test starts from a reset door with a caller on line, sets the
 * globals TheDoor, TheStatus and TheMultitasker by hand, then calls DrawStatusLine or SysopKey.
 * Results are read from three places: row 25 of the console, the bytes sent to the caller, and the
 * globals themselves. Since that state is shared by the whole process, the fixture's reset must
 * run before a test sets anything. The last test needs no door and compares the key table with the
 * README.
 */
#include "door/term/status.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "door/comm/comm.h"
#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "door/term/output.h"
#include "platform/host/host_exit.h"
#include "platform/host/random.h"
#include "platform/text/console.h"
#include "tests/support/comm_double.h"
#include "tests/support/door_env.h"
#include "tests/support/program_end.h"

namespace {

// PC keyboard scan codes, the form in which SysopKey takes a key.
constexpr uint8_t F2 = 0x3C, F7 = 0x41, F8 = 0x42, F9 = 0x43, F10 = 0x44;

// Gives all 80 columns, so a test can also look at column 80, which Drawn cuts off.
std::string Row25() {
  return ConsoleRowText(TheConsole, 25);
}

// The first 79 columns, the status text as drawn.
std::string Drawn() {
  return Row25().substr(0, 79);
}

// Fills with blanks to the 79 columns that Drawn returns; a longer text would be cut to 79 without
// notice.
std::string Padded(std::string text) {
  text.resize(79, ' ');
  return text;
}

// The caller's side is a member of the fixture, so each test has its own record of sent bytes and
// hang-ups.
struct StatusFixture : ::testing::Test {
  FossilDouble Fossil;
  void SetUp() override {
    ResetDoorEnvironment();
    OpenRemoteSession(Fossil);
    TheDoor.LocalEcho = true;  // as start-up leaves it with a caller on line
    StartTimer();
  }
  // The driver double dies with the fixture, so the global pointer must not outlive it.
  void TearDown() override { TheFossil = nullptr; }
  // Sets both halves of a limit: the count alone is not enough, because without TimeLimitKnown
  // page 1 shows no time and F7 and F8 do nothing.
  void Limit(int minutes) {
    TheDoor.TimeLimitKnown = true;
    TheDoor.TimeLeftTicks = minutes * TicksPerMinute;
  }
};

TEST_F(StatusFixture, PagesAsText) {
  struct Case {
    const char* Name;
    uint8_t Page;
    bool NameKnown;
    int LimitMinutes;  // 0: no limit known
    std::string Expected;
  };
  const std::string help =
      "[F2] toggle   [F7] less time   [F8] more time   [F9] hang up   [F10] exit";
  // The page 0 cases append a six-character time to the help, and 73 + 6 fills the 79 columns
  // exactly. A change in the help's length stops the test here instead of failing every page 0
  // case.
  ASSERT_EQ(help.size(), 73u);
  const Case cases[] = {
      {"page 1, nobody known", 1, false, 0, Padded("[F2] toggle Player Name Unknown")},
      {"page 1 with a limit of 30 minutes", 1, false, 30,
       Padded("[F2] toggle Player Name Unknown").substr(0, 67) + "Time:   30.0"},
      {"page 0 without a limit", 0, true, 0, help + "1440.0"},
      {"page 0 with a limit", 0, true, 5, help + "   5.0"},
      {"page 1 with name and detail", 1, true, 0, Padded("[F2] toggle Anne Hollis, Tulsa, OK")},
      {"page 2: the driver", 2, true, 0,
       Padded("[F2] toggle Anne Hollis, Tulsa, OK").substr(0, 79 - 19) + " Test FOSSIL double"},
      {"page 3: the caller's display mode", 3, true, 0,
       Padded("[F2] toggle Anne Hollis, Tulsa, OK").substr(0, 79 - 19) + " Remote Video: ANSI"},
  };
  for (const Case& c : cases) {
    // Everything a case depends on is set again in each round, since a limit or a name from the
    // case before would otherwise show up in this one.
    TheDoor.CallerName = "Anne Hollis";
    TheDoor.CallerDetail = "Tulsa, OK";
    TheDoor.CallerNameKnown = c.NameKnown;
    TheDoor.CallerDetailKnown = c.NameKnown;
    TheDoor.TimeLimitKnown = false;
    // A whole day is what page 0 shows as 1440.0 when no limit is known.
    TheDoor.TimeLeftTicks = WholeDayTicks;
    if (c.LimitMinutes > 0) Limit(c.LimitMinutes);
    TheStatus.StatusPage = c.Page;
    DrawStatusLine();
    EXPECT_EQ(TheStatus.StatusText, c.Expected) << c.Name;
    EXPECT_EQ(Drawn(), c.Expected) << c.Name;
    EXPECT_EQ(Row25()[79], ' ') << c.Name << ": column 80 is never written";
  }
}

TEST_F(StatusFixture, RemoteModeNames) {
  const std::pair<TerminalMode, const char*> modes[] = {{TerminalMode::Ascii, "ASCII"},
                                                        {TerminalMode::Ansi, "ANSI"},
                                                        {TerminalMode::Avatar, "AVATAR"},
                                                        {TerminalMode::None, "Unknown"}};
  TheStatus.StatusPage = 3;
  for (const auto& [mode, name] : modes) {
    TheTerminal.RemoteMode = mode;
    DrawStatusLine();
    // The mode is set against the right edge, so its start depends on the name's length: " Remote
    // Video: AVATAR" has 21 characters and starts at index 58, while the ASCII one has 20 and
    // starts at 59.
    const std::string tail = std::string(" Remote Video: ") + name;
    EXPECT_EQ(Drawn().substr(79 - tail.size()), tail);
  }
}

// The full text would be 12 + 39 + 2 + 39 = 92 characters, so the last 13 of the detail are lost
// and 26 remain.
TEST_F(StatusFixture, LongNameAndDetailAreCutAtColumn79) {
  TheDoor.CallerName = std::string(39, 'N');
  TheDoor.CallerDetail = std::string(39, 'D');
  TheDoor.CallerNameKnown = TheDoor.CallerDetailKnown = true;
  DrawStatusLine();
  EXPECT_EQ(Drawn(),
            ("[F2] toggle " + std::string(39, 'N') + ", " + std::string(39, 'D')).substr(0, 79));
}

TEST_F(StatusFixture, DrawsInYellowAndPutsCursorWindowAndColorsBack) {
  // This window ends at row 24, so row 25 can't be reached through it. Drawing has to leave the
  // window and then restore it along with the cursor, whose position is relative to the window.
  ConsoleSetWindow(TheConsole, 1, 18, 80, 24);
  ConsoleGotoXY(TheConsole, 14, 3);
  DoorAttr(0x1F);
  DoorBackground(1);
  const uint16_t before = SaveAttrs();
  // The door's saved colors and the console's current attribute are compared separately, as one
  // could be restored without the other.
  const uint8_t consoleAttr = TheConsole.Attr;
  DrawStatusLine();
  for (int col = 1; col <= 79; ++col) EXPECT_EQ(ConsoleCellAt(TheConsole, col, 25).Attr, 0x0E);
  EXPECT_EQ(TheConsole.WinTop, 18);
  EXPECT_EQ(TheConsole.WinBottom, 24);
  EXPECT_EQ(ConsoleWhereX(TheConsole), 14);
  EXPECT_EQ(ConsoleWhereY(TheConsole), 3);
  EXPECT_EQ(SaveAttrs(), before);
  EXPECT_EQ(TheConsole.Attr, consoleAttr);
  EXPECT_TRUE(Fossil.TakeSent().find("toggle") == std::string::npos)
      << "the status line is for the sysop only";
}

TEST_F(StatusFixture, NothingIsDrawnOnPage4OrInLocalPlayButTheTickIsKept) {
  FakeClockSet(AtTick(200));
  TimerPump();
  TheStatus.StatusPage = 4;
  DrawStatusLine();
  EXPECT_EQ(Row25(), std::string(80, ' '));
  EXPECT_EQ(TheStatus.StatusDrawnTick, 200);

  TheStatus.StatusPage = 1;
  TheDoor.LocalOnly = true;
  // No TimerPump follows this time, so the 300 expected below shows that DrawStatusLine picks up
  // the new tick by itself.
  FakeClockSet(AtTick(300));
  DrawStatusLine();
  EXPECT_EQ(Row25(), std::string(80, ' '));
  EXPECT_EQ(TheStatus.StatusDrawnTick, 300);
}

TEST_F(StatusFixture, F2CyclesThePagesInRemotePlayOnly) {
  TheDoor.LocalOnly = true;
  SysopKey(F2);
  EXPECT_EQ(TheStatus.StatusPage, 1);
  EXPECT_EQ(Row25(), std::string(80, ' '));

  TheDoor.LocalOnly = false;
  // Starting from page 1, the help page comes first, then the driver, the display mode and the
  // page that draws nothing, before page 1 returns.
  const uint8_t order[] = {0, 2, 3, 4, 1};
  std::string page3;
  for (uint8_t expected : order) {
    SysopKey(F2);
    EXPECT_EQ(TheStatus.StatusPage, expected);
    if (expected == 3) page3 = Drawn();
    if (expected == 4) {
      EXPECT_EQ(Drawn(), page3) << "page 4 leaves the row as it was";
    }
  }
  EXPECT_EQ(Drawn(), Padded("[F2] toggle Player Name Unknown"));
}

TEST_F(StatusFixture, F7AndF8MoveTheTimeAccount) {
  // Without a known limit neither key does anything, even on page 0.
  TheStatus.StatusPage = 0;
  SysopKey(F7);
  SysopKey(F8);
  EXPECT_EQ(TheDoor.TimeLeftTicks, WholeDayTicks);
  EXPECT_EQ(Row25(), std::string(80, ' '));

  TheStatus.StatusPage = 1;
  Limit(30);
  SysopKey(F8);
  EXPECT_EQ(TheDoor.TimeLeftTicks, 31 * TicksPerMinute);
  EXPECT_EQ(Drawn().substr(67), "Time:   31.0");

  // The clock stands still in this test, so only the keys move the count: 50 - 1092 = -1042 ticks.
  // That is about -0.95 minutes, which the row rounds to -1.0.
  TheDoor.TimeLeftTicks = 50;
  SysopKey(F7);
  EXPECT_EQ(TheDoor.TimeLeftTicks, -1042);
  EXPECT_TRUE(TheMultitasker.TimeExpired);
  EXPECT_EQ(Drawn().substr(67), "Time:   -1.0");

  // More time after the end leaves the time expired.
  SysopKey(F8);
  EXPECT_EQ(TheDoor.TimeLeftTicks, 50);
  EXPECT_TRUE(TheMultitasker.TimeExpired);
  // Less time that still leaves some clears it.
  TheDoor.TimeLeftTicks = 5000;
  SysopKey(F7);
  EXPECT_FALSE(TheMultitasker.TimeExpired);

  // Off pages 0 and 1 the count changes but nothing is drawn.
  TheStatus.StatusPage = 2;
  const std::string before = Row25();
  SysopKey(F8);
  EXPECT_EQ(Row25(), before);
}

TEST_F(StatusFixture, TimeRunsWithTheClockAndF7CountsFromThere) {
  Limit(10);
  FakeClockSet(AtTick(100));
  SysopKey(F7);  // the 100 ticks that fell due are counted first
  // 10920 - 100 - 1092 leaves 9728 ticks, about 8.9 minutes, and MinutesLeft drops the fraction to
  // give 8.
  EXPECT_EQ(TheDoor.TimeLeftTicks, 9 * TicksPerMinute - 100);
  EXPECT_EQ(MinutesLeft(), 8);
}

// A minute is 1092 ticks and fractions are dropped, so 1091 gives 0 with time still running. A
// count of zero or less gives -1 instead, and asking for the minutes is what sets TimeExpired.
// INT32_MAX ticks would be nearly two million minutes, too many for 16 bits, so the result stops
// at INT16_MAX.
TEST_F(StatusFixture, MinutesLeft) {
  struct Case {
    int32_t Ticks;
    int16_t Minutes;
    bool Expired;
  };
  for (const Case c :
       {Case{1091, 0, false}, Case{1092, 1, false}, Case{30 * 1092, 30, false}, Case{0, -1, true},
        Case{-5, -1, true}, Case{INT32_MAX, INT16_MAX, false}}) {  // clamped, never wrapped
    TheDoor.TimeLeftTicks = c.Ticks;
    TheMultitasker.TimeExpired = false;
    EXPECT_EQ(MinutesLeft(), c.Minutes) << c.Ticks;
    EXPECT_EQ(TheMultitasker.TimeExpired, c.Expired) << c.Ticks;
  }
}

TEST_F(StatusFixture, F9InLocalPlayEndsAtOnceWithoutNoise) {
  TheDoor.LocalOnly = true;
  EXPECT_EQ(EndCode([] { SysopKey(F9); }), 0);
  EXPECT_EQ(Fossil.TakeSent(), "");
  EXPECT_EQ(Fossil.LowerDtrCalls, 0);
  EXPECT_FALSE(TheDoor.CarrierLost);
}

TEST_F(StatusFixture, F9InRemotePlaySendsNoiseAndABellThenHangsUp) {
  // 8 + 5 characters: 33 + 0, 33 + 221, then 33 + 10 for the rest.
  std::vector<double> draws = {5, 0, 221};
  for (int i = 0; i < 11; ++i) draws.push_back(10);
  ScriptRandom(draws);
  // Empties the record of what was sent before the key, so the comparison below can be exact.
  Fossil.TakeSent();
  EXPECT_EQ(EndCode([] { SysopKey(F9); }), 0);
  std::string expected = "!\xFE";
  expected += std::string(11, '+');
  expected += '\a';
  EXPECT_EQ(Fossil.TakeSent(), expected);
  EXPECT_EQ(Fossil.LowerDtrCalls, 1);
  EXPECT_TRUE(TheDoor.CarrierLost);
}

TEST_F(StatusFixture, F10TellsBothSidesAndEnds) {
  TheDoor.ScreenRows = 24;
  Fossil.TakeSent();
  EXPECT_EQ(EndCode([] { SysopKey(F10); }), 0);
  const std::string sent = Fossil.TakeSent();
  const std::string text =
      "The SysOp has terminated this program.\r\nPlease standby as control returns to the BBS.";
  ASSERT_GE(sent.size(), text.size());
  // Only the end of the output is compared, because the screen clearing comes before the text.
  EXPECT_EQ(sent.substr(sent.size() - text.size()), text);
  EXPECT_NE(sent.find("\x1b[2J"), std::string::npos) << "the caller's screen is cleared first";
  EXPECT_EQ(ConsoleRowText(TheConsole, 1).substr(0, 38), "The SysOp has terminated this program.");
  EXPECT_EQ(ConsoleRowText(TheConsole, 2).substr(0, 45),
            "Please standby as control returns to the BBS.");
  EXPECT_FALSE(TheDoor.CarrierLost);
}

// The README tells the sysop of every key in the table, in its words, and of no other.
TEST(SysopKeyTable, TheReadmeNamesEachKeyAsTheKeyHelpDoes) {
  std::ifstream in(std::string(DERRIKON_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(in) << "README.md";
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string readme = whole.str();
  const std::size_t from = readme.find("## The sysop's keys\n");
  ASSERT_NE(from, std::string::npos);
  // If this is the README's last section the search finds nothing, and the resulting huge length
  // makes substr run to the end of the text.
  const std::string section = readme.substr(from, readme.find("\n## ", from + 1) - from);
  std::size_t items = 0;
  for (std::size_t at = section.find("\n- "); at != std::string::npos;
       at = section.find("\n- ", at + 1))
    ++items;
  // The equal count rules out extra items in the README, while the loop below finds each key of
  // the table; neither check is enough alone.
  EXPECT_EQ(items, SysopKeys.size()) << section;
  for (const SysopKeyRow& key : SysopKeys) {
    const std::string item =
        "\n- `" + std::string(key.Name) + "`, *" + std::string(key.Help) + "*: ";
    EXPECT_NE(section.find(item), std::string::npos) << item;
  }
}

}  // namespace
