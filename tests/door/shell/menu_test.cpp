/*
 * Drives the door's screen-size check and its display-mode menu, then compares what the caller's
 * line and the console received. One group of tests has a remote caller whose keys come through
 * the fossil double; the other has no caller and feeds the console keyboard. Keys are scheduled
 * for a tick before the call that waits for them, because that call runs to its end before the
 * test gets control back. Results are read from the sent bytes, the console rows and the fields of
 * TheTerminal.
 */
#include <gtest/gtest.h>

#include <string>

#include "door/mtask/multitasker.h"
#include "door/shell/display_menu.h"
#include "door/state/door_state.h"
#include "door/term/output.h"
#include "platform/console/keyboard.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/text/console.h"
#include "tests/support/comm_double.h"
#include "tests/support/door_env.h"
#include "tests/support/local_stream.h"
#include "tests/support/program_end.h"

namespace {

// The cast keeps a character above 7Fh from turning negative where char is signed.
KeySet Keys(std::string_view chars) {
  KeySet set;
  for (const char c : chars) set.set(static_cast<uint8_t>(c));
  return set;
}

// The expected texts carry their indentation and line ends, so a test can join them into the exact
// bytes the caller gets.
const std::string MenuHead = "\r\nBefore we get started, please pick a display mode: \r\n\r\n";
const std::string EntryQ = "       \"Q\" None - Exit game now\r\n";
const std::string Entry1 = "       \"1\" ANSI Color\r\n";
const std::string Entry2 = "       \"2\" ANSI Monochrome\r\n";
const std::string Entry3 = "       \"3\" AVATAR/1 Color\r\n";
const std::string Entry4 = "       \"4\" AVATAR/1 Monochrome\r\n";
const std::string EntryC = "       \"C\" Direct Video Color\r\n";
const std::string EntryM = "       \"M\" Direct Video Monochrome\r\n";
const std::string Thanks = "Thank you.  Please enjoy the game.\r\n";

// Finds the console row holding text, 0 when none does.
int RowWith(std::string_view text) {
  // Rows count from 1, which leaves 0 free to mean "not found"; the topmost match wins.
  for (int row = 1; row <= ConsoleRows; ++row)
    if (ConsoleRowText(TheConsole, row).find(text) != std::string::npos) return row;
  return 0;
}

// Adds nothing to the shared fixture; the separate type gives these tests their own suite name.
struct CallerMenu : CallerOnLine {};

TEST_F(CallerMenu, RefusesAShortScreenWaitsForAKeyAndEnds) {
  // One row below the 23 asked for, the nearest value that must be refused.
  TheDoor.ScreenRows = 22;
  fossil.Script("x");  // typed before the question: flushed
  CallerTypesAtTick(50, "y");
  // EndCode gives the exit code if the lambda ends the program and -1 if it returns, so 0 also
  // proves that the program ended.
  EXPECT_EQ(EndCode([] { CheckScreenSize(23); }), 0);
  EXPECT_GE(TheMultitasker.TickCount, 50);  // it waited for the key typed later
  EXPECT_EQ(fossil.TakeSent(),
            "\r\nYour setup shows that your screen only displays 22 lines.\r\n"
            "This game requires a minimum of 23 lines.\r\n"
            "Check your BBS settings and make the needed changes before trying again.\r\n"
            "Thank you.  Please press almost any key to return to your BBS. "
            "\r\n\r\nPlease wait... returning to the BBS.\r\n");
}

TEST_F(CallerMenu, WithoutAvatarShowsThreeEntriesAndIgnoresOtherKeys) {
  // The menu has to skip seven keys before the 2: 3, 4 and 0 are not in the set, and direct video
  // is not offered to a caller in either case of its letters.
  CallerTypesAtTick(10, "340cmCM2");
  ChooseDisplayMode(Keys("12Q"));
  // The first blank line closes the menu and the second follows the choice; the quit test below
  // gets only the first.
  EXPECT_EQ(fossil.TakeSent(),
            MenuHead + EntryQ + Entry1 + Entry2 + "\r\n" + "\r\n" + "\x1b[00;37;01m" + Thanks);
  EXPECT_EQ(TheTerminal.RemoteMode, TerminalMode::Ansi);
  EXPECT_FALSE(TheTerminal.RemoteColor);
  EXPECT_EQ(TheTerminal.LocalMode, TerminalMode::DirectVideo);
  EXPECT_TRUE(fossil.Incoming.empty());  // every key up to the 2 was read
}

TEST_F(CallerMenu, WithAvatarShowsFiveEntriesButNoDirectVideo) {
  CallerTypesAtTick(10, "1");
  // Having 3 and 4 in the set is what brings up the two AVATAR/1 entries.
  ChooseDisplayMode(Keys("1234Q"));
  EXPECT_EQ(fossil.TakeSent(), MenuHead + EntryQ + Entry1 + Entry2 + Entry3 + Entry4 + "\r\n" +
                                   "\r\n" + "\x1b[00;32;01m" + Thanks);
}

struct CallerChoice {
  const char* Key;
  TerminalMode Mode;
  bool Color;
  const char* ThanksColor;  // the bytes of 10/15 in front of the last line
};

TEST_F(CallerMenu, EachChoiceSetsTheCallersSideAndTheConsoleFollowsTheColor) {
  // Color 10 is 32 with bold in ANSI, while AVATAR/1 carries the attribute byte itself, 0Ah.
  // Monochrome turns both into bright white, 37 with bold or 0Fh.
  const CallerChoice cases[] = {
      {"1", TerminalMode::Ansi, true, "\x1b[00;32;01m"},
      {"2", TerminalMode::Ansi, false, "\x1b[00;37;01m"},
      {"3", TerminalMode::Avatar, true, "\x16\x01\x0a"},
      {"4", TerminalMode::Avatar, false, "\x16\x01\x0f"},
  };
  for (const CallerChoice& c : cases) {
    SCOPED_TRACE(c.Key);
    // Each choice leaves its mode and color in TheTerminal, so every case starts from a fresh
    // state; the session and the timer have to be set up again after the reset.
    ResetDoorEnvironment();
    OpenRemoteSession(fossil);
    StartTimer();
    TheDoor.LocalEcho = true;  // the sysop watches
    fossil.TakeSent();
    CallerTypesAtTick(10, c.Key);
    ChooseDisplayMode(Keys("1234Q"));
    const std::string sent = fossil.TakeSent();
    // Only the tail is compared, as the tests above already pin the menu's text.
    EXPECT_TRUE(sent.ends_with(std::string("\r\n\r\n") + c.ThanksColor + Thanks)) << sent;
    EXPECT_EQ(TheTerminal.RemoteMode, c.Mode);
    EXPECT_EQ(TheTerminal.RemoteColor, c.Color);
    EXPECT_EQ(TheTerminal.LocalColor, c.Color);
    EXPECT_EQ(TheTerminal.LocalMode, TerminalMode::DirectVideo);  // the console keeps direct video
    const int row = RowWith("Thank you.  Please enjoy the game.");
    // Row 0 is no console row, so the test stops here rather than read a cell from it.
    ASSERT_NE(row, 0);
    // The low four bits of the attribute are the foreground color.
    EXPECT_EQ(ConsoleCellAt(TheConsole, 1, row).Attr & 0x0F, c.Color ? 0x0A : 0x0F);
  }
}

TEST_F(CallerMenu, LowerCaseQEndsTheProgram) {
  // The set holds only the capital Q, so the menu must fold the case of the key.
  CallerTypesAtTick(10, "q");
  EXPECT_EQ(EndCode([] { ChooseDisplayMode(Keys("12Q")); }), 0);
  EXPECT_EQ(fossil.TakeSent(), MenuHead + EntryQ + Entry1 + Entry2 + "\r\n");
}

TEST_F(CallerMenu, PlainTextWhenTheSetOffersIt) {
  CallerTypesAtTick(10, "0");
  ChooseDisplayMode(Keys("012Q"));
  // The "0" entry comes between Q and 1, and no color bytes precede the last line because plain
  // text has none.
  EXPECT_EQ(fossil.TakeSent(), MenuHead + EntryQ + "       \"0\" ASCII text\r\n" + Entry1 + Entry2 +
                                   "\r\n" + "\r\n" + Thanks);
  EXPECT_EQ(TheTerminal.RemoteMode, TerminalMode::Ascii);
  EXPECT_FALSE(TheTerminal.RemoteColor);
  EXPECT_EQ(TheTerminal.LocalMode, TerminalMode::DirectVideo);
}

// The sysop plays at the console.
struct ConsoleMenu : ::testing::Test {
  // Tests that loop over cases call this again before each one, so it has to be repeatable.
  void SetUp() override {
    ResetDoorEnvironment();
    StartTimer();
    CaptureLocalStream();
  }
  void TypeAt(int64_t ticks, std::string bytes) {
    // The lambda keeps its own copy of the bytes since it runs after TypeAt has returned, and it
    // reads the clock only then, so the keys carry the time at which they are typed.
    FakeScheduleAt(AtTick(ticks), [bytes] { KeyboardFeed(TheKeyboard, bytes, ClockNowNs()); });
  }
};

TEST_F(ConsoleMenu, AddsTheDirectVideoEntries) {
  ASSERT_TRUE(TheDoor.LocalOnly);
  // Neither case of C is in the set passed below: at the console the menu accepts the direct video
  // keys by itself.
  TypeAt(10, "c");
  ChooseDisplayMode(Keys("1234Q"));
  const char* entries[] = {"\"Q\" None - Exit game now",   "\"1\" ANSI Color",
                           "\"2\" ANSI Monochrome",        "\"3\" AVATAR/1 Color",
                           "\"4\" AVATAR/1 Monochrome",    "\"C\" Direct Video Color",
                           "\"M\" Direct Video Monochrome"};
  const int first = RowWith("Before we get started, please pick a display mode:");
  ASSERT_NE(first, 0);
  // One blank row follows the heading, so the seven entries fill rows first + 2 to first + 8 and
  // row first + 9 must be blank again.
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(
        ConsoleRowText(TheConsole, first + 2 + i).substr(0, 7 + std::string(entries[i]).size()),
        std::string("       ") + entries[i]);
  EXPECT_EQ(ConsoleRowText(TheConsole, first + 9).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(TakeLocalStream(), "");  // direct video never uses standard output
}

TEST_F(ConsoleMenu, WithoutAvatarTheConsoleStillOffersDirectVideo) {
  struct Case {
    const char* Keys;  // the Avatar keys are not in the set: ignored
    bool Color;
    uint8_t ThanksColor;
  };
  for (const Case& c : {Case{"34m", false, 0x0F}, Case{"C", true, 0x0A}}) {
    SCOPED_TRACE(c.Keys);
    SetUp();
    TypeAt(10, c.Keys);
    ChooseDisplayMode(Keys("12Q"));
    EXPECT_NE(RowWith("\"C\" Direct Video Color"), 0);
    EXPECT_EQ(RowWith("\"3\" AVATAR/1 Color"), 0);
    // A direct video choice takes the remote side to None, whereas the emulation choices in the
    // next test leave it at Ansi.
    EXPECT_EQ(TheTerminal.RemoteMode, TerminalMode::None);
    EXPECT_EQ(TheTerminal.LocalMode, TerminalMode::DirectVideo);
    EXPECT_EQ(TheTerminal.LocalColor, c.Color);
    const int row = RowWith("Thank you.  Please enjoy the game.");
    ASSERT_NE(row, 0);
    EXPECT_EQ(ConsoleCellAt(TheConsole, 1, row).Attr & 0x0F, c.ThanksColor);
  }
}

TEST_F(ConsoleMenu, AnEmulationSwitchesTheConsoleItself) {
  struct Case {
    const char* Key;
    TerminalMode Mode;
    bool Color;
    std::string Tail;  // what standard output receives after the switch
  };
  // The menu itself is still drawn in direct video, so the stream starts only with the line end
  // after the choice, preceded for AVATAR/1 by its setup bytes.
  const Case cases[] = {
      {"1", TerminalMode::Ansi, true, "\r\n\x1b[00;32;01m" + Thanks},
      {"2", TerminalMode::Ansi, false, "\r\n\x1b[00;37;01m" + Thanks},
      {"3", TerminalMode::Avatar, true,
       std::string("\x16=R\x16\x16\xff\x03\x19\x01\x19P\r\n\x16\x01\x0a") + Thanks},
      {"4", TerminalMode::Avatar, false,
       std::string("\x16=R\x16\x16\xff\x03\x19\x01\x19P\r\n\x16\x01\x0f") + Thanks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Key);
    SetUp();
    TypeAt(10, c.Key);
    ChooseDisplayMode(Keys("1234Q"));
    EXPECT_EQ(TheTerminal.LocalMode, c.Mode);
    EXPECT_EQ(TheTerminal.LocalColor, c.Color);
    EXPECT_EQ(TheTerminal.RemoteMode, TerminalMode::Ansi);  // no caller: left alone
    EXPECT_EQ(TakeLocalStream(), c.Tail);
  }
}

TEST_F(ConsoleMenu, QEndsTheProgram) {
  TypeAt(10, "Q");
  EXPECT_EQ(EndCode([] { ChooseDisplayMode(Keys("12Q")); }), 0);
  // The program ended before the closing line was written.
  EXPECT_EQ(RowWith("Thank you."), 0);
}

}  // namespace
