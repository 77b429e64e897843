/*
 * Checks the bytes and console changes that the Door output calls produce for two sides, the
 * caller on the line and the sysop's local screen, in the None, ASCII, ANSI, AVATAR and direct
 * video modes. The fixture collects the caller's bytes in a FOSSIL double and the local ones in a
 * recorder, and usually switches one side off so that a result can be blamed on the other. Each
 * side caches its attribute and AVATAR window level in TheTerminal, and many expectations depend
 * on that cache, so tests set it before they act. Later tests cover the console itself, start,
 * exit, and real standard output through a pipe.
 */
#include "door/term/output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "door/comm/comm.h"
#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "door/term/status.h"
#include "platform/console/sysop_terminal.h"
#include "platform/host/host_exit.h"
#include "platform/text/console.h"
#include "tests/support/comm_double.h"
#include "tests/support/door_env.h"
#include "tests/support/local_stream.h"
#include "tests/support/program_end.h"

namespace {

// Builds expected output from numbers, so that zero bytes and values above 0x7F can be part of it;
// a plain string literal would end at the first zero.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string Repeat(char c, std::size_t n) {
  return std::string(n, c);
}

const char* ModeName(TerminalMode m) {
  switch (m) {
    case TerminalMode::None:
      return "None";
    case TerminalMode::Ascii:
      return "Ascii";
    case TerminalMode::Ansi:
      return "Ansi";
    case TerminalMode::Avatar:
      return "Avatar";
    case TerminalMode::DirectVideo:
      return "DirectVideo";
  }
  // Reached for a value outside the enumeration, so a trace message can still be built.
  return "?";
}

// One side of the output in one emulation; the other side is switched off so
// that what is captured belongs to this side alone.
struct Side {
  bool Remote;
  TerminalMode Mode;
};

std::string SideName(const Side& s) {
  return std::string(s.Remote ? "remote " : "local ") + ModeName(s.Mode);
}

// The order in SetUp matters: the reset comes first, as it would undo a session or a recorder set
// up before it.
class OutputTest : public testing::Test {
 protected:
  // The session refers to this object through the global TheFossil, so the pointer has to be
  // cleared before the fixture is destroyed.
  FossilDouble fossil;

  void SetUp() override {
    ResetDoorEnvironment();
    OpenRemoteSession(fossil);
    CaptureLocalStream();
  }

  void TearDown() override { TheFossil = nullptr; }

  // Chooses the active side and its mode, then drops anything captured so far. Attributes, window
  // and color flags stay as they were, so a test that loops over sides sets those itself after
  // this call.
  void Use(const Side& s) {
    TheDoor.LocalOnly = !s.Remote;
    TheDoor.LocalEcho = false;
    if (s.Remote) {
      TheTerminal.RemoteMode = s.Mode;
    } else {
      TheTerminal.LocalMode = s.Mode;
    }
    Flush();
  }

  // A caller on line with the console echoing in direct video.
  void UseRemoteWithEcho(TerminalMode remote) {
    TheDoor.LocalOnly = false;
    TheDoor.LocalEcho = true;
    TheTerminal.RemoteMode = remote;
    TheTerminal.LocalMode = TerminalMode::DirectVideo;
    Flush();
  }

  // Taking the output also empties it. Two calls in a row thus separate what two operations sent,
  // and an empty second result means that nothing was added.
  std::string Out(const Side& s) { return s.Remote ? fossil.TakeSent() : TakeLocalStream(); }

  // Returns a reference so that a test can both preset the cached attribute and read it back
  // without asking which side is meant.
  uint8_t& Cache(const Side& s) {
    return s.Remote ? TheTerminal.RemoteAttr : TheTerminal.LocalAttr;
  }
  uint8_t& Level(const Side& s) {
    return s.Remote ? TheTerminal.RemoteWindowLevel : TheTerminal.LocalWindowLevel;
  }

  void Flush() {
    fossil.TakeSent();
    TakeLocalStream();
  }

  static std::vector<Side> BothSides(TerminalMode m) { return {{true, m}, {false, m}}; }
};

// ---------------------------------------------------------------------------
// Colors

struct ColorCase {
  // A row starts from a known cache, runs Act and compares both the bytes sent and the cache left
  // behind. The cache matters as much as the bytes, because it decides whether the next color is
  // sent at all.
  TerminalMode Mode;
  uint8_t StartCache;
  // Selects which argument of DoorColor counts: the first when true, the second when false.
  // DoorAttr and DoorBackground do not look at it in these rows.
  bool ColorFlag;
  std::function<void()> Act;
  std::string Expected;
  uint8_t CacheAfter;
};

