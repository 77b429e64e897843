#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "door/mtask/multitasker.h"
#include "door/shell/title.h"
#include "door/state/door_state.h"
#include "door/term/output.h"
#include "platform/console/keyboard.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/text/console.h"
#include "tests/support/comm_double.h"
#include "tests/support/door_env.h"
#include "tests/support/program_end.h"
#include "tests/support/scratch_dir.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

const std::string Pause = "Press almost any key to continue.";
const std::string PauseErase = "\x1b[79D\x1b[K";
const std::string EndPrompt = "\r\nPress almost any key to continue game.";

struct CallerSession : CallerOnLine {
  ScratchDir dir;
  // A text file of the lines in dir; its path.
  std::string Write(const std::string& name, const std::vector<std::string>& lines,
                    std::string_view lineEnd = "\r\n") const {
    WriteFileLines(dir / name, lines, lineEnd);
    return dir / name;
  }
};

// ---- The title screen ----

TEST_F(CallerSession, TitleScreenBytes) {
  CallerTypesAtTick(10, "x");
  EXPECT_FALSE(ShowTitle(true));
  // Monochrome ANSI, as before any menu choice; the color cache starts at 07h.
  EXPECT_EQ(fossil.TakeSent(),
            "\x1b[00;37;01m\x1b[2J\x1b[H"
            "Derrikon\x1b[00;37m version 1.13.\r\n\r\n"
            "\x1b[00;37;01mBBS Kevanto Interface\x1b[00;37m version 2.06.\r\n\r\n"
            "\x1b[24;1H"
            "Press \"I\" for instructions, or almost any other key to begin. ");
}

TEST_F(CallerSession, TitleAnswersIForEitherCaseWhateverThePrompt) {
  struct Case {
    bool Offer;
    const char* Key;
    bool Result;
  };
  const Case cases[] = {{true, "I", true},  {true, "i", true},  {true, "x", false},
                        {false, "I", true}, {false, "i", true}, {false, "\r", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Offer ? "offer " : "plain ") + c.Key);
    ResetDoorEnvironment();
    OpenRemoteSession(fossil);
    StartTimer();
    TheTerminal.RemoteColor = true;
    fossil.Script("I");  // typed before the prompt: flushed, not taken
    CallerTypesAtTick(10, c.Key);
    EXPECT_EQ(ShowTitle(c.Offer), c.Result);
    const std::string sent = fossil.TakeSent();
    const std::string prompt =
        c.Offer ? "\x1b[24;1H\x1b[00;35;01mPress \"I\" for instructions, or almost any other "
                  "key to begin. "
                : "\x1b[24;1H\x1b[00;35;01mPress almost any key to begin. ";
    EXPECT_TRUE(sent.ends_with(prompt)) << sent;
  }
}

TEST_F(CallerSession, TitleIsDrawnOnTheConsoleAndTheEchoIsRestored) {
  ASSERT_FALSE(TheDoor.LocalEcho);
  TheDoor.ScreenRows = 23;
  CallerTypesAtTick(10, "x");
  ShowTitle(true);
  EXPECT_FALSE(TheDoor.LocalEcho);
  EXPECT_EQ(ConsoleRowText(TheConsole, 1).substr(0, 22), "Derrikon version 1.13.");
  EXPECT_EQ(ConsoleRowText(TheConsole, 3).substr(0, 35), "BBS Kevanto Interface version 2.06.");
  EXPECT_EQ(ConsoleRowText(TheConsole, 23).substr(0, 18), "Press \"I\" for inst");
}

// ---- The pager ----

