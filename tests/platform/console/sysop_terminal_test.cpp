/*
 * Compares the bytes sent to the sysop's terminal with exact strings. A console in memory is
 * changed and passed to RenderFrame together with a SysopFrame, which remembers what the terminal
 * already shows, so a test can draw once for a baseline and then look at the difference alone.
 * Rendering again without a change must give an empty string. The later tests cover the text left
 * behind at the end, code page 437, the locale decision and StdoutWrite; that last one redirects
 * descriptor 1 and changes LC_ALL, both shared by the whole process, and puts them back
 * afterwards.
 */
#include "platform/console/sysop_terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "platform/text/console.h"
#include "platform/text/cp437.h"
#include "tests/platform/console/sysop_frame.h"

namespace {

// A console whose first frame has been drawn already.
struct Drawn {
  Console Con;
  SysopFrame Last;
  // The full frame itself is dropped. What counts is that Last now matches the blank console with
  // its cursor at 1,1, so the next render returns a difference.
  Drawn() { RenderFrame(Last, Con, true); }
};

TEST(SysopRender, FirstFrameDrawsEveryCellAndPlacesTheCursor) {
  Console con;
  ConsoleGotoXY(con, 3, 2);
  ConsoleWrite(con, "Oil");
  SysopFrame last;
  std::string expected = FullFramePrefix;
  for (int row = 1; row <= ConsoleRows; ++row) {
    // Rows are positioned one by one instead of relying on the terminal to wrap from column 80
    // into the next row.
    expected += "\x1b[" + std::to_string(row) + ";1H";
    // One color sequence serves the whole frame, because all cells share attribute 07h.
    if (row == 1) expected += "\x1b[0;37;40m";
    // Row 2 has two blanks before column 3, three letters, and 80 - 2 - 3 = 75 blanks after them.
    expected += row == 2 ? "  Oil" + std::string(75, ' ') : std::string(80, ' ');
  }
  // Writing three letters from column 3 leaves the console's cursor in column 6.
  expected += "\x1b[2;6H";
  EXPECT_EQ(RenderFrame(last, con, false), expected);
}

TEST(SysopRender, OnlyChangedCellsAreSentAndAnIdleConsoleSendsNothing) {
  Drawn d;
  EXPECT_EQ(RenderFrame(d.Last, d.Con, true), "");

  ConsoleGotoXY(d.Con, 10, 5);
  ConsoleWrite(d.Con, "A");
  // The terminal's cursor ends up where the console's is: no positioning after.
  EXPECT_EQ(RenderFrame(d.Last, d.Con, true), "\x1b[5;10H\x1b[0;37;40mA");
  EXPECT_EQ(RenderFrame(d.Last, d.Con, true), "");

  // A change that shows nothing (the attribute for later text) sends nothing.
  ConsoleSetForeground(d.Con, 0x0E);
  EXPECT_EQ(RenderFrame(d.Last, d.Con, true), "");

  // Two separate changes on one row, the cursor left elsewhere.
  d.Con.Cells[(7 - 1) * 80 + (2 - 1)] = {'x', 0x07};
  // Index arithmetic is row-major from 0 while rows and columns count from 1: row 7, column 3 is 6
  // * 80 + 2 = 482.
  d.Con.Cells[(7 - 1) * 80 + (3 - 1)] = {'y', 0x07};
  d.Con.Cells[(7 - 1) * 80 + (9 - 1)] = {'z', 0x07};
  // The cells were set without the console functions, so the change counter is advanced by hand.
  ++d.Con.Changes;
  // x and y are neighbors and need one position; z after a gap needs its own. The color is not
  // repeated, since it stays the same. The cursor then goes back to column 11 of row 5, just after
  // the A written earlier.
  EXPECT_EQ(RenderFrame(d.Last, d.Con, true), "\x1b[7;2H\x1b[0;37;40mxy\x1b[7;9Hz\x1b[5;11H");
}

TEST(SysopRender, CursorMoveAloneSendsOnlyThePosition) {
  Drawn d;
  ConsoleGotoXY(d.Con, 40, 12);
  // No cell differs, so neither a color nor a character goes out with the position.
  EXPECT_EQ(RenderFrame(d.Last, d.Con, true), "\x1b[12;40H");
}

TEST(SysopRender, ColorChangesBetweenCells) {
  Drawn d;
  // The low nibble is the foreground, bits 4 to 6 the background and bit 7 blinking. PC color 1 is
  // blue, which is 4 in the terminal's numbering: 71h gives 34;47, and F1h adds 5.
  d.Con.Attr = 0x71;
  ConsoleWrite(d.Con, "A");
  d.Con.Attr = 0xF1;
  ConsoleWrite(d.Con, "BC");
  // Bright foregrounds use the 90s: 0Eh becomes 93 on 40. The leading 0 in each sequence also ends
  // the blinking of B and C before D is drawn.
  d.Con.Attr = 0x0E;
  ConsoleWrite(d.Con, "D");
  EXPECT_EQ(RenderFrame(d.Last, d.Con, true),
            "\x1b[1;1H\x1b[0;34;47mA\x1b[0;34;47;5mBC\x1b[0;93;40mD");
}

TEST(SysopRender, CodePage437AsUtf8OrSafeBytes) {
  // The console keeps 01h and 1Bh as characters to show; it does not act on them.
  const std::string text("\xb0\xc9\x01\x1b\x7f\x9b\xe1", 7);
  for (const bool utf8 : {true, false}) {
    Drawn d;
    ConsoleGotoXY(d.Con, 1, 2);
    ConsoleWrite(d.Con, text);
    // Without UTF-8 the bytes 01h, 1Bh, 7Fh and 9Bh become question marks, since a terminal could
    // take them as controls. 9Bh, for one, is the eight-bit form of ESC [. The other high bytes go
    // out as they are.
    const std::string glyphs = utf8 ? "\u2591\u2554\u263a\u2190\u2302\u00a2\u00df"
                                    : "\xb0\xc9??"
                                      "??\xe1";
    EXPECT_EQ(RenderFrame(d.Last, d.Con, utf8), "\x1b[2;1H\x1b[0;37;40m" + glyphs) << utf8;
  }
}

TEST(SysopRender, BottomRightCellIsPositionedNotWrappedInto) {
  Drawn d;
  // Index 1999 is row 25, column 80, where a terminal with autowrap could scroll the picture.
  d.Con.Cells[ConsoleColumns * ConsoleRows - 1] = {'Z', 0x07};
  ++d.Con.Changes;
  // Autowrap is off (the full frame turned it off), and the cursor is put
  // back explicitly afterwards.
  EXPECT_EQ(RenderFrame(d.Last, d.Con, true), "\x1b[25;80H\x1b[0;37;40mZ\x1b[1;1H");
}

TEST(SysopRender, ARedrawStartsOverWhenTheFrameIsForgotten) {
  Drawn d;
  ConsoleWrite(d.Con, "text");
  RenderFrame(d.Last, d.Con, true);
  // Clearing this flag is enough: the cells still remembered in the frame must no longer hold back
  // any output.
  d.Last.Drawn = false;
  SysopFrame fresh;
  EXPECT_EQ(RenderFrame(d.Last, d.Con, true), RenderFrame(fresh, d.Con, true));
}

TEST(SysopLayoutRows, EachConsoleRowHasOneTerminalRowOrNone) {
  struct Case {
    SysopLayout Layout;
    std::vector<std::pair<int, int>> Rows;  // console row, terminal row (0: not shown)
  };
  // With a status line, console row 25 takes the terminal's last row at the cost of a row above
  // it. On 24 rows, 1 to 23 stay in place, 24 is dropped and 25 lands on 24; on a single row the
  // status line wins over row 1. A terminal taller than 25 rows keeps row 25 on row 25. Rows 0 and
  // 26 lie outside the console and give 0.
  const std::vector<Case> cases = {
      {{80, 25, false}, {{1, 1}, {24, 24}, {25, 25}}},
      {{80, 25, true}, {{1, 1}, {24, 24}, {25, 25}}},
      {{132, 50, true}, {{1, 1}, {25, 25}}},
      // Fewer rows: the top of the console, and the status line on the last row.
      {{80, 24, true}, {{1, 1}, {23, 23}, {24, 0}, {25, 24}}},
      {{80, 24, false}, {{1, 1}, {24, 24}, {25, 0}}},
      {{40, 10, true}, {{9, 9}, {10, 0}, {24, 0}, {25, 10}}},
      {{40, 10, false}, {{10, 10}, {11, 0}, {25, 0}}},
      {{80, 1, true}, {{1, 0}, {25, 1}}},
      {{0, 0, false}, {{1, 1}, {2, 0}}},  // a size the terminal does not know: at least a row
      {{80, 25, false}, {{0, 0}, {26, 0}}},
  };
  for (const Case& c : cases) {
    for (const auto& [row, shown] : c.Rows) {
      EXPECT_EQ(SysopRowOf(c.Layout, row), shown)
          << c.Layout.Columns << "x" << c.Layout.Rows << (c.Layout.StatusLine ? " status" : "")
          << " row " << row;
    }
  }
}

// A console with each row's number at its start and end, row 25 marked as a status line.
Console NumberedConsole() {
  Console con;
  for (int row = 1; row <= ConsoleRows; ++row) {
    std::string text(ConsoleColumns, '.');
    const std::string n = row == ConsoleRows ? "S" : std::to_string(row);
    text.replace(0, n.size(), n);
    // The second copy ends in column 80, so a cut at a narrower width is visible: it must not
    // appear there.
    text.replace(ConsoleColumns - n.size(), n.size(), n);
    // Filling the cells directly leaves the console's cursor and attribute alone.
    for (int col = 1; col <= ConsoleColumns; ++col)
      con.Cells[static_cast<std::size_t>((row - 1) * ConsoleColumns + col - 1)] = {
          static_cast<uint8_t>(text[static_cast<std::size_t>(col - 1)]), 0x07};
  }
  return con;
}

TEST(SysopRender, ASmallTerminalShowsTheTopRowsCutAndTheStatusLineOnItsLastRow) {
  Console con = NumberedConsole();
  ConsoleGotoXY(con, 3, 2);
  SysopFrame last;
  // Three rows with a status line show console rows 1, 2 and 25, each cut to six columns. The
  // cursor at 3,2 is in sight and keeps its place.
  EXPECT_EQ(RenderFrame(last, con, false, {6, 3, true}), FullFramePrefix +
                                                             "\x1b[1;1H\x1b[0;37;40m1....."
                                                             "\x1b[2;1H2....."
                                                             "\x1b[3;1HS....."
                                                             "\x1b[2;3H");
  // A fresh frame, so that this smaller layout is drawn whole as well. Without a status line the
  // third row is console row 3 instead of 25.
  SysopFrame local;
  EXPECT_EQ(RenderFrame(local, con, false, {4, 3, false}), FullFramePrefix +
                                                               "\x1b[1;1H\x1b[0;37;40m1..."
                                                               "\x1b[2;1H2..."
                                                               "\x1b[3;1H3..."
                                                               "\x1b[2;3H");
}

TEST(SysopRender, ALargeTerminalGetsThePcScreenInItsTopLeftCorner) {
  const Console con = NumberedConsole();
  SysopFrame pc, large;
  // The larger size must not add a byte: no filling beyond column 80 or row 25, and no status line
  // moved to row 60.
  EXPECT_EQ(RenderFrame(large, con, true, {200, 60, true}), RenderFrame(pc, con, true));
}

TEST(SysopRender, ChangesWhereTheTerminalShowsNothingSendNothing) {
  Console con = NumberedConsole();
  SysopFrame last;
  // Shows console rows 1 to 9, and row 25 on terminal row 10, each up to column 20.
  const SysopLayout small{20, 10, true};
  RenderFrame(last, con, true, small);
  ConsoleGotoXY(con, 1, 1);
  // This render settles the cursor, so that a move cannot show up in the output checked below.
  RenderFrame(last, con, true, small);

  con.Cells[(12 - 1) * 80 + (5 - 1)] = {'x', 0x07};   // row 12: below the terminal's rows
  con.Cells[(3 - 1) * 80 + (30 - 1)] = {'y', 0x07};   // column 30: beyond its width
  con.Cells[(25 - 1) * 80 + (21 - 1)] = {'z', 0x07};  // the status line, beyond its width
  ++con.Changes;
  // All three cells changed, yet none is in the shown part, so not even a cursor position may be
  // sent.
  EXPECT_EQ(RenderFrame(last, con, true, small), "");
  // A change on the status line that shows lands on the terminal's last row.
  con.Cells[(25 - 1) * 80 + (2 - 1)] = {'!', 0x0E};
  ++con.Changes;
  EXPECT_EQ(RenderFrame(last, con, true, small), "\x1b[10;2H\x1b[0;93;40m!\x1b[1;1H");
}

TEST(SysopRender, TheCursorIsHiddenWhereTheTerminalShowsNothing) {
  Console con;
  SysopFrame last;
  const SysopLayout small{40, 10, true};
  RenderFrame(last, con, true, small);
  struct Step {
    int Col, Row;
    std::string Bytes;
  };
  // One frame serves all steps, so their order matters: the second step is silent only because the
  // first has hidden the cursor already, and the third must both place and show it.
  const std::vector<Step> steps = {
      {5, 12, "\x1b[?25l"},          // below the shown rows
      {50, 3, ""},                   // beyond the width: still hidden, nothing to say
      {7, 4, "\x1b[4;7H\x1b[?25h"},  // back in sight
      {7, 25, "\x1b[10;7H"},         // the status line is on the last row
      {41, 25, "\x1b[?25l"},
  };
  for (const Step& s : steps) {
    // Setting the fields directly leaves Changes as it was; a cursor move has to be noticed
    // without it.
    con.CursorCol = s.Col;
    con.CursorRow = s.Row;
    EXPECT_EQ(RenderFrame(last, con, true, small), s.Bytes) << s.Col << "," << s.Row;
  }
  // A whole redraw leaves the hidden cursor hidden, without saying it again.
  last.Drawn = false;
  // Whether the cursor is hidden is remembered apart from Drawn. Otherwise the redraw would send a
  // hide or show sequence again.
  const std::string redraw = RenderFrame(last, con, true, small);
  EXPECT_EQ(redraw.find("\x1b[?25"), std::string::npos);
}

TEST(SysopRender, AnotherSizeRedrawsTheWholePicture) {
  Drawn d;
  ConsoleWrite(d.Con, "text");
  RenderFrame(d.Last, d.Con, true);
  const SysopLayout resized{60, 20, false};
  SysopFrame fresh;
  // The first call also records the new size in d.Last, which the empty result below depends on.
  // The two calls use different frames, so their order does not matter.
  EXPECT_EQ(RenderFrame(d.Last, d.Con, true, resized), RenderFrame(fresh, d.Con, true, resized));
  EXPECT_EQ(RenderFrame(d.Last, d.Con, true, resized), "");
}

TEST(SysopRender, TheConsolesBellRingsTheTerminalOnce) {
  struct Case {
    std::string Text;
    std::string Bytes;
  };
  // A bell is no cell: alone it sends no position or color, and together with text it follows the
  // drawing.
  const std::vector<Case> cases = {
      {"\a", "\a"},
      {"\a\a\a", "\a"},  // rung together, heard as one
      {"A\a", "\x1b[1;1H\x1b[0;37;40mA\a"},
      {"A", "\x1b[1;1H\x1b[0;37;40mA"},
  };
  for (const Case& c : cases) {
    Drawn d;
    ConsoleWrite(d.Con, c.Text);
    EXPECT_EQ(RenderFrame(d.Last, d.Con, false), c.Bytes);
    // The first render has used up the bell; a second one must not ring it again.
    EXPECT_EQ(RenderFrame(d.Last, d.Con, false), "");
  }
  // A bell in the frame that draws everything rings too.
  Console con;
  ConsoleWrite(con, "\a");
  SysopFrame last;
  const std::string first = RenderFrame(last, con, false);
  // Even after a full frame the bell is the last byte, behind the cursor position.
  EXPECT_EQ(first.back(), '\a');
  EXPECT_EQ(std::count(first.begin(), first.end(), '\a'), 1);
}

TEST(SysopLastWords, TheConsolesRowsInTheirColorsWithoutBlankEnds) {
  Console con;
  // Fills rows 3, 4 and 6 and leaves 5 empty. The blank rows 1 and 2 are expected to vanish, while
  // row 5 stays as an empty line between texts.
  ConsoleGotoXY(con, 1, 3);
  ConsoleWrite(con, "Program timeout.  Carrier Dropped.\r\n");
  con.Attr = 0x1E;
  ConsoleWrite(con, "Returning");
  con.Attr = 0x07;
  ConsoleWrite(con, " control\r\n\r\n");
  ConsoleWrite(con, "last");
  ConsoleGotoXY(con, 1, 25);
  ConsoleWrite(con, "[F2] status");

  struct Case {
    SysopLayout Layout;
    std::string Words;
  };
  const std::string grey = "\x1b[0;37;40m", yellowOnBlue = "\x1b[0;93;44m", reset = "\x1b[0m";
  // Row 25 counts as text in local play, so the 18 empty rows between it and row 6 must be kept.
  std::string blankRows7To24;
  for (int row = 7; row <= 24; ++row) blankRows7To24 += "\r\n";
  // At width 8, row 3 is cut to "Program " and then loses its final blank, while row 4 keeps 8 of
  // the 9 letters of "Returning" and nothing of " control". Colors are reset before each line end,
  // so they cannot run into the next line.
  const std::vector<Case> cases = {
      {{80, 25, true},
       grey + "Program timeout.  Carrier Dropped." + reset + "\r\n" + yellowOnBlue + "Returning" +
           grey + " control" + reset + "\r\n\r\n" + grey + "last" + reset + "\r\n"},
      // In local play row 25 is no status line: it is the console's too.
      {{80, 25, false},
       grey + "Program timeout.  Carrier Dropped." + reset + "\r\n" + yellowOnBlue + "Returning" +
           grey + " control" + reset + "\r\n\r\n" + grey + "last" + reset + "\r\n" +
           blankRows7To24 + grey + "[F2] status" + reset + "\r\n"},
      // Cut at the terminal's width.
      {{8, 24, true},
       grey + "Program" + reset + "\r\n" + yellowOnBlue + "Returnin" + reset + "\r\n\r\n" + grey +
           "last" + reset + "\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LastWords(con, c.Layout, false), c.Words)
        << c.Layout.Columns << "x" << c.Layout.Rows << (c.Layout.StatusLine ? " status" : "");
  }
  Console blank;
  // A blank console gives no bytes at all, not even a color reset or a line end.
  EXPECT_EQ(LastWords(blank, {80, 25, false}, true), "");
  ConsoleGotoXY(blank, 1, 25);
  ConsoleWrite(blank, "[F2] status");
  // The only text is on the status line, which is left out of the last words.
  EXPECT_EQ(LastWords(blank, {80, 25, true}, true), "");
}

TEST(Cp437, GlyphTable) {
  const std::vector<std::pair<uint8_t, char32_t>> cases = {
      {0x00, 0x0020}, {0x01, 0x263A}, {0x02, 0x263B}, {0x07, 0x2022}, {0x0A, 0x25D9},
      {0x0D, 0x266A}, {0x10, 0x25BA}, {0x1B, 0x2190}, {0x1F, 0x25BC}, {0x41, 0x0041},
      {0x7F, 0x2302}, {0x80, 0x00C7}, {0x9B, 0x00A2}, {0x9E, 0x20A7}, {0xA9, 0x2310},
      {0xB0, 0x2591}, {0xB3, 0x2502}, {0xC4, 0x2500}, {0xC9, 0x2554}, {0xCD, 0x2550},
      {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xE6, 0x00B5}, {0xF9, 0x2219}, {0xFA, 0x00B7},
      {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const auto& [b, cp] : cases) EXPECT_EQ(Cp437ToUnicode(b), cp) << int(b);
  // From 20h to 7Eh the code page equals ASCII, so UTF-8 must be the same single byte.
  for (int b = 0x20; b < 0x7F; ++b)
    EXPECT_EQ(Cp437ToUtf8(static_cast<uint8_t>(b)), std::string(1, static_cast<char>(b)));
  // Every byte but 00h has a glyph of its own, none of them a control character.
  std::vector<char32_t> seen;
  // Starts at 1 because 00h shares the blank with 20h and would count as a duplicate.
  for (int b = 1; b < 256; ++b) {
    const char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) << b;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), cp), 0) << b;
    seen.push_back(cp);
  }
  // One case for each longer encoding in use: U+2554 takes three bytes, U+00FC two.
  EXPECT_EQ(Cp437ToUtf8(0xC9), "\xe2\x95\x94");
  EXPECT_EQ(Cp437ToUtf8(0x81), "\xc3\xbc");
}