TEST_F(OutputTest, ColorSequencesAndCacheOnBothSides) {
  // Attributes have the color in bits 0 to 3, the background in bits 4 to 6 and blink in bit 7.
  // DoorAttr replaces color and blink and keeps the background: a cached 0x67 with 0x8C gives 0x80
  // + 0x60 + 0x0C = 0xEC. The ANSI color sequence may start with a 00 that resets everything,
  // which is why a background other than black follows it again.
  const auto A = TerminalMode::Ansi;
  const auto V = TerminalMode::Avatar;
  const std::vector<ColorCase> cases = {
      // Color argument chosen by the color flag.
      {A, 0x07, true, [] { DoorColor(0x0E, 0x07); }, "\x1b[00;33;01m", 0x0E},
      {A, 0x07, false, [] { DoorColor(0x0E, 0x07); }, "", 0x07},
      {A, 0x07, false, [] { DoorColor(0x0E, 0x0F); }, "\x1b[00;37;01m", 0x0F},
      // The four rows of the ANSI table.
      {A, 0x07, false, [] { DoorAttr(0x04); }, "\x1b[00;31m", 0x04},
      {A, 0x07, false, [] { DoorAttr(0x09); }, "\x1b[00;34;01m", 0x09},
      {A, 0x07, false, [] { DoorAttr(0x82); }, "\x1b[00;32;05m", 0x82},
      {A, 0x07, false, [] { DoorAttr(0x8C); }, "\x1b[31;01;05m", 0x8C},
      {A, 0x07, false, [] { DoorAttr(0x00); }, "\x1b[00;30m", 0x00},
      // A color already in force costs nothing; background bits of the
      // argument are ignored.
      {A, 0x0E, false, [] { DoorAttr(0x0E); }, "", 0x0E},
      {A, 0x1E, false, [] { DoorAttr(0x4E); }, "", 0x1E},
      // A cached background goes out again after the color.
      {A, 0x67, false, [] { DoorAttr(0x8C); }, "\x1b[31;01;05m\x1b[43m", 0xEC},
      {A, 0x17, false, [] { DoorAttr(0x7F); }, "\x1b[00;37;01m\x1b[44m", 0x1F},
      {A, 0x47, false, [] { DoorAttr(0x86); }, "\x1b[00;33;05m\x1b[41m", 0xC6},
      // Backgrounds.
      {A, 0x07, false, [] { DoorBackground(0x0E); }, "\x1b[43m", 0x67},
      {A, 0x67, false, [] { DoorBackground(0x06); }, "", 0x67},
      {A, 0x67, false, [] { DoorBackground(0x00); }, "\x1b[40m", 0x07},
      {A, 0x8E, false, [] { DoorBackground(0x01); }, "\x1b[44m", 0x9E},
      {A, 0x07, true,
       [] {
         // The low three bits of 0x0E are 6, so the cache becomes 0x67. The color then adds blink
         // and 6, giving 0xE6, and the background has to be sent a second time after the reset in
         // the color sequence.
         DoorBackground(0x0E);
         DoorColor(0x86, 0x80);
       },
       "\x1b[43m\x1b[00;33;05m\x1b[43m", 0xE6},
      // AVATAR/1: blink goes separately and is never cached.
      {V, 0x07, false, [] { DoorAttr(0x8E); }, Bytes({0x16, 0x02, 0x16, 0x01, 0x0E}), 0x0E},
      {V, 0x07, false,
       [] {
         // Since blink is not in the AVATAR cache, the second identical call cannot be recognized
         // as needless and sends the same five bytes again.
         DoorAttr(0x8E);
         DoorAttr(0x8E);
       },
       Bytes({0x16, 0x02, 0x16, 0x01, 0x0E, 0x16, 0x02, 0x16, 0x01, 0x0E}), 0x0E},
      {V, 0x07, false,
       [] {
         // Without blink the cache matches after the first call, so the second sends nothing.
         DoorAttr(0x0E);
         DoorAttr(0x0E);
       },
       Bytes({0x16, 0x01, 0x0E}), 0x0E},
      {V, 0x07, true, [] { DoorColor(0x0C, 0x0F); }, Bytes({0x16, 0x01, 0x0C}), 0x0C},
      {V, 0x07, false, [] { DoorBackground(0x01); }, Bytes({0x16, 0x01, 0x17}), 0x17},
      {V, 0x0E, false, [] { DoorBackground(0x0C); }, Bytes({0x16, 0x01, 0x4E}), 0x4E},
      {V, 0x4E, false, [] { DoorBackground(0x04); }, "", 0x4E},
      // The attribute code sets the background too: the cached one goes with it.
      {V, 0x17, false, [] { DoorAttr(0x0E); }, Bytes({0x16, 0x01, 0x1E}), 0x1E},
      {V, 0x67, false, [] { DoorAttr(0x86); }, Bytes({0x16, 0x02, 0x16, 0x01, 0x66}), 0x66},
      // Plain text modes send nothing but keep the cache.
      {TerminalMode::Ascii, 0x07, false, [] { DoorAttr(0x8E); }, "", 0x8E},
      {TerminalMode::Ascii, 0x07, false, [] { DoorBackground(3); }, "", 0x37},
      {TerminalMode::None, 0x07, false, [] { DoorAttr(0x0E); }, "", 0x0E},
  };
  for (const ColorCase& c : cases) {
    for (const Side& side : BothSides(c.Mode)) {
      SCOPED_TRACE(SideName(side) + " case expecting " + testing::PrintToString(c.Expected));
      Use(side);
      // Both sides get the same start values, so the expected result holds whichever side is
      // active and nothing is left over from the row before.
      TheTerminal.RemoteAttr = TheTerminal.LocalAttr = c.StartCache;
      TheTerminal.RemoteColor = TheTerminal.LocalColor = c.ColorFlag;
      c.Act();
      EXPECT_EQ(Out(side), c.Expected);
      EXPECT_EQ(Cache(side), c.CacheAfter);
    }
  }
}

TEST_F(OutputTest, RemoteModesOutsideTheThreeEmulationsSendNothing) {
  for (const TerminalMode m : {TerminalMode::None, TerminalMode::DirectVideo}) {
    SCOPED_TRACE(ModeName(m));
    Use({true, m});
    DoorAttr(0x8E);
    DoorBackground(2);
    DoorGotoXY(5, 5);
    DoorClearScreen();
    DoorClearEol();
    DoorLineStart();
    DoorSaveCursor();
    DoorRestoreCursor();
    DoorWrite("text", false);
    // The eight calls before DoorWrite would have put their bytes in front, so this one comparison
    // shows that they sent nothing while text still passes.
    EXPECT_EQ(fossil.TakeSent(), "text");
  }
}

TEST_F(OutputTest, EachSideUsesItsOwnColorFlagAndCache) {
  TheDoor.LocalOnly = false;
  TheDoor.LocalEcho = true;
  TheTerminal.RemoteMode = TerminalMode::Ansi;
  TheTerminal.LocalMode = TerminalMode::Ansi;
  TheTerminal.RemoteColor = true;
  TheTerminal.LocalColor = false;
  TheTerminal.RemoteAttr = 0x07;
  TheTerminal.LocalAttr = 0x07;
  // One call, two results: the caller has color and gets the first argument, the local side has
  // none and gets the second.
  DoorColor(0x0E, 0x0F);
  EXPECT_EQ(fossil.TakeSent(), "\x1b[00;33;01m");
  EXPECT_EQ(TakeLocalStream(), "\x1b[00;37;01m");
  EXPECT_EQ(TheTerminal.RemoteAttr, 0x0E);
  EXPECT_EQ(TheTerminal.LocalAttr, 0x0F);
}

TEST_F(OutputTest, InactiveSidesKeepTheirCachesExceptSetLocalAttr) {
  // A caller on line, no echo: the console's cache is left alone by the Door
  // operations, but SetLocalAttr records the color all the same.
  TheDoor.LocalOnly = false;
  TheDoor.LocalEcho = false;
  TheTerminal.LocalMode = TerminalMode::DirectVideo;
  TheTerminal.LocalAttr = 0x17;
  TheConsole.Attr = 0x07;
  DoorAttr(0x0C);
  DoorBackground(3);
  // Neither call reached the console side, because with a caller on the line and no echo it is
  // inactive.
  EXPECT_EQ(TheTerminal.LocalAttr, 0x17);
  SetLocalAttr(0x8A);
  // Blink 0x80, the background 0x10 already cached and the color 0x0A make 0x9A. The console keeps
  // 0x07, as the side is still inactive.
  EXPECT_EQ(TheTerminal.LocalAttr, 0x9A);
  EXPECT_EQ(TheConsole.Attr, 0x07);
  EXPECT_EQ(TakeLocalStream(), "");
  fossil.TakeSent();

  // The sysop alone: the caller's cache stays, and SetRemoteAttr still sends
  // (its callers decide).
  TheDoor.LocalOnly = true;
  // Now the roles are turned round, with the caller as the inactive side whose cache must not
  // move.
  TheTerminal.RemoteAttr = 0x07;
  DoorAttr(0x0C);
  DoorBackground(3);
  EXPECT_EQ(TheTerminal.RemoteAttr, 0x07);
  EXPECT_EQ(fossil.TakeSent(), "");
  TheDoor.LocalOnly = false;  // the double only hears an open line
  TheTerminal.RemoteMode = TerminalMode::Ansi;
  SetRemoteAttr(0x0C);
  EXPECT_EQ(fossil.TakeSent(), "\x1b[00;31;01m");
}

