/*
 * Pins down the behavior of the 80 by 25 text console: writing, wrapping, scrolling, clearing,
 * colors, windows and the change counter. A test builds a Console, sets a window, cursor or
 * attribute, writes, and reads the cells back. Two coordinate systems meet here, both counted from
 * 1: ConsoleGotoXY, ConsoleWhereX and ConsoleWhereY work relative to the window, while
 * ConsoleSetWindow, ConsoleCellAt, ConsoleRowText and the record's cursor and window fields use
 * screen positions. Tests for stray writes copy a marked console first and compare the cells
 * outside the window afterwards.
 */
#include "platform/text/console.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Every cell a '#' in white on blue, so that a stray write or clear shows.
Console MarkedConsole() {
  Console con;
  for (ConsoleCell& cell : con.Cells) cell = {'#', 0x1F};
  return con;
}

bool InWindow(const Console& con, int col, int row) {
  return col >= con.WinLeft && col <= con.WinRight && row >= con.WinTop && row <= con.WinBottom;
}

// Cells outside the window equal those of `before`.
void ExpectOutsideUntouched(const Console& before, const Console& after) {
  for (int row = 1; row <= ConsoleRows; ++row) {
    for (int col = 1; col <= ConsoleColumns; ++col) {
      // The window is the one `after` holds now, so a test must not change it between its writes
      // and this check, or proper writes would count as stray.
      if (InWindow(after, col, row)) continue;
      // A fatal assertion leaves this helper at the first differing cell, so one bad scroll does
      // not report hundreds; the calling test goes on unless it checks for that itself.
      ASSERT_EQ(ConsoleCellAt(before, col, row), ConsoleCellAt(after, col, row))
          << "column " << col << " row " << row;
    }
  }
}

// The invariant a console must keep: a window of at least one cell, lying on the screen, with the
// cursor inside it.
void ExpectSane(const Console& con) {
  EXPECT_GE(con.WinLeft, 1);
  EXPECT_LE(con.WinLeft, con.WinRight);
  EXPECT_LE(con.WinRight, ConsoleColumns);
  EXPECT_GE(con.WinTop, 1);
  EXPECT_LE(con.WinTop, con.WinBottom);
  EXPECT_LE(con.WinBottom, ConsoleRows);
  EXPECT_TRUE(InWindow(con, con.CursorCol, con.CursorRow));
}

TEST(Console, WritesAtTheCursorInTheCurrentAttribute) {
  Console con;
  ConsoleSetForeground(con, 0x0E);
  ConsoleGotoXY(con, 5, 3);
  ConsoleWrite(con, "Oil!");
  EXPECT_EQ(ConsoleRowText(con, 3).substr(0, 10), "    Oil!  ");
  EXPECT_EQ(ConsoleCellAt(con, 5, 3), (ConsoleCell{'O', 0x0E}));
  EXPECT_EQ(ConsoleCellAt(con, 9, 3), (ConsoleCell{' ', 0x07}));
  EXPECT_EQ(ConsoleWhereX(con), 9);
  EXPECT_EQ(ConsoleWhereY(con), 3);
}

TEST(Console, ControlBytesOtherThanTheFourAreDrawnAsGlyphs) {
  Console con;
  // The length is given because the third byte is NUL, which would end a plain C string after two
  // bytes.
  ConsoleWrite(con, std::string("\x01\x1b\x00\x7f\xb0", 5));
  EXPECT_EQ(ConsoleRowText(con, 1).substr(0, 5), std::string("\x01\x1b\x00\x7f\xb0", 5));
  EXPECT_EQ(ConsoleWhereX(con), 6);
}

TEST(Console, WrapsAtTheWindowsRightEdge) {
  Console con = MarkedConsole();
  const Console before = con;
  // Columns 10 to 14 and rows 5 to 7 make a window 5 wide and 3 high. Setting it also homes the
  // cursor, so A lands on screen column 10, row 5; F wraps, and the cursor ends after G at window
  // position 3, 2.
  ConsoleSetWindow(con, 10, 5, 14, 7);
  ConsoleWrite(con, "ABCDEFG");
  EXPECT_EQ(ConsoleRowText(con, 5).substr(9, 5), "ABCDE");
  EXPECT_EQ(ConsoleRowText(con, 6).substr(9, 5), "FG###");
  EXPECT_EQ(ConsoleWhereX(con), 3);
  EXPECT_EQ(ConsoleWhereY(con), 2);
  ExpectOutsideUntouched(before, con);
}