TEST(SysopLocale, Utf8IsDecidedByTheFirstSetVariable) {
  struct Case {
    const char *All, *Ctype, *Lang;
    bool Utf8;
  };
  // The encoding is recognized with or without the hyphen and in either case. A variable that
  // decides for another encoding ends the search, even if a later one names UTF-8.
  const std::vector<Case> cases = {
      {nullptr, nullptr, "en_US.UTF-8", true},
      {"", "", "de_DE.utf8", true},
      {nullptr, "C.Utf-8", "C", true},
      {"C", "en_US.UTF-8", "en_US.UTF-8", false},  // LC_ALL overrides the rest
      {"en_GB.UTF8", "C", "C", true},
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, nullptr, false},
      {"", "", "", false},
  };
  for (const Case& c : cases) {
    // Unset variables are printed as a dash, since a null pointer must not be streamed as text.
    EXPECT_EQ(LocaleIsUtf8(c.All, c.Ctype, c.Lang), c.Utf8)
        << (c.All ? c.All : "-") << " " << (c.Ctype ? c.Ctype : "-") << " "
        << (c.Lang ? c.Lang : "-");
  }
}

TEST(SysopStdout, HighBytesBecomeUtf8AndControlsPassUnchanged) {
  // Unlike the drawn console, this path leaves 01h and the escape sequences alone: the text is
  // meant to act on the terminal. Only C9h and CDh are converted.
  const std::string text("\x1b[1;33mA\xc9\xcd\x01\x07\r\n\x16\x01\x0e", 17);
  EXPECT_EQ(StdoutBytes(text, false), text);
  EXPECT_EQ(StdoutBytes(text, true),
            std::string("\x1b[1;33mA\u2554\u2550\x01\x07\r\n\x16\x01\x0e"));
}