TEST_F(OutputTest, SaveAndRestoreAttrs) {
  UseRemoteWithEcho(TerminalMode::Ansi);
  TheTerminal.RemoteAttr = 0x1B;
  TheTerminal.LocalAttr = 0x2C;
  TheConsole.Attr = 0x2C;
  const uint16_t pair = SaveAttrs();
  // The local attribute is the high byte and the caller's the low byte, so both fit in one 16-bit
  // value: 0x2C and 0x1B make 0x2C1B.
  EXPECT_EQ(pair, 0x2C1B);

  // The status line's colors: console yellow on black, the caller untouched.
  RestoreAttrs(static_cast<uint16_t>((pair & 0x00FF) | 0x0E00));
  // The low byte is still 0x1B, which matches the caller's cache, so nothing goes down the line.
  EXPECT_EQ(fossil.TakeSent(), "");
  // The console takes the whole byte, background included, while the cache below merges the color
  // 0x0E with its own background 0x20 to 0x2E. The two differ until the saved pair is restored.
  EXPECT_EQ(TheConsole.Attr, 0x0E);
  EXPECT_EQ(TheTerminal.LocalAttr, 0x2E);  // the cache keeps its background

  RestoreAttrs(pair);
  EXPECT_EQ(fossil.TakeSent(), "");
  // Restoring must set the console even though the cache differs from it just in part; both end at
  // 0x2C again.
  EXPECT_EQ(TheConsole.Attr, 0x2C);
  EXPECT_EQ(TheTerminal.LocalAttr, 0x2C);

  // A changed caller color goes out, its background does not.
  RestoreAttrs(0x2C5A);
  // Of 0x5A just the color 0x0A is used. The cached background 1 stays, is sent again after the
  // reset in the color sequence, and makes the cache 0x1A.
  EXPECT_EQ(fossil.TakeSent(), "\x1b[00;32;01m\x1b[44m");
  EXPECT_EQ(TheTerminal.RemoteAttr, 0x1A);
}

// ---------------------------------------------------------------------------
// Cursor

struct GotoCase {
  // Set directly in TheTerminal by the test, because DoorWindow would itself send a cursor move.
  OutputWindowRect Window;
  // Position inside the window. The screen position is left + column - 1 and top + row - 1: column
  // 3 in a window that starts at 52 is 52 + 3 - 1 = 54.
  uint8_t Col, Row;
  std::string Ansi;
  // Both emulations put the row before the column, the reverse of the argument order of
  // DoorGotoXY.
  std::string Avatar;
};

TEST_F(OutputTest, GotoThroughTheOutputWindow) {
  const std::vector<GotoCase> cases = {
      {{1, 1, 80, 24}, 68, 16, "\x1b[16;68H", Bytes({0x16, 0x08, 16, 68})},
      {{1, 18, 80, 24}, 1, 1, "\x1b[18;1H", Bytes({0x16, 0x08, 18, 1})},
      {{52, 1, 80, 24}, 3, 2, "\x1b[2;54H", Bytes({0x16, 0x08, 2, 54})},
      {{1, 18, 51, 24}, 10, 7, "\x1b[24;10H", Bytes({0x16, 0x08, 24, 10})},
      // Not validated: position 0 goes out as the digit 0, never a sign.
      {{1, 1, 80, 24}, 0, 0, "\x1b[0;0H", Bytes({0x16, 0x08, 0, 0})},
  };
  for (const GotoCase& c : cases) {
    for (const TerminalMode m : {TerminalMode::Ansi, TerminalMode::Avatar}) {
      for (const Side& side : BothSides(m)) {
        SCOPED_TRACE(SideName(side) + " to " + std::to_string(c.Col) + "," + std::to_string(c.Row));
        Use(side);
        TheTerminal.OutputWindow = c.Window;
        DoorGotoXY(c.Col, c.Row);
        // The window offset is worked out the same way for caller and local side, so one expected
        // string serves both.
        EXPECT_EQ(Out(side), m == TerminalMode::Ansi ? c.Ansi : c.Avatar);
      }
    }
  }
  // Modes without cursor control must send nothing at all, or the caller would see stray
  // characters in plain text.
  for (const TerminalMode m : {TerminalMode::None, TerminalMode::Ascii}) {
    for (const Side& side : BothSides(m)) {
      SCOPED_TRACE(SideName(side));
      Use(side);
      DoorGotoXY(3, 3);
      EXPECT_EQ(Out(side), "");
    }
  }
}

TEST_F(OutputTest, LineStartAndClearEol) {
  struct Case {
    // Both emulations reach column 1 by moving left 79 columns, which is enough from any column of
    // an 80-column row, and so need not know where the cursor is.
    TerminalMode Mode;
    std::string LineStart;
    std::string ClearEol;
  };
  const std::vector<Case> cases = {
      {TerminalMode::Ansi, "\x1b[79D", "\x1b[K"},
      {TerminalMode::Avatar, Bytes({0x16, 0x19, 0x02, 0x16, 0x05, 79}), Bytes({0x16, 0x07})},
      {TerminalMode::Ascii, "", ""},
      {TerminalMode::None, "", ""},
  };
  for (const Case& c : cases) {
    for (const Side& side : BothSides(c.Mode)) {
      SCOPED_TRACE(SideName(side));
      Use(side);
      DoorLineStart();
      EXPECT_EQ(Out(side), c.LineStart);
      DoorClearEol();
      EXPECT_EQ(Out(side), c.ClearEol);
    }
  }
}

TEST_F(OutputTest, AnsiCursorSaveAndRestore) {
  // The restore sends the colors in force again: VT100-style terminals bring
  // back the ones saved with the position.
  struct Case {
    // The attribute in force when the cursor is restored. A black background, as in 0x07, adds no
    // background sequence; 0x1E adds one for blue.
    uint8_t Attr;
    std::string Restore;
  };
  const std::vector<Case> cases = {
      {0x07, "\x1b[u\x1b[00;37m"},         {0x1E, "\x1b[u\x1b[00;33;01m\x1b[44m"},
      {0x70, "\x1b[u\x1b[00;30m\x1b[47m"}, {0x84, "\x1b[u\x1b[00;31;05m"},
      {0x8F, "\x1b[u\x1b[37;01;05m"},
  };
  for (const Case& c : cases) {
    for (const Side& side : BothSides(TerminalMode::Ansi)) {
      SCOPED_TRACE(SideName(side) + " attribute " + std::to_string(c.Attr));
      Use(side);
      Cache(side) = c.Attr;
      DoorSaveCursor();
      EXPECT_EQ(Out(side), "\x1b[s");
      DoorRestoreCursor();
      EXPECT_EQ(Out(side), c.Restore);
      // A second restore gives the same bytes, as the saved position is not used up. AVATAR saves
      // differ: there each restore takes one level off.
      DoorRestoreCursor();
      EXPECT_EQ(Out(side), c.Restore);
      // Sending the colors again must not change the cache, since the attribute in force is the
      // same as before.
      EXPECT_EQ(Cache(side), c.Attr);
    }
  }
  for (const TerminalMode m : {TerminalMode::None, TerminalMode::Ascii}) {
    for (const Side& side : BothSides(m)) {
      Use(side);
      DoorSaveCursor();
      DoorRestoreCursor();
      EXPECT_EQ(Out(side), "");
    }
  }
}