TEST(Console, ScrollsOnlyTheWindow) {
  Console con = MarkedConsole();
  const Console before = con;
  ConsoleSetWindow(con, 10, 5, 14, 7);
  ConsoleSetBackground(con, 4);
  // Four lines into three rows: the third line feed comes on the bottom row and pushes 111 out.
  // The marks right of 222 and 333 move up with their rows, whereas the new bottom row starts
  // blank.
  ConsoleWrite(con, "111\r\n222\r\n333\r\n444");
  EXPECT_EQ(ConsoleRowText(con, 5).substr(9, 5), "222##");
  EXPECT_EQ(ConsoleRowText(con, 6).substr(9, 5), "333##");
  EXPECT_EQ(ConsoleRowText(con, 7).substr(9, 5), "444  ");
  // The row brought in at the bottom is blank in the current attribute.
  EXPECT_EQ(ConsoleCellAt(con, 14, 7), (ConsoleCell{' ', 0x47}));
  EXPECT_EQ(ConsoleWhereY(con), 3);
  ExpectOutsideUntouched(before, con);
}

TEST(Console, WritingTheLastCellOfTheWindowScrollsAtOnce) {
  Console con;
  ConsoleGotoXY(con, 80, 25);
  ConsoleWrite(con, "Z");
  // Z fills the last column, so the cursor wraps at once, and that wrap scrolls the row just
  // written up to 24.
  EXPECT_EQ(ConsoleCellAt(con, 80, 24).Ch, 'Z');
  EXPECT_EQ(ConsoleRowText(con, 25), std::string(80, ' '));
  EXPECT_EQ(ConsoleWhereX(con), 1);
  EXPECT_EQ(ConsoleWhereY(con), 25);

  // 79 characters on row 25 stay where they are.
  Console status;
  ConsoleGotoXY(status, 1, 25);
  ConsoleWrite(status, std::string(79, 'S'));
  EXPECT_EQ(ConsoleRowText(status, 25), std::string(79, 'S') + " ");
  EXPECT_EQ(ConsoleWhereX(status), 80);
}

TEST(Console, CarriageReturnLineFeedBackspaceAndBell) {
  struct Case {
    std::string Text;
    std::string Row1, Row2;
    int X, Y;
    uint32_t Bells;
  };
  const std::vector<Case> cases = {
      {"AB\bC", "AC", "", 3, 1, 0},
      {"\b\bA", "A", "", 2, 1, 0},      // backspace stops at the left edge
      {"ABC\rX", "XBC", "", 2, 1, 0},   // CR to the left edge, nothing erased
      {"AB\nC", "AB", "  C", 4, 2, 0},  // LF keeps the column
      {"A\x07\x07"
       "B",
       "AB", "", 3, 1, 2},  // bells draw nothing and do not move
  };
  for (const Case& c : cases) {
    Console con;
    ConsoleWrite(con, c.Text);
    const std::string row1 = ConsoleRowText(con, 1), row2 = ConsoleRowText(con, 2);
    EXPECT_EQ(row1.substr(0, c.Row1.size()), c.Row1) << c.Text;
    // The rest of the row must be blank, so a glyph drawn for a bell would fail here.
    EXPECT_EQ(row1.substr(c.Row1.size()), std::string(80 - c.Row1.size(), ' ')) << c.Text;
    EXPECT_EQ(row2.substr(0, c.Row2.size()), c.Row2) << c.Text;
    EXPECT_EQ(ConsoleWhereX(con), c.X) << c.Text;
    EXPECT_EQ(ConsoleWhereY(con), c.Y) << c.Text;
    EXPECT_EQ(con.Bells, c.Bells) << c.Text;
  }
}

TEST(Console, LineFeedAtTheBottomScrollsWithoutWriting) {
  Console con = MarkedConsole();
  ConsoleSetWindow(con, 1, 1, 80, 3);
  ConsoleGotoXY(con, 7, 3);
  // The cursor stands on the window's last row, so the line feed moves rows 2 and 3 up and blanks
  // row 3. Column 7 is kept, and row 4, below the window, stays put.
  ConsoleWrite(con, "\n");
  EXPECT_EQ(ConsoleRowText(con, 3), std::string(80, ' '));
  EXPECT_EQ(ConsoleRowText(con, 2), std::string(80, '#'));
  EXPECT_EQ(ConsoleWhereX(con), 7);
  EXPECT_EQ(ConsoleRowText(con, 4), std::string(80, '#'));
}

TEST(Console, ClearWindowUsesTheCurrentAttributeAndHomesTheCursor) {
  Console con = MarkedConsole();
  const Console before = con;
  ConsoleSetWindow(con, 20, 10, 30, 12);
  ConsoleGotoXY(con, 4, 2);
  con.Attr = 0x2E;
  ConsoleClearWindow(con);
  for (int row = 10; row <= 12; ++row)
    for (int col = 20; col <= 30; ++col)
      ASSERT_EQ(ConsoleCellAt(con, col, row), (ConsoleCell{' ', 0x2E}));
  EXPECT_EQ(ConsoleWhereX(con), 1);
  EXPECT_EQ(ConsoleWhereY(con), 1);
  ExpectOutsideUntouched(before, con);
}

