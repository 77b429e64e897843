// The rlogin handshake's parser: the four strings, the limits, the faults,
// and what a board puts in the fields.
#include "door/server/rlogin_handshake.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(RloginHandshake, FourZeroEndedStringsWhateverTheReadsAndNothingPastThem) {
  // The three fields are checked for refused handshakes too: they hold what had arrived before the
  // byte at fault.
  struct Case {
    std::string Bytes;
    HandshakeState State;
    HandshakeFault Fault;
    std::string Client, Server, Terminal;
  };
  const std::string longest(RloginFieldLimit, 'n');
  const std::string Z(1, '\0');
  // A field may be exactly RloginFieldLimit long; the next byte is refused at once, without
  // waiting for a zero, as the terminal case without one shows. In "An\xc2\x9b" the C2h is already
  // in the field when 9Bh reveals the control, so it stays there. C2h A0h passes because the C1
  // controls end at 9Fh.
  const Case cases[] = {
      {"\0[OPB]Anne\0s3cret\0ansi-bbs/38400\0"s, HandshakeState::Whole, HandshakeFault::None,
       "[OPB]Anne", "s3cret", "ansi-bbs/38400"},
      {"\0\0\0\0"s, HandshakeState::Whole, HandshakeFault::None, "", "", ""},
      {Z + longest + Z + longest + Z + longest + Z, HandshakeState::Whole, HandshakeFault::None,
       longest, longest, longest},
      {"\0Anne\0pw\0"s, HandshakeState::Reading, HandshakeFault::None, "Anne", "pw", ""},
      {"", HandshakeState::Reading, HandshakeFault::None, "", "", ""},
      {"GET / HTTP/1.0\r\n", HandshakeState::Refused, HandshakeFault::NotRlogin, "", "", ""},
      {Z + longest + "x" + Z, HandshakeState::Refused, HandshakeFault::TooLong, longest, "", ""},
      {"\0Anne\0pw\0"s + longest + "x", HandshakeState::Refused, HandshakeFault::TooLong, "Anne",
       "pw", longest},
      {"\0An\x1bne\0"s, HandshakeState::Refused, HandshakeFault::ControlByte, "An", "", ""},
      {"\0Anne\0p\rw\0"s, HandshakeState::Refused, HandshakeFault::ControlByte, "Anne", "p", ""},
      {"\0Anne\0pw\0ansi\x7f\0"s, HandshakeState::Refused, HandshakeFault::ControlByte, "Anne",
       "pw", "ansi"},
      // A C1 control as UTF-8 writes it (here CSI), which a UTF-8 terminal obeys.
      {"\0An\xc2\x9bne\0pw\0ansi\0"s, HandshakeState::Refused, HandshakeFault::ControlByte,
       "An\xc2", "", ""},
      {"\0Anne\0pw\0ansi\xc2\x85\0"s, HandshakeState::Refused, HandshakeFault::ControlByte, "Anne",
       "pw", "ansi\xc2"},
      // Code page 437 letters are a name's, not control bytes; nor is UTF-8's
      // C2h before a letter, nor 9Bh after another byte.
      {"\0J\xc2\xa0rgen\0x\x9b\0ansi\0"s, HandshakeState::Whole, HandshakeFault::None,
       "J\xc2\xa0rgen", "x\x9b", "ansi"},
      {"\0J\x81rgen\0pw\0ansi\0"s, HandshakeState::Whole, HandshakeFault::None, "J\x81rgen", "pw",
       "ansi"},
  };
  // Each case is fed in pieces of 1 byte, then 2, up to the whole at once, so the result cannot
  // depend on where the reads happen to break. The maximum with 1 gives the empty text one round;
  // without it that case would check nothing.
  for (const Case& c : cases)
    for (std::size_t step = 1; step <= std::max<std::size_t>(c.Bytes.size(), 1); ++step) {
      RloginHandshake h;
      std::size_t taken = 0;
      // Feeding stops once the state leaves Reading, as a connection's reader would.
      for (std::size_t at = 0; at < c.Bytes.size() && h.State == HandshakeState::Reading;
           at += step)
        taken += HandshakeFeed(h, std::string_view(c.Bytes).substr(at, step));
      EXPECT_EQ(h.State, c.State) << c.Bytes << " step " << step;
      EXPECT_EQ(h.Fault, c.Fault) << c.Bytes;
      EXPECT_EQ(h.Fields[0], c.Client);
      EXPECT_EQ(h.Fields[1], c.Server);
      EXPECT_EQ(h.Fields[2], c.Terminal);
      // Only a whole handshake must have taken all its bytes; a refused one may stop before the
      // end.
      if (c.State == HandshakeState::Whole) {
        EXPECT_EQ(taken, c.Bytes.size());
      }
    }
}