TEST_F(OutputTest, AvatarCursorSaveUsesNestedWindows) {
  for (const Side& side : BothSides(TerminalMode::Avatar)) {
    SCOPED_TRACE(SideName(side));
    Use(side);
    // The cached attribute goes out as part of the window definition, so 0x1E is expected among
    // the bytes of the first save.
    Cache(side) = 0x1E;
    // Starts from no saved window. The level is both the number of the window in use and the count
    // of saves that can still be taken back.
    Level(side) = 0;

    DoorRestoreCursor();  // nothing saved: nothing to return to
    EXPECT_EQ(Out(side), "");
    EXPECT_EQ(Level(side), 0);

    DoorSaveCursor();
    EXPECT_EQ(Out(side), Bytes({0x16, 0x16, 1, 0x1E, 0x01, 0x01, 0x19, 0x50, 0x16, 0x17, 1}));
    Cache(side) = 0x4F;
    // A second save nests inside the first: the level rises to 2 and the new window carries the
    // changed attribute 0x4F.
    DoorSaveCursor();
    EXPECT_EQ(Out(side), Bytes({0x16, 0x16, 2, 0x4F, 0x01, 0x01, 0x19, 0x50, 0x16, 0x17, 2}));
    EXPECT_EQ(Level(side), 2);

    DoorRestoreCursor();
    // Going back means selecting the window one level down, first 1 and then 0. At level 0 a
    // further restore sends nothing, so the level cannot fall below zero.
    EXPECT_EQ(Out(side), Bytes({0x16, 0x17, 1}));
    DoorRestoreCursor();
    EXPECT_EQ(Out(side), Bytes({0x16, 0x17, 0}));
    DoorRestoreCursor();
    EXPECT_EQ(Out(side), "");
    EXPECT_EQ(Level(side), 0);
  }
}

TEST_F(OutputTest, AvatarLevelsAreKeptPerSide) {
  TheDoor.LocalOnly = false;
  TheDoor.LocalEcho = true;
  TheTerminal.RemoteMode = TerminalMode::Avatar;
  TheTerminal.LocalMode = TerminalMode::Avatar;
  // The levels are made unequal so that a shared counter would be noticed: one restore takes the
  // caller from 3 to 2, while the local side has nothing to return to.
  TheTerminal.RemoteWindowLevel = 3;
  TheTerminal.LocalWindowLevel = 0;
  DoorRestoreCursor();
  EXPECT_EQ(fossil.TakeSent(), Bytes({0x16, 0x17, 2}));
  EXPECT_EQ(TakeLocalStream(), "");
  EXPECT_EQ(TheTerminal.RemoteWindowLevel, 2);
  EXPECT_EQ(TheTerminal.LocalWindowLevel, 0);
}

// ---------------------------------------------------------------------------
// Windows and clearing

TEST_F(OutputTest, WindowClampsAndHomesTheCursor) {
  struct Case {
    // Left, top, right and bottom as passed to DoorWindow. Right is limited to 80 and bottom to
    // 24, and then each is raised to left or top if it lies before it. The order matters: top 30
    // with bottom 10 ends as 30, which limiting to 24 last would turn into an upside-down window.
    uint8_t L, T, R, B;
    OutputWindowRect Expected;
    // The cursor goes to the corner of the window as stored, given in screen positions.
    std::string Home;
  };
  const std::vector<Case> cases = {
      {52, 1, 80, 30, {52, 1, 80, 24}, "\x1b[1;52H"},
      {10, 5, 3, 20, {10, 5, 10, 20}, "\x1b[5;10H"},
      {1, 18, 200, 24, {1, 18, 80, 24}, "\x1b[18;1H"},
      {5, 30, 90, 10, {5, 30, 80, 30}, "\x1b[30;5H"},
      {1, 1, 80, 25, {1, 1, 80, 24}, "\x1b[1;1H"},
  };
  for (const Case& c : cases) {
    for (const Side& side : BothSides(TerminalMode::Ansi)) {
      SCOPED_TRACE(SideName(side) + " window " + std::to_string(c.L) + "," + std::to_string(c.T) +
                   "," + std::to_string(c.R) + "," + std::to_string(c.B));
      Use(side);
      // Back to the default window, so a rectangle left by the previous side cannot pass for the
      // result.
      TheTerminal.OutputWindow = {};
      DoorWindow(c.L, c.T, c.R, c.B);
      EXPECT_EQ(TheTerminal.OutputWindow.WinLeft, c.Expected.WinLeft);
      EXPECT_EQ(TheTerminal.OutputWindow.WinTop, c.Expected.WinTop);
      EXPECT_EQ(TheTerminal.OutputWindow.WinRight, c.Expected.WinRight);
      EXPECT_EQ(TheTerminal.OutputWindow.WinBottom, c.Expected.WinBottom);
      EXPECT_EQ(Out(side), c.Home);
    }
  }
}

TEST_F(OutputTest, WindowWithoutAnEmulationSideKeepsTheOutputWindow) {
  // The sysop alone in direct video: only the console window moves.
  TheDoor.LocalOnly = true;
  TheTerminal.LocalMode = TerminalMode::DirectVideo;
  DoorWindow(1, 18, 80, 30);
  // The output window is the one used to work out positions for the emulations. With none active
  // it keeps its full 24 rows.
  EXPECT_EQ(TheTerminal.OutputWindow.WinTop, 1);
  EXPECT_EQ(TheTerminal.OutputWindow.WinBottom, 24);
  EXPECT_EQ(TheConsole.WinTop, 18);
  // The console has 25 rows, so bottom 30 is limited to 25 here and not to the 24 of the output
  // window.
  EXPECT_EQ(TheConsole.WinBottom, 25);
  EXPECT_EQ(TheConsole.CursorCol, 1);
  EXPECT_EQ(TheConsole.CursorRow, 18);

  // A window that does not fit the screen is left to the console to refuse.
  DoorWindow(10, 5, 3, 20);
  // Right 3 lies left of column 10. The output window would have corrected that, but the console
  // keeps the window it had.
  EXPECT_EQ(TheConsole.WinLeft, 1);
  EXPECT_EQ(TheConsole.WinTop, 18);
  EXPECT_EQ(TheConsole.WinRight, 80);

  // A caller in plain text with no echo: neither window changes.
  ConsoleReset(TheConsole);
  TheDoor.LocalOnly = false;
  TheDoor.LocalEcho = false;
  TheTerminal.RemoteMode = TerminalMode::Ascii;
  DoorWindow(1, 18, 80, 24);
  EXPECT_EQ(TheTerminal.OutputWindow.WinTop, 1);
  EXPECT_EQ(TheConsole.WinTop, 1);
  // Plain text has no window and no cursor control, and so not even the move to the corner is
  // sent.
  EXPECT_EQ(fossil.TakeSent(), "");
}