TEST(Console, ClearEolStopsAtTheWindowsRightEdge) {
  Console con = MarkedConsole();
  ConsoleSetWindow(con, 20, 10, 30, 12);
  ConsoleGotoXY(con, 4, 2);
  con.Attr = 0x4F;
  ConsoleClearEol(con);
  // Window column 4 is screen column 23: 22 marks stay on the left, columns 23 to 30 are blanked,
  // and the 50 cells past the window keep theirs.
  EXPECT_EQ(ConsoleRowText(con, 11),
            std::string(22, '#') + std::string(8, ' ') + std::string(50, '#'));
  EXPECT_EQ(ConsoleCellAt(con, 23, 11), (ConsoleCell{' ', 0x4F}));
  EXPECT_EQ(ConsoleCellAt(con, 22, 11), (ConsoleCell{'#', 0x1F}));
  EXPECT_EQ(ConsoleWhereX(con), 4);
  EXPECT_EQ(ConsoleWhereY(con), 2);
}

TEST(Console, ForegroundBlinkAndBackground) {
  struct Case {
    uint8_t Start;
    bool Foreground;
    uint8_t Value, Result;
  };
  const std::vector<Case> cases = {
      {0x17, true, 0x0E, 0x1E},   // foreground changes, background kept
      {0x17, true, 0x8C, 0x9C},   // blink bit taken from bit 7
      {0x9C, true, 0x07, 0x17},   // and cleared again
      {0x17, true, 0x7A, 0x1A},   // bits 4-6 of the value are ignored
      {0x9E, false, 0x04, 0xCE},  // background changes, foreground and blink kept
      {0x1E, false, 0x0E, 0x6E},  // only the low three bits count
  };
  // An attribute holds the foreground in bits 0-3, the background in bits 4-6 and blink in bit 7.
  // Foreground 0x8C on 0x17 keeps 0x10 and takes 0x8C, giving 0x9C; background 4 on 0x9E keeps
  // 0x8E and adds 0x40, giving 0xCE.
  for (const Case& c : cases) {
    Console con;
    con.Attr = c.Start;
    if (c.Foreground) {
      ConsoleSetForeground(con, c.Value);
    } else {
      ConsoleSetBackground(con, c.Value);
    }
    EXPECT_EQ(con.Attr, c.Result) << int(c.Start) << " " << int(c.Value);
  }
}

TEST(Console, WindowsThatDoNotFitAreIgnored) {
  // Each entry breaks a rule: an edge off the screen, left beyond right, or top beyond bottom. The
  // INT_MIN and INT_MAX entries would expose a check whose arithmetic overflows.
  const int bad[][4] = {{0, 1, 80, 25},      {1, 0, 80, 25},
                        {1, 1, 81, 25},      {1, 1, 80, 26},
                        {10, 5, 3, 20},      {1, 20, 80, 10},
                        {-5, -5, 10, 10},    {INT_MIN, 1, 1, 1},
                        {1, 1, INT_MAX, 25}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}};
  for (const auto& w : bad) {
    Console con;
    ConsoleSetWindow(con, 5, 5, 40, 20);
    ConsoleGotoXY(con, 3, 4);
    ConsoleSetWindow(con, w[0], w[1], w[2], w[3]);
    // A refused window leaves the cursor alone too, where an accepted one would home it.
    EXPECT_EQ(con.WinLeft, 5);
    EXPECT_EQ(con.WinTop, 5);
    EXPECT_EQ(con.WinRight, 40);
    EXPECT_EQ(con.WinBottom, 20);
    EXPECT_EQ(ConsoleWhereX(con), 3);
    EXPECT_EQ(ConsoleWhereY(con), 4);
  }
}

TEST(Console, GotoOutsideTheWindowIsIgnored) {
  // The window is 36 columns by 16 rows, so 37 and 17 are the first positions outside it.
  const int bad[][2] = {{0, 1}, {1, 0}, {37, 1}, {1, 17}, {-1, 5}, {INT_MAX, 1}, {1, INT_MIN}};
  for (const auto& p : bad) {
    Console con;
    ConsoleSetWindow(con, 5, 5, 40, 20);
    ConsoleGotoXY(con, 2, 3);
    ConsoleGotoXY(con, p[0], p[1]);
    EXPECT_EQ(ConsoleWhereX(con), 2) << p[0] << "," << p[1];
    EXPECT_EQ(ConsoleWhereY(con), 3) << p[0] << "," << p[1];
  }
  Console con;
  ConsoleSetWindow(con, 5, 5, 40, 20);
  ConsoleGotoXY(con, 36, 16);  // the window's bottom-right corner is inside
  EXPECT_EQ(con.CursorCol, 40);
  EXPECT_EQ(con.CursorRow, 20);
}

