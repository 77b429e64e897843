#include "platform/text/stdout_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The first `width` characters of a row, trailing blanks taken off.
std::string PictureRow(const StdoutPicture& p, int row) {
  std::string text = ConsoleRowText(p.Screen, row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct PictureCase {
  const char* Label;
  std::string Stream;
  std::vector<std::string> Rows;  // rows 1, 2, ... as the terminal shows them; the rest blank
};

// Each stream fed to a blank 80 x 25 terminal, as the local stream sends it.
TEST(StdoutPicture, FollowsWhatTheTerminalShows) {
  const PictureCase cases[] = {
      {"text and line ends", "ab\r\ncd\r\n\r\ne", {"ab", "cd", "", "e"}},
      {"LF alone keeps the column", "ab\ncd", {"ab", "  cd"}},
      {"backspace", "abc\bd", {"abd"}},
      {"a tab to the next stop", "a\tb", {"a       b"}},
      {"erase and home", "xyz\r\nuvw\x1b[2J\x1b[Hq", {"q"}},
      {"cursor position", "\x1b[3;5Hhi\x1b[Hat", {"at", "", "    hi"}},
      {"position defaults", "\x1b[2;Hx\x1b[;3Hy", {"  y", "x"}},
      {"erase to the end of the row", "abcdef\x1b[1;3H\x1b[K", {"ab"}},
      {"erase the whole row", "abcdef\x1b[1;3H\x1b[2K", {}},
      {"moves", "\x1b[2;10H\x1b[A\x1b[3Dz\x1b[Bw\x1b[2Cv", {"      z", "       w  v"}},
      {"moves stop at the edges", "\x1b[5A\x1b[99Dk\x1b[99Cm", {"k" + std::string(78, ' ') + "m"}},
      {"save and restore",
       "\x1b[s\x1b[5;5Hx\x1b[uy\x1b"
       "7\x1b[4;1Hz\x1b"
       "8w",
       {"yw", "", "", "z", "    x"}},
      {"the door's cursor restore and color after it",
       "ab\x1b[s\x1b[3;1Hc\x1b[u\x1b[00;37md",
       {"abd", "", "c"}},
      {"control bytes and AVATAR codes draw nothing",
       "a\x07\x16\x01"
       "b\x19\x0e"
       "c",
       {"abc"}},
      {"a form feed moves down",
       "ab\x0c"
       "c",
       {"ab", "  c"}},
      {"private sequences change no cell", "a\x1b[?25l\x1b[?7hb", {"ab"}},
      {"an unknown sequence is dropped whole", "a\x1b[1;2;3xb\x1b(Bc", {"abc"}},
      {"a cancelled sequence",
       "a\x1b[1;5\x18"
       "b",
       {"ab"}},
      {"the column 80 wraps", std::string(85, '-'), {std::string(80, '-'), "-----"}},
  };
  for (const PictureCase& c : cases) {
    StdoutPicture p;
    StdoutPictureStart(p, Console{}, 80, 25);
    StdoutPictureFeed(p, c.Stream);
    for (int row = 1; row <= ConsoleRows; ++row) {
      const std::size_t i = static_cast<std::size_t>(row - 1);
      EXPECT_EQ(PictureRow(p, row), i < c.Rows.size() ? c.Rows[i] : "")
          << c.Label << ", row " << row;
    }
  }
}

TEST(StdoutPicture, ColorsBecomeThePcsAttributes) {
  StdoutPicture p;
  StdoutPictureStart(p, Console{}, 80, 25);
  // As the door's local stream sends them: a reset with the foreground and
  // bright, a background of its own, bright blink without the reset.
  StdoutPictureFeed(p, "\x1b[00;33;01mA\x1b[44mB\x1b[0mC\x1b[31;01;05mD\x1b[92;41mE\x1b[39;49mF");
  const uint8_t expected[] = {0x0E, 0x1E, 0x07, 0x8C, 0xCA, 0x8F};
  for (int col = 1; col <= 6; ++col)
    EXPECT_EQ(ConsoleCellAt(p.Screen, col, 1).Attr, expected[col - 1]) << "column " << col;
  // An erase takes the colors in force, as a terminal's does.
  StdoutPictureFeed(p, "\x1b[0;44m\x1b[2J");
  EXPECT_EQ(ConsoleCellAt(p.Screen, 40, 12).Attr, 0x17);
}

// The local side takes over where the console left the screen: the picture
// starts as the console's, and text goes on from the console's cursor.
TEST(StdoutPicture, StartsFromTheConsoleAndItsCursor) {
  Console con;
  ConsoleWrite(con, "Before we get started, please pick a display mode:\r\n\r\n\xdb ");
  StdoutPicture p;
  StdoutPictureStart(p, con, 80, 25);
  StdoutPictureFeed(p, "1\r\nThank you.");
  EXPECT_EQ(PictureRow(p, 1), "Before we get started, please pick a display mode:");
  EXPECT_EQ(PictureRow(p, 3), "\xdb 1");
  EXPECT_EQ(PictureRow(p, 4), "Thank you.");
}

// A terminal of 24 rows scrolls at its 24th; positions past its edge stop there.
TEST(StdoutPicture, ATerminalOfFewerRowsScrollsAtItsLastRow) {
  StdoutPicture p;
  StdoutPictureStart(p, Console{}, 80, 24);
  StdoutPictureFeed(p, "top\x1b[24;1Hlast\r\nnew\x1b[30;90Hx");
  EXPECT_EQ(PictureRow(p, 1), "");
  EXPECT_EQ(PictureRow(p, 22), "");
  EXPECT_EQ(PictureRow(p, 23), "last");
  EXPECT_EQ(PictureRow(p, 24), std::string("new") + std::string(76, ' ') + "x");
  EXPECT_EQ(PictureRow(p, 25), "");
}

TEST(StdoutPicture, ASequenceSplitAcrossWritesIsTheSameSequence) {
  const std::string stream = "ab\x1b[2;5H\x1b[00;32;01mcd\x1b[K\x1b[1;1He";
  StdoutPicture whole;
  StdoutPictureStart(whole, Console{}, 80, 25);
  StdoutPictureFeed(whole, stream);
  for (std::size_t at = 0; at <= stream.size(); ++at) {
    StdoutPicture split;
    StdoutPictureStart(split, Console{}, 80, 25);
    StdoutPictureFeed(split, stream.substr(0, at));
    StdoutPictureFeed(split, stream.substr(at));
    EXPECT_EQ(split.Screen.Cells, whole.Screen.Cells) << "split at " << at;
  }
}

}  // namespace