TEST_F(OutputTest, WindowOnBothSidesAtOnce) {
  UseRemoteWithEcho(TerminalMode::Avatar);
  DoorWindow(1, 18, 80, 30);
  // One call is limited in two ways: the output window for the caller ends at row 24, the console
  // window at row 25.
  EXPECT_EQ(TheTerminal.OutputWindow.WinBottom, 24);
  EXPECT_EQ(TheConsole.WinTop, 18);
  EXPECT_EQ(TheConsole.WinBottom, 25);
  EXPECT_EQ(fossil.TakeSent(), Bytes({0x16, 0x08, 18, 1}));
  EXPECT_EQ(TheConsole.CursorRow, 18);
}

// Gives the expected bytes for clearing rows one by one from the bottom up. On the local side row
// 24 and below are overwritten with 79 blanks instead of an erase code, stopping short of column
// 80. Rows 24 to 18 therefore give seven steps, of which locally just the first uses blanks. A
// bottom above the top gives an empty string.
std::string AnsiLineClears(int bottom, int top, bool local) {
  std::string out;
  for (int row = bottom; row >= top; --row) {
    out += "\x1b[" + std::to_string(row) + ";1H";
    out += (local && row >= 24) ? Repeat(' ', 79) : std::string("\x1b[K");
  }
  return out;
}

TEST_F(OutputTest, ClearScreenInEveryEmulation) {
  struct Case {
    TerminalMode Mode;
    OutputWindowRect Window;
    // Rows of the caller's screen. The short erase of the whole screen is expected for 23 and 24
    // rows; with 25 it would also wipe the row below the window.
    uint8_t ScreenRows;
    // Used by AVATAR alone in these rows, with the blink bit taken off: 0x9E goes out as 0x1E. The
    // size follows as bottom - top + 1 rows and right - left + 1 columns, so rows 18 to 24 and
    // columns 1 to 51 give 7 and 51.
    uint8_t Attr;
    // Kept apart from the local text because ANSI differs between the sides, both in the home
    // sequence after a full erase and in how row 24 is blanked. ANSI also clears whole rows,
    // whatever the left and right edges of the window are.
    std::string Remote;
    std::string Local;
  };
  const auto A = TerminalMode::Ansi;
  const auto V = TerminalMode::Avatar;
  const std::vector<Case> cases = {
      // Whole screen. The caller's terminal may be one that does not home the
      // cursor on the erase; standard output adds the home for the sysop.
      {A, {1, 1, 80, 24}, 24, 0x07, "\x1b[2J\x1b[H", "\x1b[2J"},
      {A, {1, 1, 80, 24}, 23, 0x07, "\x1b[2J\x1b[H", "\x1b[2J"},
      // A caller with 25 rows: the 24-row window is cleared line by line.
      {A, {1, 1, 80, 24}, 25, 0x07, AnsiLineClears(24, 1, false), AnsiLineClears(24, 1, true)},
      // The prompt window: whole rows, bottom up, row 24 blanked locally.
      {A, {1, 18, 51, 24}, 24, 0x07, AnsiLineClears(24, 18, false), AnsiLineClears(24, 18, true)},
      {A, {1, 2, 80, 10}, 24, 0x07, AnsiLineClears(10, 2, false), AnsiLineClears(10, 2, true)},
      {A, {1, 24, 80, 24}, 24, 0x07, "\x1b[24;1H\x1b[K", "\x1b[24;1H" + Repeat(' ', 79)},
      // AVATAR/1: corner, then clear area in the cached attribute without blink.
      {V,
       {1, 18, 51, 24},
       24,
       0x9E,
       Bytes({0x16, 0x08, 18, 1, 0x16, 0x0C, 0x1E, 7, 51}),
       Bytes({0x16, 0x08, 18, 1, 0x16, 0x0C, 0x1E, 7, 51})},
      {V,
       {1, 1, 80, 24},
       24,
       0x07,
       Bytes({0x16, 0x08, 1, 1, 0x16, 0x0C, 0x07, 24, 80}),
       Bytes({0x16, 0x08, 1, 1, 0x16, 0x0C, 0x07, 24, 80})},
      {V,
       {52, 3, 60, 3},
       24,
       0x70,
       Bytes({0x16, 0x08, 3, 52, 0x16, 0x0C, 0x70, 1, 9}),
       Bytes({0x16, 0x08, 3, 52, 0x16, 0x0C, 0x70, 1, 9})},
      {TerminalMode::Ascii, {1, 18, 80, 24}, 24, 0x07, "\x0c", "\x0c"},
      {TerminalMode::None, {1, 1, 80, 24}, 24, 0x07, "", ""},
  };
  for (const Case& c : cases) {
    for (const Side& side : BothSides(c.Mode)) {
      SCOPED_TRACE(SideName(side) + " window top " + std::to_string(c.Window.WinTop) + " bottom " +
                   std::to_string(c.Window.WinBottom) + " rows " + std::to_string(c.ScreenRows));
      Use(side);
      TheTerminal.OutputWindow = c.Window;
      TheDoor.ScreenRows = c.ScreenRows;
      // Set after Use, which leaves the cache alone, so that the previous row's attribute does not
      // reach this one.
      Cache(side) = c.Attr;
      DoorClearScreen();
      EXPECT_EQ(Out(side), side.Remote ? c.Remote : c.Local);
    }
  }
}

TEST_F(OutputTest, ClearScreenOfAnUpsideDownWindowSendsNoLineClears) {
  // Set by hand, not through DoorWindow, which never builds one.
  Use({true, TerminalMode::Ansi});
  // Bottom 19 lies above top 20, so going upward from the bottom there is no row to clear. The
  // loop must end at once instead of running past the top.
  TheTerminal.OutputWindow = {1, 20, 80, 19};
  DoorClearScreen();
  EXPECT_EQ(fossil.TakeSent(), "");
}

TEST_F(OutputTest, ClearScreenRedrawsTheStatusLineWhenItMayBeGone) {
  // The line is redrawn when the caller's name is known, a caller is on the line and the console
  // window reaches below the caller's rows. With 20 rows and a bottom of 21 it is drawn; with 24
  // and 24 there is no row for it.
  struct Case {
    bool NameKnown;
    bool LocalOnly;
    uint8_t ScreenRows;
    int ConsoleBottom;
    bool Drawn;
  };
  const std::vector<Case> cases = {
      {true, false, 24, 25, true}, {true, false, 25, 25, false}, {false, false, 24, 25, false},
      {true, true, 24, 25, false}, {true, false, 24, 24, false}, {true, false, 20, 21, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name " + std::to_string(c.NameKnown) + " local " + std::to_string(c.LocalOnly) +
                 " rows " + std::to_string(c.ScreenRows) + " console bottom " +
                 std::to_string(c.ConsoleBottom));
    // Clears the tick noted by the previous row, which would otherwise still be 4321 and look like
    // a fresh drawing.
    ResetStatusState();
    ConsoleReset(TheConsole);
    ConsoleSetWindow(TheConsole, 1, 1, 80, c.ConsoleBottom);
    TheDoor.CallerNameKnown = c.NameKnown;
    TheDoor.LocalOnly = c.LocalOnly;
    TheDoor.ScreenRows = c.ScreenRows;
    TheMultitasker.TickCount = 4321;  // the status line notes when it was drawn
    DoorClearScreen();
    // The tick serves as the evidence: it equals 4321 if the status line was drawn during this
    // call.
    EXPECT_EQ(TheStatus.StatusDrawnTick == 4321, c.Drawn);
  }
}