TEST_F(CallerSession, PagerMarkup) {
  TheTerminal.RemoteColor = true;
  const std::string longText(300, 'x');
  const std::string file =
      Write("markup.txt", {
                              "; a comment line",
                              "",
                              "+ 1E F Hello",        // background 1, color 14 (mono 15)
                              "+      ",             // exactly 7 characters: only the line end
                              "-      ",             // exactly 7 characters: nothing at all
                              "+ 0  F grey",         // column 4 blank: no foreground change
                              "+  C   red",          // column 6 blank: no foreground change
                              "-  C?7?seg",          // columns 5 and 7 do not matter
                              "+  A F  ment",        // a - line goes on where the last one ended
                              "+      " + longText,  // cut at 255 characters
                              "c",                   // clear, lower case
                              "wf",                  // whole screen as window, cursor home
                              "WX",                  // anything but F: nothing
                              "b  7 7",              // pause
                              "E",                   // end of the display
                              "+      never shown",
                          });
  CallerTypesAtTick(10, "k");
  CallerTypesAtTick(20, "k");
  ShowTextFile(file);
  EXPECT_EQ(fossil.TakeSent(),
            "\x1b[44m\x1b[00;33;01m\x1b[44mHello\r\n"
            "\r\n"
            "\x1b[40mgrey\r\n"
            "red\r\n"
            "\x1b[00;31;01mseg"
            "\x1b[00;32;01m ment\r\n" +
                std::string(248, 'x') + "\r\n" +
                "\x1b[2J\x1b[H"
                "\x1b[1;1H"
                "\x1b[00;37m" +
                Pause + PauseErase + EndPrompt);
  EXPECT_TRUE(fossil.Incoming.empty());
  EXPECT_GE(TheMultitasker.TickCount, 20);  // both waits took a key
}

TEST_F(CallerSession, PagerTakesLfLineEndsAndEndsQuietlyWithoutAnEndLine) {
  const std::string file = Write("plain.txt", {"+      one", "-      two"}, "\n");
  ShowTextFile(file);  // no key is scripted: a wait would time the caller out
  EXPECT_EQ(fossil.TakeSent(), "one\r\ntwo");
}

TEST_F(CallerSession, PagerShowsNothingForAMissingFile) {
  ShowTextFile(dir / "NOSUCH.INS");
  EXPECT_EQ(fossil.TakeSent(), "");
}

TEST_F(CallerSession, EscapeAtAPauseErasesThePromptAndEndsTheDisplay) {
  const std::string file = Write("pause.txt", {"+      before", "B", "+      after", "E"});
  CallerTypesAtTick(10, "\x1b");
  ShowTextFile(file);
  EXPECT_EQ(fossil.TakeSent(), "before\r\n" + Pause + PauseErase);
}