TEST(RloginHandshake, ItNeverTakesAByteAfterItsEnd) {
  RloginHandshake h;
  const std::string bytes = "\0Anne\0pw\0ansi/9600\0keys"s;
  std::size_t at = 0;
  while (h.State == HandshakeState::Reading) {
    // The reader asks how many bytes it may read before each read. The limit has to be small
    // enough that even a full read cannot reach into "keys".
    const std::size_t want = HandshakeBytesWanted(h);
    // A want of 0 while still reading would make this loop run for ever.
    ASSERT_GT(want, 0u);
    at += HandshakeFeed(h, std::string_view(bytes).substr(at, want));
  }
  EXPECT_EQ(bytes.substr(at), "keys");
  // Once the handshake is whole the answer is 0, which tells a reader to leave the connection
  // alone.
  EXPECT_EQ(HandshakeBytesWanted(h), 0u);
}

TEST(RloginHandshake, ABoardsTagComesBeforeTheNameInBrackets) {
  struct Case {
    std::string Field, Tag, Name;
  };
  // A tag is 1 to 8 letters and digits between brackets at the very start. Anything else, such as
  // the 9 characters of TOOLONG99 or a missing bracket, is no fault: the tag is empty and the
  // whole field, brackets and all, is the name. "[OPB]" alone gives a tag and an empty name.
  const Case cases[] = {
      {"[OPB]Anne Hollis", "OPB", "Anne Hollis"},
      {"[a1B2c3D4]x", "a1B2c3D4", "x"},
      {"[OPB]", "OPB", ""},
      {"Anne", "", "Anne"},
      {"[]Anne", "", "[]Anne"},
      {"[TOOLONG99]Anne", "", "[TOOLONG99]Anne"},
      {"[O-B]Anne", "", "[O-B]Anne"},
      {"[OPB Anne", "", "[OPB Anne"},
  };
  for (const Case& c : cases) {
    const BoardTagged t = SplitBoardTag(c.Field);
    EXPECT_EQ(t.Tag, c.Tag) << c.Field;
    EXPECT_EQ(t.Name, c.Name) << c.Field;
  }
}

TEST(RloginHandshake, ADoorCodeIsTheTerminalTypeXtrnCode) {
  struct Case {
    std::string Terminal;
    bool Found;
    std::string Code;
  };
  // "xtrn=" is found in any case, but the code comes back as it was written. It ends at the slash
  // before the speed, or at the end of the field if there is none.
  const Case cases[] = {
      {"xtrn=DERRIKON/38400", true, "DERRIKON"},
      {"XTRN=derrikon", true, "derrikon"},
      {"xtrn=LORD/9600", true, "LORD"},
      {"ansi-bbs/38400", false, ""},
      {"xterm", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of what is expected, so the function must set it for both answers;
    // leaving it alone would fail.
    bool found = !c.Found;
    EXPECT_EQ(DoorCodeOf(c.Terminal, found), c.Code) << c.Terminal;
    EXPECT_EQ(found, c.Found) << c.Terminal;
  }
}

}  // namespace
