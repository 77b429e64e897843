/*
 * Checks, against literal byte strings, how a PC text attribute becomes an SGR escape sequence in
 * three forms, and when a cursor home must follow an erase.
 */
#include "platform/text/pc_ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SgrCase {
  uint8_t Attr;
  SgrForm Form;
  std::string Bytes;
};

TEST(PcAnsi, AttributesInEachSgrForm) {
  using enum SgrForm;
  // PC colors count blue as 1 and red as 4, SGR the other way round, so 0x1F, white on blue,
  // yields 44 for the background and 0x4A yields 41.
  const std::vector<SgrCase> cases = {
      // The console driver's form: the background only when it is not black.
      {0x07, Driver, "\x1b[00;37m"},
      {0x00, Driver, "\x1b[00;30m"},
      {0x0E, Driver, "\x1b[00;33;01m"},
      {0x82, Driver, "\x1b[00;32;05m"},
      {0x8C, Driver, "\x1b[31;01;05m"},  // bright and blinking: no reset
      {0x1F, Driver, "\x1b[00;37;01m\x1b[44m"},
      {0xC6, Driver, "\x1b[00;33;05m\x1b[41m"},
      {0x64, Background, "\x1b[43m"},
      {0x0F, Background, "\x1b[40m"},
      // The sysop terminal's full form.
      {0x07, Terminal, "\x1b[0;37;40m"},
      {0x00, Terminal, "\x1b[0;30;40m"},
      {0x01, Terminal, "\x1b[0;34;40m"},
      {0x02, Terminal, "\x1b[0;32;40m"},
      {0x03, Terminal, "\x1b[0;36;40m"},
      {0x04, Terminal, "\x1b[0;31;40m"},
      {0x05, Terminal, "\x1b[0;35;40m"},
      {0x06, Terminal, "\x1b[0;33;40m"},
      {0x08, Terminal, "\x1b[0;90;40m"},
      {0x0E, Terminal, "\x1b[0;93;40m"},
      {0x0F, Terminal, "\x1b[0;97;40m"},
      {0x1F, Terminal, "\x1b[0;97;44m"},
      {0x4A, Terminal, "\x1b[0;92;41m"},
      {0x36, Terminal, "\x1b[0;33;46m"},
      {0x8C, Terminal, "\x1b[0;91;40;5m"},
      {0xF0, Terminal, "\x1b[0;30;47;5m"},
      {0x5D, Terminal, "\x1b[0;95;45m"},
      {0x2B, Terminal, "\x1b[0;96;42m"},
  };
  for (const SgrCase& c : cases) {
    // The casts print the attribute and form as numbers; a uint8_t would come out as a character.
    EXPECT_EQ(PcAttrSgr(c.Attr, c.Form).View(), c.Bytes) << int(c.Attr) << " form " << int(c.Form);
  }
}

TEST(PcAnsi, HomeFollowsOnlyAnEraseOfTheWholeScreen) {
  EXPECT_EQ(HomeAfterErase("\x1b[2J"), "\x1b[H");
  EXPECT_EQ(HomeAfterErase("title\x1b[2J"), "\x1b[H");
  // Near misses: no escape, another kind of erase, or a byte after the whole-screen erase, which
  // must be the last thing sent.
  for (const std::string_view sent : {"", "2J", "\x1b[J", "\x1b[1J", "\x1b[2K", "\x1b[2Jx"}) {
    EXPECT_EQ(HomeAfterErase(sent), "") << sent;
  }
}

}  // namespace