// ---------------------------------------------------------------------------
// Text

TEST_F(OutputTest, WriteKeepsBellsForTheCallerAndDropsThemLocallyWhenQuiet) {
  // Both sides are active, so one write shows the bell kept for the caller and dropped for the
  // sysop.
  TheDoor.LocalOnly = false;
  TheDoor.LocalEcho = true;
  TheDoor.QuietLocal = true;
  TheTerminal.LocalMode = TerminalMode::Ansi;  // so the console copy can be read as bytes
  DoorWrite("Time is short\x07", true);
  EXPECT_EQ(fossil.TakeSent(), "Time is short\x07\r\n");
  EXPECT_EQ(TakeLocalStream(), "Time is short\r\n");

  DoorWrite(
      "\x07"
      "a\x07\x07"
      "b\x07",
      false);
  EXPECT_EQ(fossil.TakeSent(),
            "\x07"
            "a\x07\x07"
            "b\x07");
  // Bells are removed wherever they stand, at the start, in the middle or at the end, and the
  // letters around them close up.
  EXPECT_EQ(TakeLocalStream(), "ab");

  TheDoor.QuietLocal = false;
  DoorWrite("\x07", false);
  // With quiet mode off, the same call passes the bell on to the local side.
  EXPECT_EQ(TakeLocalStream(), "\x07");
}

TEST_F(OutputTest, QuietBellsNeverReachTheConsole) {
  UseRemoteWithEcho(TerminalMode::Ansi);
  TheDoor.QuietLocal = true;
  DoorWrite("Hi\x07", true);
  EXPECT_EQ(fossil.TakeSent(), "Hi\x07\r\n");
  // The console counts its bells, so the check does not depend on any sound or on what is drawn.
  EXPECT_EQ(TheConsole.Bells, 0u);
  EXPECT_EQ(ConsoleRowText(TheConsole, 1).substr(0, 3), "Hi ");
  // The line end after the dropped bell still took effect and moved the cursor to row 2.
  EXPECT_EQ(TheConsole.CursorRow, 2);

  TheDoor.QuietLocal = false;
  DoorWrite("\x07", false);
  EXPECT_EQ(TheConsole.Bells, 1u);
}