// Only the complete sequence ESC [ 2 J gets a cursor home after it, once for each occurrence. The
// plain characters "2J" at the end of the last case must not match.
TEST(SysopStdout, ScreenEraseHomesTheCursorAsThePcConsoleDriverDoes) {
  EXPECT_EQ(StdoutBytes("\x1b[2Jtitle", false), "\x1b[2J\x1b[Htitle");
  EXPECT_EQ(StdoutBytes("a\x1b[2J\x1b[2J", true), "a\x1b[2J\x1b[H\x1b[2J\x1b[H");
  // Erasing part of the screen or a line moves nothing.
  EXPECT_EQ(StdoutBytes("\x1b[J\x1b[1J\x1b[K2J", false), "\x1b[J\x1b[1J\x1b[K2J");
}

// Standard output pointed at a pipe for the length of one write.
struct RedirectedStdout {
  // Member initializers run before the constructor's body, so this copy is taken while descriptor
  // 1 is still the real output.
  int Saved = dup(STDOUT_FILENO);
  int Pipe[2] = {-1, -1};
  RedirectedStdout() {
    // The writing end is now open twice, as Pipe[1] and as standard output. A reader sees the end
    // only after both are closed.
    if (pipe(Pipe) == 0) dup2(Pipe[1], STDOUT_FILENO);
  }
  // May be called early and again from the destructor: Saved becomes -1 after the first time,
  // which makes the second call do nothing.
  void Restore() {
    if (Saved >= 0) {
      dup2(Saved, STDOUT_FILENO);
      close(Saved);
      Saved = -1;
    }
  }
  ~RedirectedStdout() {
    Restore();
    // An end that a test closed itself is set to -1 there, so that it is not closed twice.
    for (int fd : Pipe)
      if (fd >= 0) close(fd);
  }
};

