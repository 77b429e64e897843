/*
 * Feeds bytes as a terminal would send them to a Keyboard and checks the PC keystrokes that come
 * out. Bytes pass through KeyboardFeed into Queue, while an unfinished escape sequence waits in
 * Pending until more bytes complete it or its pause runs out. The table tests run each input
 * through ExpectDecodes, which repeats it under different splits. The pause tests pass their own
 * times to KeyboardFeed and KeyboardExpire, so nothing here sleeps. The last tests cover the
 * queue's limit and the byte-wise reading of keys.
 */
#include "platform/console/keyboard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

// Keystrokes print as "char/scan" in hex, so a failing table row reads like the PC's AX.
void PrintTo(const Keystroke& key, std::ostream* os) {
  // Two byte values in hex and the slash make five characters, six with the terminating NUL.
  char text[8];
  std::snprintf(text, sizeof text, "%02X/%02X", key.Char, key.Scan);
  *os << text;
}

namespace {

// Times given to the keyboard are in nanoseconds, so tests scale by this.
constexpr int64_t Ms = 1'000'000;
constexpr int64_t Timeout = DefaultEscTimeoutNs;

using Keys = std::vector<Keystroke>;

// An extended key has no character: Char is 0 and the scan code alone identifies it.
Keystroke Ext(uint8_t scan) {
  return {0, scan};
}
const Keystroke EscKey{0x1B, 0x01};
const Keystroke Enter{0x0D, 0x1C};
const Keystroke Backspace{0x08, 0x0E};

// A plain key with the scan code of its US PC key.
Keystroke K(char c, uint8_t scan) {
  return {static_cast<uint8_t>(c), scan};
}

// Empties the queue, so a second call on the same keyboard returns only keys decoded since.
// Pending is left alone.
Keys Drain(Keyboard& kb) {
  Keys keys;
  while (!kb.Queue.empty()) keys.push_back(KeyboardTake(kb));
  return keys;
}

// Feeds the pieces one millisecond apart, well inside the ESC pause, and
// returns what was decoded without any pause having passed.
Keys FeedPieces(const std::vector<std::string>& pieces) {
  // A new keyboard for each run, so no half-read sequence or earlier carriage return carries over
  // from another split.
  Keyboard kb;
  int64_t now = 5 * Ms;
  for (const std::string& piece : pieces) {
    KeyboardFeed(kb, piece, now);
    now += Ms;
  }
  // A table input must not end inside a sequence, or this fails. Waiting prefixes are tested under
  // KeyboardPause instead.
  EXPECT_EQ(kb.Pending, "");
  return Drain(kb);
}

// The input whole, byte by byte, and in every split into two writes: bytes may
// arrive from the terminal cut anywhere, and the keys must not depend on it.
void ExpectDecodes(const std::string& input, const Keys& expected) {
  SCOPED_TRACE(testing::PrintToString(input));
  EXPECT_EQ(FeedPieces({input}), expected) << "whole";
  std::vector<std::string> bytes;
  for (const char c : input) bytes.emplace_back(1, c);
  EXPECT_EQ(FeedPieces(bytes), expected) << "byte by byte";
  // Both halves are non-empty: ESC [ A is cut after its first and second bytes, and a one-byte
  // input is not cut at all.
  for (std::size_t cut = 1; cut < input.size(); ++cut) {
    EXPECT_EQ(FeedPieces({input.substr(0, cut), input.substr(cut)}), expected) << "cut at " << cut;
  }
}

struct Case {
  std::string Input;
  Keys Expected;
};

void ExpectTable(const std::vector<Case>& table) {
  for (const Case& c : table) ExpectDecodes(c.Input, c.Expected);
}

TEST(KeyboardSequences, Xterm) {
  // The numbers before the tilde have gaps: F5 is 15 but F6 is 17, and F10 is 21 but F11 is 23.
  // They cannot be computed from the key's number in one step.
  ExpectTable({
      {"\033[A", {Ext(ScanUp)}},    {"\033[B", {Ext(ScanDown)}},  {"\033[C", {Ext(ScanRight)}},
      {"\033[D", {Ext(ScanLeft)}},  {"\033OA", {Ext(ScanUp)}},    {"\033OB", {Ext(ScanDown)}},
      {"\033OC", {Ext(ScanRight)}}, {"\033OD", {Ext(ScanLeft)}},  {"\033[H", {Ext(ScanHome)}},
      {"\033[F", {Ext(ScanEnd)}},   {"\033OH", {Ext(ScanHome)}},  {"\033OF", {Ext(ScanEnd)}},
      {"\033OP", {Ext(ScanF1)}},    {"\033OQ", {Ext(ScanF2)}},    {"\033OR", {Ext(ScanF3)}},
      {"\033OS", {Ext(ScanF4)}},    {"\033[15~", {Ext(ScanF5)}},  {"\033[17~", {Ext(ScanF6)}},
      {"\033[18~", {Ext(ScanF7)}},  {"\033[19~", {Ext(ScanF8)}},  {"\033[20~", {Ext(ScanF9)}},
      {"\033[21~", {Ext(ScanF10)}}, {"\033[23~", {Ext(ScanF11)}}, {"\033[24~", {Ext(ScanF12)}},
      {"\033[2~", {Ext(ScanIns)}},  {"\033[3~", {Ext(ScanDel)}},  {"\033[5~", {Ext(ScanPgUp)}},
      {"\033[6~", {Ext(ScanPgDn)}},
  });
}

TEST(KeyboardSequences, Vt220) {
  ExpectTable({
      {"\033[1~", {Ext(ScanHome)}},  // Find
      {"\033[4~", {Ext(ScanEnd)}},   // Select
      {"\033[11~", {Ext(ScanF1)}},
      {"\033[12~", {Ext(ScanF2)}},
      {"\033[13~", {Ext(ScanF3)}},
      {"\033[14~", {Ext(ScanF4)}},
      {"\033[17~", {Ext(ScanF6)}},
      {"\033[21~", {Ext(ScanF10)}},
  });
}

TEST(KeyboardSequences, LinuxConsole) {
  // The second bracket must not end the sequence, although a bracket is otherwise a valid final
  // byte; the letter after it selects the key.
  ExpectTable({
      {"\033[[A", {Ext(ScanF1)}},
      {"\033[[B", {Ext(ScanF2)}},
      {"\033[[C", {Ext(ScanF3)}},
      {"\033[[D", {Ext(ScanF4)}},
      {"\033[[E", {Ext(ScanF5)}},
      {"\033[17~", {Ext(ScanF6)}},
      {"\033[1~", {Ext(ScanHome)}},
      {"\033[4~", {Ext(ScanEnd)}},
      {"\033[A", {Ext(ScanUp)}},
  });
}

TEST(KeyboardSequences, Rxvt) {
  ExpectTable({
      {"\033[7~", {Ext(ScanHome)}},
      {"\033[8~", {Ext(ScanEnd)}},
      {"\033[11~", {Ext(ScanF1)}},
      {"\033[14~", {Ext(ScanF4)}},
      {"\033[23~", {Ext(ScanF11)}},
      {"\033[24~", {Ext(ScanF12)}},
  });
}

TEST(KeyboardSequences, TmuxAndScreen) {
  ExpectTable({
      {"\033OA", {Ext(ScanUp)}},
      {"\033[1~", {Ext(ScanHome)}},
      {"\033[4~", {Ext(ScanEnd)}},
      {"\033OP", {Ext(ScanF1)}},
      {"\033[20~", {Ext(ScanF9)}},
  });
}

TEST(KeyboardSequences, SequencesAmongOtherKeys) {
  ExpectTable({
      {"ab\033[Ac\033OP\r",
       {K('a', 0x1E), K('b', 0x30), Ext(ScanUp), K('c', 0x2E), Ext(ScanF1), Enter}},
      {"\033[21~\033[[B\033[7~", {Ext(ScanF10), Ext(ScanF2), Ext(ScanHome)}},
      // Escape pressed just before an arrow key.
      {"\033\033[A", {EscKey, Ext(ScanUp)}},
  });
}

TEST(KeyboardSequences, UnknownCompleteSequencesAreDropped) {
  // The x behind each sequence shows where it ended: stopping too early would leave extra keys
  // before the x, too late would swallow it. A dollar sign ends the rxvt key, yet in the report
  // that starts with a question mark the y after it still belongs to the sequence.
  ExpectTable({
      {"\033[99~x", {K('x', 0x2D)}},
      {"\033[Zx", {K('x', 0x2D)}},      // back-tab
      {"\033[1;5Ax", {K('x', 0x2D)}},   // Ctrl-Up: modified keys are not the plain key
      {"\033[15;2~x", {K('x', 0x2D)}},  // Shift-F5
      {"\033[1;2Px", {K('x', 0x2D)}},   // Shift-F1
      {"\033O2Px", {K('x', 0x2D)}},     // Shift-F1 of older terminals
      {"\033[23$x", {K('x', 0x2D)}},    // rxvt Shift-F11
      {"\033[11^x", {K('x', 0x2D)}},    // rxvt Ctrl-F1
      {"\033Oax", {K('x', 0x2D)}},      // rxvt Ctrl-Up
      {"\033[[Zx", {K('x', 0x2D)}},
      {"\033[12;40Rx", {K('x', 0x2D)}},  // a cursor position report
      {"\033[?1;2$yx", {K('x', 0x2D)}},  // a mode report
  });
}

TEST(KeyboardSequences, BytesThatBreakASequenceAreKeys) {
  // The bytes held so far come out as single keys, and the breaking byte is then read afresh. In
  // the row with two escapes, the second one therefore starts a sequence of its own and gives F1.
  ExpectTable({
      // Alt-x: the Escape key, then x.
      {"\033x", {EscKey, K('x', 0x2D)}},
      {"\033\r", {EscKey, Enter}},
      {"\033[1\r", {EscKey, K('[', 0x1A), K('1', 0x02), Enter}},
      {"\033O\033OP", {EscKey, K('O', 0x18), Ext(ScanF1)}},
      {"\033[\x7f", {EscKey, K('[', 0x1A), Backspace}},
      // A parameter list that never ends is typed text, and Pending stays small.
      {"\033[" + std::string(20, '1'),
       [] {
         // No pause passes while this row is fed, so the sequence must be given up within its 22
         // bytes for Pending to end empty.
         Keys keys{EscKey, K('[', 0x1A)};
         keys.insert(keys.end(), 20, K('1', 0x02));
         return keys;
       }()},
  });
}

TEST(KeyboardPlainBytes, BecomePcKeystrokes) {
  // A line feed directly after a carriage return adds no key, even when the two arrive in separate
  // writes. So CR CR LF LF gives three Enters, while LF CR gives two. Shifted characters share the
  // scan code of their key, and bytes from 0x80 up pass singly with scan code 0.
  ExpectTable({
      {"aA1! ~",
       {K('a', 0x1E), K('A', 0x1E), K('1', 0x02), K('!', 0x02), K(' ', 0x39), K('~', 0x29)}},
      {"\t\x03", {K('\t', 0x0F), K('\x03', 0x2E)}},  // Tab, Ctrl-C
      {"\x7f", {Backspace}},
      {"\x08", {Backspace}},
      {"\r", {Enter}},
      {"\n", {Enter}},
      {"\r\n", {Enter}},
      {"\r\r\n\n", {Enter, Enter, Enter}},
      {"a\n\rb", {K('a', 0x1E), Enter, Enter, K('b', 0x30)}},
      {std::string("\0", 1), {Ext(0x03)}},  // Ctrl-@, an extended key on the PC too
      {"\xc3\xa9\x80\xff", {{0xC3, 0}, {0xA9, 0}, {0x80, 0}, {0xFF, 0}}},
  });
}

// A prefix left waiting resolves after the pause to its bytes as keys.
TEST(KeyboardPause, ResolvesAWaitingPrefixAtTheDeadline) {
  const std::vector<Case> table = {
      {"\033", {EscKey}},
      {"\033[", {EscKey, K('[', 0x1A)}},
      {"\033O", {EscKey, K('O', 0x18)}},
      {"\033[[", {EscKey, K('[', 0x1A), K('[', 0x1A)}},
      {"\033[1;5", {EscKey, K('[', 0x1A), K('1', 0x02), K(';', 0x27), K('5', 0x06)}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(testing::PrintToString(c.Input));
    Keyboard kb;
    const int64_t start = 1000 * Ms;
    KeyboardFeed(kb, c.Input, start);
    EXPECT_EQ(KeyboardDeadline(kb), start + Timeout);

    // One nanosecond early must change nothing; the deadline itself already counts as expired.
    KeyboardExpire(kb, start + Timeout - 1);
    EXPECT_TRUE(kb.Queue.empty()) << "before the pause";
    EXPECT_FALSE(ConsoleKeyWaiting(kb));

    KeyboardExpire(kb, start + Timeout);
    EXPECT_EQ(Drain(kb), c.Expected) << "exactly at the pause";
    EXPECT_EQ(kb.Pending, "");
    // With nothing pending there is no deadline, which is reported as -1.
    EXPECT_EQ(KeyboardDeadline(kb), -1);

    KeyboardExpire(kb, start + 10 * Timeout);
    EXPECT_TRUE(kb.Queue.empty()) << "resolved once";
  }
}

TEST(KeyboardPause, IsTheConfiguredTimeout) {
  Keyboard kb;
  // The deadline must follow this keyboard's own field rather than the default constant.
  kb.EscTimeoutNs = 200 * Ms;
  KeyboardFeed(kb, "\033", 0);
  EXPECT_EQ(KeyboardDeadline(kb), 200 * Ms);
  KeyboardExpire(kb, 199 * Ms);
  EXPECT_TRUE(kb.Queue.empty());
  KeyboardExpire(kb, 200 * Ms);
  EXPECT_EQ(Drain(kb), Keys{EscKey});
}

TEST(KeyboardPause, BytesAfterThePauseDoNotCompleteASequence) {
  Keyboard kb;
  KeyboardFeed(kb, "\033", 0);
  // No KeyboardExpire comes between the two feeds, so the feed itself has to resolve the overdue
  // Escape before it looks at the new bytes.
  KeyboardFeed(kb, "[A", Timeout);
  EXPECT_EQ(Drain(kb), (Keys{EscKey, K('[', 0x1A), K('A', 0x1E)}));

  KeyboardFeed(kb, "\033", 0);
  KeyboardFeed(kb, "[A", Timeout - 1);
  EXPECT_EQ(Drain(kb), Keys{Ext(ScanUp)});
}

TEST(KeyboardPause, RunsFromTheLatestByteOfTheSequence) {
  Keyboard kb;
  KeyboardFeed(kb, "\033", 0);
  KeyboardFeed(kb, "[", Timeout - 1);
  // The bracket arrived at Timeout - 1 and restarts the pause, giving Timeout - 1 + Timeout.
  // Expiring at Timeout, the lone Escape's old deadline, must therefore do nothing.
  EXPECT_EQ(KeyboardDeadline(kb), 2 * Timeout - 1);
  KeyboardExpire(kb, Timeout);
  EXPECT_TRUE(kb.Queue.empty());
  KeyboardFeed(kb, "A", 2 * Timeout - 2);
  EXPECT_EQ(Drain(kb), Keys{Ext(ScanUp)});
}

TEST(KeyboardPause, EscapeThenQuicklyASequence) {
  Keyboard kb;
  KeyboardFeed(kb, "\033", 0);
  // The second Escape settles the first one as a key at once, without waiting for the pause.
  KeyboardFeed(kb, "\033[A", Ms);
  EXPECT_EQ(Drain(kb), (Keys{EscKey, Ext(ScanUp)}));
  EXPECT_EQ(KeyboardDeadline(kb), -1);
}

TEST(KeyboardQueue, PeekLeavesTheKeyAndTakeRemovesIt) {
  Keyboard kb;
  Keystroke key;
  EXPECT_FALSE(KeyboardPeek(kb, key));
  KeyboardFeed(kb, "x\033OP", 0);
  ASSERT_TRUE(KeyboardPeek(kb, key));
  EXPECT_EQ(key, K('x', 0x2D));
  ASSERT_TRUE(KeyboardPeek(kb, key));
  EXPECT_EQ(key, K('x', 0x2D));
  EXPECT_EQ(KeyboardTake(kb), K('x', 0x2D));
  ASSERT_TRUE(KeyboardPeek(kb, key));
  EXPECT_EQ(key, Ext(ScanF1));
  EXPECT_EQ(KeyboardTake(kb), Ext(ScanF1));
  EXPECT_FALSE(KeyboardPeek(kb, key));
  // Taking from an empty queue yields a default keystroke.
  EXPECT_EQ(KeyboardTake(kb), Keystroke{});
}

TEST(KeyboardQueue, KeepsTheOldestKeysWhenFull) {
  Keyboard kb;
  // The a's and the b fill the queue exactly, so the c's are lost. The F1 fed next is lost too,
  // but must still be decoded to its end so that Pending empties.
  KeyboardFeed(kb, std::string(KeyboardQueueSize - 1, 'a') + "b" + std::string(100, 'c'), 0);
  KeyboardFeed(kb, "\033OP", 0);
  EXPECT_EQ(kb.Queue.size(), KeyboardQueueSize);
  EXPECT_EQ(kb.Queue.front(), K('a', 0x1E));
  EXPECT_EQ(kb.Queue.back(), K('b', 0x30));
  EXPECT_EQ(kb.Pending, "");

  // One free place takes one whole key: F10 fits, however many bytes it came in, and the d after
  // it is dropped.
  KeyboardTake(kb);
  KeyboardFeed(kb, "\033[21~d", 0);
  EXPECT_EQ(kb.Queue.size(), KeyboardQueueSize);
  EXPECT_EQ(kb.Queue.back(), Ext(ScanF10));
}

TEST(KeyboardConsole, ReadGivesAnExtendedKeyAsZeroThenTheScanCode) {
  Keyboard kb;
  EXPECT_FALSE(ConsoleKeyWaiting(kb));
  // The length is given because the NUL would otherwise end the string: x, five bytes of F10, NUL
  // and y make eight.
  KeyboardFeed(kb, std::string("x\033[21~\0y", 8), 0);
  const std::vector<uint8_t> expected = {'x', 0, ScanF10, 0, 0x03, 'y'};
  for (const uint8_t want : expected) {
    // A key must still be reported as waiting between the zero and its scan code. The four keys
    // thus take six reads, two each for F10 and Ctrl-@.
    ASSERT_TRUE(ConsoleKeyWaiting(kb));
    EXPECT_EQ(ConsoleReadKey(kb), want);
  }
  EXPECT_FALSE(ConsoleKeyWaiting(kb));
}

}  // namespace