TEST_F(CallerSession, KeysWhileTextIsSent) {
  const std::string file = Write("keys.txt", {"+      Hello", "E"});
  struct Case {
    const char* Name;
    std::string TypedFirst;  // waiting when the text starts
    std::string TypedLater;  // at tick 10
    std::string Sent;
  };
  const Case cases[] = {
      // Escape between characters: the rest of the line, its line end and the end prompt go.
      {"escape", "\x1b", "", "H"},
      // A space holds the text until the next key; Escape there ends the display.
      {"space then escape", " ", "\x1b", "H"},
      // A space, then any key, and the text goes on.
      {"space then key", " ", "k", "Hello\r\n" + EndPrompt},
      // Any other key is dropped with whatever else was typed.
      {"other keys", "zzz", "k", "Hello\r\n" + EndPrompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ResetDoorEnvironment();
    OpenRemoteSession(fossil);
    StartTimer();
    fossil.TakeSent();
    fossil.Script(c.TypedFirst);
    if (!c.TypedLater.empty()) CallerTypesAtTick(10, c.TypedLater);
    CallerTypesAtTick(50, "k");  // for the end prompt, when the display gets there
    EXPECT_EQ(EndCode([&] { ShowTextFile(file); }), -1)
        << "the program ended at tick " << TheMultitasker.TickCount;
    EXPECT_EQ(fossil.TakeSent(), c.Sent);
    EXPECT_TRUE(fossil.Incoming.empty());
  }
}

TEST_F(CallerSession, WindowLineFromThePromptWindowClearsTheWholeScreen) {
  const std::string file = Write("window.txt", {"Wf", "C"});
  DoorWindow(1, 18, 80, TheDoor.ScreenRows);
  fossil.TakeSent();
  ShowTextFile(file);
  // Without the W line this clear would erase rows 18 to 24 one by one.
  EXPECT_EQ(fossil.TakeSent(), "\x1b[1;1H\x1b[2J\x1b[H");
}

// ---- The game's instructions file ----

std::vector<std::string> InstructionLines() {
  std::ifstream in(std::string(DERRIKON_SOURCE_DIR) + "/game/DERRIKON.INS", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < all.size()) {
    const size_t end = all.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    if (end == std::string::npos) break;
    lines.push_back(all.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool IsHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

TEST(Instructions, EveryLineIsWellFormed) {
  const std::vector<std::string> lines = InstructionLines();
  ASSERT_FALSE(lines.empty());
  size_t column = 0;  // where the text of - lines has got to on the screen
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + line);
    ASSERT_FALSE(line.empty());
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    ASSERT_NE(std::string("+-CBEW").find(kind), std::string::npos) << "no comment lines";
    EXPECT_LE(line.size(), 255u);
    for (const char c : line) EXPECT_TRUE(c >= 0x20 && c <= 0x7E);
    if (kind == 'W') {
      EXPECT_EQ(line, "WF");
      continue;
    }
    // Missing columns count as blanks: they change nothing.
    std::string head = line.substr(0, 7);
    head.resize(7, ' ');
    EXPECT_EQ(head[1], ' ');
    EXPECT_TRUE(head[2] == ' ' || (head[2] >= '0' && head[2] <= '7'));
    EXPECT_TRUE(head[3] == ' ' || IsHex(head[3]));
    EXPECT_EQ(head[4], ' ');
    EXPECT_EQ(head[3] == ' ', head[5] == ' ') << "color pairs are whole";
    EXPECT_TRUE(head[5] == ' ' || IsHex(head[5]));
    EXPECT_EQ(head[6], ' ');
    if (kind == '+' || kind == '-') {
      if (line.size() > 7) column += line.size() - 7;
      EXPECT_LE(column, 78u) << "fits an 80-column screen without wrapping";
      if (kind == '+') column = 0;
    } else {
      EXPECT_LE(line.size(), 6u) << "only colors on a command line";
      EXPECT_EQ(column, 0u) << "a command line follows a finished text line";
    }
    EXPECT_EQ(kind == 'E', i + 1 == lines.size()) << "one end line, the last";
  }
}

TEST_F(CallerSession, InstructionsRunThroughThePagerToTheEndLine) {
  const std::vector<std::string> lines = InstructionLines();
  size_t pauses = 0;
  for (const std::string& line : lines)
    if (line[0] == 'B' || line[0] == 'b') ++pauses;
  ASSERT_GT(pauses, 0u);
  TheDoor.ScreenRows = 23;                    // the least the game runs with
  DoorWindow(1, 18, 80, TheDoor.ScreenRows);  // as the move prompt leaves it
  for (size_t k = 1; k <= pauses + 1; ++k) CallerTypesAtTick(100 * k, "k");
  ShowTextFile(std::string(DERRIKON_SOURCE_DIR) + "/game/DERRIKON.INS");
  const std::string sent = fossil.TakeSent();
  EXPECT_EQ(Count(sent, Pause), pauses);
  EXPECT_TRUE(sent.ends_with(EndPrompt));
  EXPECT_GE(TheMultitasker.TickCount, static_cast<int32_t>(100 * (pauses + 1)));
  // Every page is cleared on the whole screen, then written from its top.
  EXPECT_EQ(Count(sent, "\x1b[2J\x1b[H"), pauses + 1);
  size_t at = 0;
  for (size_t page = 0; page <= pauses; ++page) {
    at = sent.find("\x1b[2J", at);
    ASSERT_NE(at, std::string::npos);
    const size_t end = std::min(sent.find(Pause, at), sent.find(EndPrompt, at));
    EXPECT_LE(Count(sent.substr(at, end - at), "\r\n"), 21u) << "page " << page + 1;
    ++at;
  }
}

}  // namespace