TEST(SysopStdout, WritesEveryByteOrReportsTheError) {
  SysopTerminalReset();
  // Without this the write to a pipe with no reader would kill the process instead of returning
  // EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  const char* saved = std::getenv("LC_ALL");
  // A copy, because setenv may invalidate the pointer that getenv returned.
  const std::string savedAll = saved ? saved : "";
  setenv("LC_ALL", "C.UTF-8", 1);

  int result = -1;
  std::string got(64, '\0');
  ssize_t n = 0;
  {
    RedirectedStdout out;
    result = StdoutWrite("ok\xb0\r\n");
    // Restoring closes the pipe's copy on descriptor 1. With Pipe[1] closed too, the read below
    // returns even if nothing was written.
    out.Restore();
    close(out.Pipe[1]);
    out.Pipe[1] = -1;
    n = read(out.Pipe[0], got.data(), got.size());
  }
  // Checked after the block, when failure messages reach the real output again and not the pipe.
  EXPECT_EQ(result, 0);
  ASSERT_GT(n, 0);
  got.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(got, "ok\u2591\r\n");

  {
    RedirectedStdout out;
    // With the only reading end gone, the write has to fail.
    close(out.Pipe[0]);
    out.Pipe[0] = -1;
    result = StdoutWrite("lost");
    out.Restore();
  }
  EXPECT_EQ(result, EPIPE);

  if (saved) {
    setenv("LC_ALL", savedAll.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

}  // namespace