TEST(Console, ReadingOffTheScreenGivesBlanks) {
  Console con = MarkedConsole();
  EXPECT_EQ(ConsoleCellAt(con, 0, 1), ConsoleCell{});
  EXPECT_EQ(ConsoleCellAt(con, 81, 1), ConsoleCell{});
  EXPECT_EQ(ConsoleCellAt(con, 1, 26), ConsoleCell{});
  EXPECT_EQ(ConsoleCellAt(con, INT_MIN, INT_MAX), ConsoleCell{});
  EXPECT_EQ(ConsoleRowText(con, 0), std::string(80, ' '));
  EXPECT_EQ(ConsoleRowText(con, INT_MAX), std::string(80, ' '));
}

// Whatever the arguments, and even with the record's own fields poked to
// nonsense, nothing is written outside the cells or outside the window.
TEST(Console, HostileArgumentsStayInsideTheCells) {
  std::string everyByte;
  for (int i = 0; i < 1000; ++i) everyByte += static_cast<char>(i % 256);
  const std::string longLines = std::string(300, 'x') + "\r\n" + std::string(700, '\n');
  const int numbers[] = {INT_MIN, -1000, -1, 0, 1, 2, 24, 25, 26, 79, 80, 81, 255, 1000, INT_MAX};

  for (int a : numbers) {
    for (int b : numbers) {
      Console con = MarkedConsole();
      ConsoleSetWindow(con, 3, 4, 60, 20);
      const Console before = con;
      // Some of these windows are accepted and some refused. No cell is written until the last has
      // been tried, so the comparison below uses the window that was in force during the writes.
      ConsoleSetWindow(con, a, b, a, b);
      ConsoleSetWindow(con, a, b, 80, 25);
      ConsoleSetWindow(con, 1, 1, a, b);
      ConsoleGotoXY(con, a, b);
      ConsoleWrite(con, everyByte);
      ConsoleGotoXY(con, b, a);
      ConsoleClearEol(con);
      ConsoleWrite(con, longLines);
      ConsoleSetForeground(con, static_cast<uint8_t>(a));
      ConsoleSetBackground(con, static_cast<uint8_t>(b));
      ExpectSane(con);
      ASSERT_NO_FATAL_FAILURE(ExpectOutsideUntouched(before, con)) << a << "," << b;
    }
  }

  const int poked[][6] = {{-5, -5, 200, 200, INT_MAX, INT_MIN},
                          {50, 10, 20, 5, 1, 1},
                          {1, 1, 80, 25, 81, 26},
                          {INT_MIN, INT_MAX, INT_MIN, INT_MAX, 0, 0}};
  // The fields are set directly, past the checks in ConsoleSetWindow and ConsoleGotoXY. The calls
  // below must cope with them and, by the end, leave a valid window with the cursor inside.
  for (const auto& p : poked) {
    Console con;
    con.WinLeft = p[0];
    con.WinTop = p[1];
    con.WinRight = p[2];
    con.WinBottom = p[3];
    con.CursorCol = p[4];
    con.CursorRow = p[5];
    EXPECT_GE(ConsoleWhereX(con), 1);
    EXPECT_GE(ConsoleWhereY(con), 1);
    ConsoleWrite(con, everyByte);
    ConsoleClearEol(con);
    ConsoleClearWindow(con);
    ExpectSane(con);
  }
}

TEST(Console, EveryChangeMovesTheChangeCounter) {
  Console con;
  uint32_t seen = con.Changes;
  // Tells whether the counter differs from the last look and remembers the new value, so a check
  // covers only the calls made since the one before.
  auto moved = [&] {
    const bool m = con.Changes != seen;
    seen = con.Changes;
    return m;
  };
  ConsoleWrite(con, "x");
  EXPECT_TRUE(moved());
  ConsoleGotoXY(con, 10, 10);
  EXPECT_TRUE(moved());
  ConsoleSetForeground(con, 3);
  EXPECT_TRUE(moved());
  ConsoleSetBackground(con, 3);
  EXPECT_TRUE(moved());
  ConsoleClearEol(con);
  EXPECT_TRUE(moved());
  ConsoleClearWindow(con);
  EXPECT_TRUE(moved());
  ConsoleSetWindow(con, 2, 2, 9, 9);
  EXPECT_TRUE(moved());
  // A reset has to move the counter as well: falling back to the value last seen would hide it.
  ConsoleReset(con);
  EXPECT_TRUE(moved());
  ConsoleSetWindow(con, 0, 0, 0, 0);
  EXPECT_FALSE(moved());
}

}  // namespace