TEST_F(OutputTest, WriteCutsAt255Bytes) {
  // The limit of 255 bytes includes the line end. Text of 253 leaves room for both its bytes, 254
  // loses the line feed, and 255 loses both, so a caller who needs the line end must stay at 253
  // or below.
  struct Case {
    std::size_t Length;
    bool Newline;
    std::string Tail;  // the last bytes that must go out
    std::size_t Sent;
  };
  const std::vector<Case> cases = {
      {253, true, "x\r\n", 255}, {254, true, "x\r", 255}, {255, true, "xx", 255},
      {300, false, "xx", 255},   {300, true, "xx", 255},  {0, true, "\r\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Length) + (c.Newline ? " with newline" : ""));
    TheDoor.LocalOnly = false;
    TheDoor.LocalEcho = true;
    TheTerminal.LocalMode = TerminalMode::Ansi;
    DoorWrite(Repeat('x', c.Length), c.Newline);
    const std::string remote = fossil.TakeSent();
    const std::string local = TakeLocalStream();
    EXPECT_EQ(remote.size(), c.Sent);
    // The cut is made before the text goes to the two sides, so neither gets more than the other.
    EXPECT_EQ(local, remote);
    ASSERT_GE(remote.size(), c.Tail.size());
    EXPECT_EQ(remote.substr(remote.size() - c.Tail.size()), c.Tail);
  }
}

TEST_F(OutputTest, WriteGoesOnlyToActiveSides) {
  TheTerminal.LocalMode = TerminalMode::Ansi;
  // LocalOnly silences the caller and makes the local side active whatever LocalEcho says. Echo
  // matters just when a caller is on the line.
  struct Case {
    bool LocalOnly, LocalEcho;
    bool Remote, Local;
  };
  for (const Case& c : std::vector<Case>{{false, false, true, false},
                                         {false, true, true, true},
                                         {true, false, false, true},
                                         {true, true, false, true}}) {
    SCOPED_TRACE("local only " + std::to_string(c.LocalOnly) + " echo " +
                 std::to_string(c.LocalEcho));
    TheDoor.LocalOnly = c.LocalOnly;
    TheDoor.LocalEcho = c.LocalEcho;
    DoorWrite("abc", false);
    EXPECT_EQ(fossil.TakeSent(), c.Remote ? "abc" : "");
    EXPECT_EQ(TakeLocalStream(), c.Local ? "abc" : "");
  }
  TheDoor.LocalOnly = false;
  DoorWrite("", false);
  // The counter runs from the start of the test and goes up by one for each byte, so an empty text
  // that still called the driver would show as a seventh call.
  EXPECT_EQ(fossil.TransmitCalls, 6);  // two texts of three bytes, nothing for the empty one
}

TEST_F(OutputTest, IntToTextAndPadLeft) {
  // The width is a minimum: shorter numbers are filled with blanks on the left and longer ones are
  // kept whole. 42 with width 1 stays "42", and the sign counts, so -5 needs one blank to fill
  // width 3.
  struct IntCase {
    int32_t Value;
    uint8_t Width;
    std::string Text;
  };
  for (const IntCase& c : std::vector<IntCase>{{-5, 3, " -5"},
                                               {0, 0, "0"},
                                               {42, 0, "42"},
                                               {42, 1, "42"},
                                               {42, 6, "    42"},
                                               {1000000, 7, "1000000"},
                                               {-2147483647 - 1, 0, "-2147483648"},
                                               {2147483647, 11, " 2147483647"},
                                               {7, 255, Repeat(' ', 254) + "7"}}) {
    // The width is turned into an int because a uint8_t would be printed as a character.
    EXPECT_EQ(IntToText(c.Value, c.Width), c.Text) << c.Value << " width " << int(c.Width);
  }
  // A text longer than the width is not shortened to it, but the result stops at 255 characters,
  // as the row with 300 shows.
  struct PadCase {
    std::string In;
    uint8_t Width;
    std::string Out;
  };
  for (const PadCase& c : std::vector<PadCase>{{"abc", 2, "abc"},
                                               {"abc", 3, "abc"},
                                               {"abc", 5, "  abc"},
                                               {"", 79, Repeat(' ', 79)},
                                               {"", 0, ""},
                                               {Repeat('y', 300), 10, Repeat('y', 255)}}) {
    EXPECT_EQ(PadLeft(c.In, c.Width), c.Out) << c.In.size() << " width " << int(c.Width);
  }
}

// ---------------------------------------------------------------------------
// Direct video on the console

TEST_F(OutputTest, DirectVideoDrawsOnTheConsole) {
  TheDoor.LocalOnly = true;
  TheTerminal.LocalMode = TerminalMode::DirectVideo;
  TheConsole.Attr = 0x07;
  TheTerminal.LocalAttr = 0x07;
  TheTerminal.LocalColor = true;

  // Door positions now count from row 18, while ConsoleCellAt counts from the top of the screen.
  // Window row 2 is therefore screen row 18 + 2 - 1 = 19 in the checks below.
  DoorWindow(1, 18, 80, 24);
  DoorColor(0x8E, 0x0F);
  DoorBackground(1);
  // The color 0x8E with background 1 gives 0x8E + 0x10 = 0x9E, in the console and in the cache
  // alike.
  EXPECT_EQ(TheConsole.Attr, 0x9E);
  EXPECT_EQ(TheTerminal.LocalAttr, 0x9E);
  DoorGotoXY(5, 2);
  DoorWrite("Oil", false);
  EXPECT_EQ(ConsoleCellAt(TheConsole, 5, 19), (ConsoleCell{'O', 0x9E}));
  EXPECT_EQ(ConsoleCellAt(TheConsole, 7, 19), (ConsoleCell{'l', 0x9E}));
  // Three letters from column 5 leave the cursor at column 8; the position is read relative to the
  // window.
  EXPECT_EQ(ConsoleWhereX(TheConsole), 8);
  EXPECT_EQ(ConsoleWhereY(TheConsole), 2);

  // Line start and clear to end of row.
  DoorLineStart();
  EXPECT_EQ(ConsoleWhereX(TheConsole), 1);
  EXPECT_EQ(ConsoleWhereY(TheConsole), 2);
  DoorAttr(0x02);
  DoorBackground(0);
  // Starts in the middle of "Oil" so that the kept cell at column 5 and the blank from column 6 on
  // show where the clearing begins.
  DoorGotoXY(6, 2);
  DoorClearEol();
  EXPECT_EQ(ConsoleCellAt(TheConsole, 5, 19), (ConsoleCell{'O', 0x9E}));
  EXPECT_EQ(ConsoleCellAt(TheConsole, 6, 19), (ConsoleCell{' ', 0x02}));
  EXPECT_EQ(ConsoleCellAt(TheConsole, 80, 19), (ConsoleCell{' ', 0x02}));

  // Save, move, restore.
  DoorGotoXY(10, 3);
  DoorSaveCursor();
  // Direct video sends no save sequence but keeps the position in TheTerminal, in window
  // coordinates.
  EXPECT_EQ(TheTerminal.SavedCol, 10);
  EXPECT_EQ(TheTerminal.SavedRow, 3);
  DoorGotoXY(1, 1);
  DoorRestoreCursor();
  EXPECT_EQ(ConsoleWhereX(TheConsole), 10);
  EXPECT_EQ(ConsoleWhereY(TheConsole), 3);

  // Clear the window in the console attribute; the rows above stay.
  ConsoleSetWindow(TheConsole, 1, 1, 80, 25);
  // Row 17 lies just above the door's window. The window was opened to the full screen first,
  // since positions count from its corner.
  ConsoleGotoXY(TheConsole, 1, 17);
  ConsoleWrite(TheConsole, "map");
  DoorWindow(1, 18, 80, 24);
  // The color 2 is still in force, so the window is cleared in 0x42.
  DoorBackground(4);
  DoorClearScreen();
  EXPECT_EQ(ConsoleCellAt(TheConsole, 1, 17).Ch, 'm');
  EXPECT_EQ(ConsoleCellAt(TheConsole, 5, 19), (ConsoleCell{' ', 0x42}));
  EXPECT_EQ(ConsoleCellAt(TheConsole, 80, 24), (ConsoleCell{' ', 0x42}));
  // Row 25 lies below the window and keeps its old attribute, which is what protects a status line
  // there.
  EXPECT_EQ(ConsoleCellAt(TheConsole, 1, 25).Attr, 0x07);
  EXPECT_EQ(TheConsole.CursorCol, 1);
  EXPECT_EQ(TheConsole.CursorRow, 18);
  // Direct video changes the console alone; none of the calls above may send bytes to the local
  // stream.
  EXPECT_EQ(TakeLocalStream(), "");
}

TEST_F(OutputTest, DirectVideoColorFollowsTheCache) {
  TheDoor.LocalOnly = true;
  TheTerminal.LocalMode = TerminalMode::DirectVideo;
  TheConsole.Attr = 0x17;
  TheTerminal.LocalAttr = 0x17;
  DoorAttr(0x8C);
  EXPECT_EQ(TheConsole.Attr, 0x9C);        // background left as it was
  EXPECT_EQ(TheTerminal.LocalAttr, 0x9C);  // direct video keeps blink in the cache
  // The cache says it is in force already, so the console is not touched.
  TheConsole.Attr = 0x10;
  DoorAttr(0x8C);
  // The console was changed behind the cache's back and stays that way. Code that writes
  // TheConsole.Attr directly has to keep LocalAttr in step, or a later DoorAttr may do nothing.
  EXPECT_EQ(TheConsole.Attr, 0x10);
}

// ---------------------------------------------------------------------------
// Local mode, start and end

TEST_F(OutputTest, SetLocalModeSwitchesRouteAndConsole) {
  TheDoor.LocalOnly = true;
  TheConsole.DirectVideo = true;
  TheConsole.CtrlBreakCheck = true;
  // A level other than zero, to tell which switch resets it: ANSI leaves the 4 alone and AVATAR
  // sets it to 0.
  TheTerminal.LocalWindowLevel = 4;

  SetLocalMode(TerminalMode::Ansi);
  EXPECT_EQ(TheTerminal.LocalMode, TerminalMode::Ansi);
  EXPECT_FALSE(TheConsole.DirectVideo);
  EXPECT_FALSE(TheSysopTerminal.Mirroring);  // the terminal is the console driver now
  EXPECT_TRUE(TheConsole.CtrlBreakCheck);
  EXPECT_EQ(TheTerminal.LocalWindowLevel, 4);
  EXPECT_EQ(TakeLocalStream(), "");
  DoorWrite("via stdout", false);
  EXPECT_EQ(TakeLocalStream(), "via stdout");
  // An empty first row shows that the text went to the stream alone and was not drawn on the
  // console as well.
  EXPECT_EQ(ConsoleRowText(TheConsole, 1), Repeat(' ', 80));

  SetLocalMode(TerminalMode::Avatar);
  EXPECT_EQ(TakeLocalStream(),
            Bytes({0x16, '=', 'R', 0x16, 0x16, 0xFF, 0x03, 0x19, 0x01, 0x19, 'P'}));
  EXPECT_EQ(TheTerminal.LocalWindowLevel, 0);
  // AVATAR turns the break check off, while the switch to ANSI before it left the check on.
  EXPECT_FALSE(TheConsole.CtrlBreakCheck);
  EXPECT_FALSE(TheConsole.DirectVideo);

  // Back to direct video: the console is drawn again and text goes to it.
  SetLocalMode(TerminalMode::DirectVideo);
  EXPECT_TRUE(TheSysopTerminal.Mirroring);
  DoorWrite("on screen", false);
  // After the switch back nothing more goes to the stream; the text has to be found on the console
  // instead.
  EXPECT_EQ(TakeLocalStream(), "");
  EXPECT_EQ(ConsoleRowText(TheConsole, 1).substr(0, 9), "on screen");
}

TEST_F(OutputTest, DirectVideoSwitchFollowsTheHost) {
  struct Case {
    HostKind Host;
    // On is expected for the two plain DOS hosts and off for the three multitasking ones.
    bool On;
  };
  for (const Case& c : std::vector<Case>{{HostKind::PlainDos, true},
                                         {HostKind::Dos5, true},
                                         {HostKind::DesqView, false},
                                         {HostKind::WindowsEnh, false},
                                         {HostKind::Os2, false}}) {
    SCOPED_TRACE(static_cast<int>(c.Host));
    TheMultitasker.HostKind = c.Host;
    // Set to the opposite of the expected value, so that the check fails if the call leaves the
    // switch untouched. The same is done again before TerminalInit.
    TheConsole.DirectVideo = !c.On;
    SetLocalMode(TerminalMode::DirectVideo);
    EXPECT_EQ(TheConsole.DirectVideo, c.On);
    TheConsole.DirectVideo = !c.On;
    // TerminalInit installs an exit hook, so the chain is emptied in each round to keep hooks from
    // piling up. The terminator that throws is then put in place so that an exit would not end the
    // test program.
    ExitChainReset();
    SetExitTerminator(ThrowProgramExit);
    TerminalInit();
    EXPECT_EQ(TheConsole.DirectVideo, c.On);
  }
}

TEST_F(OutputTest, InitTakesTheConsoleAttributeAndExitRestoresTheConsole) {
  // The current and the start attribute differ on purpose, because both are used at exit, in
  // different places.
  TheConsole.Attr = 0x1E;
  TheConsole.StartAttr = 0x07;
  TerminalInit();
  // TheTerminal takes its start attribute from the color in force, not from the console's own
  // StartAttr.
  EXPECT_EQ(TheTerminal.StartAttr, 0x1E);
  EXPECT_EQ(TheTerminal.RemoteAttr, 0x1E);
  EXPECT_EQ(TheTerminal.LocalAttr, 0x1E);
  EXPECT_TRUE(ExitHookInstalled(TerminalExit));

  // A game in progress: a window, a color, and the status line on row 25.
  ConsoleGotoXY(TheConsole, 1, 25);
  ConsoleWrite(TheConsole, "Status line");
  ConsoleSetWindow(TheConsole, 1, 18, 80, 24);
  TheConsole.Attr = 0xCF;

  // HostExit runs the hooks, TerminalExit among them, and then the terminator, which throws
  // instead of ending the process. The checks below thus see the console as the hook left it.
  EXPECT_THROW(HostExit(0), ProgramExit);
  EXPECT_EQ(ConsoleRowText(TheConsole, 25), Repeat(' ', 80));
  // Row 25 is cleared in the attribute that TerminalInit noted.
  EXPECT_EQ(ConsoleCellAt(TheConsole, 1, 25).Attr, 0x1E);
  EXPECT_EQ(ConsoleCellAt(TheConsole, 80, 25).Attr, 0x1E);
  EXPECT_EQ(TheConsole.WinTop, 1);
  EXPECT_EQ(TheConsole.WinBottom, 25);
  EXPECT_EQ(TheConsole.WinLeft, 1);
  EXPECT_EQ(TheConsole.WinRight, 80);
  EXPECT_EQ(TheConsole.CursorCol, 1);
  EXPECT_EQ(TheConsole.CursorRow, 25);
  // The console itself goes back to its own StartAttr, 0x07, and not to the 0x1E used for clearing
  // the row.
  EXPECT_EQ(TheConsole.Attr, 0x07);
}

// Standard output swapped for a pipe for the length of a test.
class StdoutRedirect {
 public:
  // Keeps a copy of the real standard output and points descriptor 1 at the pipe. With closeReader
  // the reading end is shut at once, which makes later writes fail.
  explicit StdoutRedirect(bool closeReader) {
    saved_ = dup(STDOUT_FILENO);
    int fds[2];
    if (pipe(fds) != 0) ADD_FAILURE() << "pipe";
    reader_ = fds[0];
    dup2(fds[1], STDOUT_FILENO);
    // Descriptor 1 is now the sole writing end. A second one left open would keep Read from ever
    // seeing the end of the data.
    close(fds[1]);
    if (closeReader) {
      close(reader_);
      reader_ = -1;
    }
  }
  // Puts the real standard output back also when a test stops early, so that later test messages
  // do not go into the pipe.
  ~StdoutRedirect() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    if (reader_ >= 0) close(reader_);
  }
  // Collects what was written until the pipe is empty and closed. Standard output has to be
  // restored first, as the loop would otherwise wait for a writing end held by this same process.
  // The output is therefore complete by the time of the call, and it has to fit in the pipe's
  // buffer, since nobody reads while it is written.
  std::string Read() {
    dup2(saved_, STDOUT_FILENO);  // closes the pipe's writing end
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(reader_, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int saved_ = -1;
  // -1 means there is no reading end to close, either not yet opened or already shut by the
  // constructor.
  int reader_ = -1;
};

TEST_F(OutputTest, LocalModesWriteToStandardOutputByDefault) {
  ResetTerminalState();  // the default route, not the recorder
  TheDoor.LocalOnly = true;
  StdoutRedirect redirect(false);
  SetLocalMode(TerminalMode::Ansi);
  DoorAttr(0x0C);
  DoorWrite("Drill?", true);
  // The switch to ANSI adds no bytes of its own, so the color sequence comes first and the text
  // with its line end follows.
  EXPECT_EQ(redirect.Read(), "\x1b[00;31;01mDrill?\r\n");
}

TEST_F(OutputTest, AFailedWriteToStandardOutputIsARunTimeError) {
  ResetTerminalState();
  TheDoor.LocalOnly = true;
  TheTerminal.LocalMode = TerminalMode::Ansi;
  // By default, writing to a pipe without a reader kills the process with SIGPIPE. With the signal
  // ignored the write returns an error, and that is the case under test.
  std::signal(SIGPIPE, SIG_IGN);
  StdoutRedirect redirect(true);  // nobody reads: the write fails
  EXPECT_EQ(EndCode([] { DoorWrite("lost", false); }), 1) << "the write failure went unnoticed";
}

TEST_F(OutputTest, AMissingStandardOutputStopsTheSwitchOfLocalMode) {
  TheDoor.LocalOnly = true;
  // A copy is kept because closing the descriptor would otherwise lose the real standard output
  // for the rest of the run.
  const int saved = dup(STDOUT_FILENO);
  close(STDOUT_FILENO);
  // The code is stored and compared after standard output is back, so that a failure message has
  // somewhere to go.
  const int code = EndCode([] { SetLocalMode(TerminalMode::Ansi); });
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(code, 1);
}

}  // namespace
