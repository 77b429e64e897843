// BOARDS.CFG: its settings, what is wrong with a line, and the addresses a
// board may call from.
#include "door/server/boards_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

TEST(BoardsConfig, TheServersAndEachBoardsSettings) {
  BoardsConfig c;
  // One text mixes what the parser has to put up with: keywords in any case, indented lines,
  // comments after a semicolon, CR LF line ends and a closing 1Ah, the DOS end-of-file byte. None
  // of it may be reported as a problem.
  const std::string text =
      "; the boards this server serves\r\n"
      "nodes 12\r\n"
      "Board OPB   ; Old Pine\r\n"
      "  NAME  Old Pine BBS\r\n"
      "Password s3cret\r\n"
      "From 192.0.2.0/24 2001:db8::/32\r\n"
      "from 198.51.100.7\r\n"
      "Nodes 3\r\n"
      "Order password-first\r\n"
      "Time 45\r\n"
      "BOARD kc\r\n\x1A";
  ASSERT_TRUE(ParseBoardsConfig(text, c).empty());
  // The same keyword has two owners: "nodes 12" stands before the first Board line and is the
  // server's, while "Nodes 3" under OPB is that board's limit.
  EXPECT_EQ(c.Nodes, 12);
  ASSERT_EQ(c.Boards.size(), 2u);
  const ServedBoard& opb = c.Boards[0];
  EXPECT_EQ(opb.Tag, "OPB");
  EXPECT_EQ(opb.Name, "Old Pine BBS");
  EXPECT_TRUE(opb.HasPassword);
  // The settings hold a digest of the password rather than its text, so it can be checked only by
  // digesting the other side too.
  EXPECT_TRUE(SameDigest(opb.Password, DigestOfSecret("s3cret")));
  // From lines add up: two ranges on the first and one address on the second make three. Other
  // settings given twice are problems.
  EXPECT_EQ(opb.From.size(), 3u);
  EXPECT_EQ(opb.Nodes, 3);
  EXPECT_EQ(opb.Order, FieldOrder::PasswordFirst);
  EXPECT_EQ(opb.Minutes, 45);
  EXPECT_EQ(opb.Line, 3);
  const ServedBoard& kc = c.Boards[1];
  // A tag is kept as the file writes it, not raised to capitals; this is the spelling put before a
  // caller's name.
  EXPECT_EQ(kc.Tag, "kc");
  EXPECT_FALSE(kc.HasPassword);
  EXPECT_TRUE(kc.From.empty());
  // The second board sets nothing, so these are the defaults, and none of OPB's settings has run
  // on into it.
  EXPECT_EQ(kc.Nodes, 0);
  EXPECT_EQ(kc.Order, FieldOrder::Rfc);
  EXPECT_EQ(kc.Minutes, DefaultCallMinutes);
  EXPECT_FALSE(c.Broken || opb.Broken || kc.Broken);
}

TEST(BoardsConfig, EveryLineTheDoorCannotUseIsNamedAndItsBoardTakesNoCallers) {
  // Each text holds exactly one fault. Problem is a part of the message, so a case may give just
  // its start.
  struct Case {
    std::string Text;
    int Line;
    std::string Problem;
    int BrokenBoard;  // -1: the server's own settings
  };
  // Several cases sit one step past a limit: a prefix of 33 for IPv4 and 129 for IPv6, 1000 nodes,
  // a tag of 9 characters, a password of 65. A setting ahead of any Board line, or a tag that
  // cannot be used, has no board to blame and breaks the server's settings. A board listed twice
  // breaks the one already listed, index 0.
  const Case cases[] = {
      {"Board OPB\nColour red\n", 2, "\"Colour\" is no setting of BOARDS.CFG", 0},
      {"Board OPB\nPassword\n", 2, "Password needs a value", 0},
      {"Board OPB\nName a\nName b\n", 3, "Name is given twice (first on line 2)", 0},
      {"Board OK\nBoard OPB\nPassword a\nPassword b\n", 4,
       "Password is given twice (first on line 3)", 1},
      {"Board OPB\nBoard opb\n", 2, "Board: board opb is listed twice (first on line 1)", 0},
      {"Board O-P-B\n", 1, "Board: a board's tag is 1 to 8 letters and digits", -1},
      {"Board NINECHARS\n", 1, "Board: a board's tag is 1 to 8 letters and digits", -1},
      {"Password s3cret\nBoard OPB\n", 1,
       "Password: a board's setting: it comes after the Board line it belongs to", -1},
      {"From 10.0.0.1\n", 1, "From: a board's setting", -1},
      {"Board OPB\nFrom 10.0.0.1 example.com\n", 2,
       "From: \"example.com\" is no IPv4 or IPv6 address or range", 0},
      {"Board OPB\nFrom 10.0.0.0/33\n", 2, "From: \"10.0.0.0/33\"", 0},
      {"Board OPB\nFrom ::1/129\n", 2, "From: \"::1/129\"", 0},
      {"Board OPB\nFrom 10.0.0.0/\n", 2, "From: \"10.0.0.0/\"", 0},
      {"Nodes 0\nBoard OPB\n", 1, "Nodes: a number of nodes from 1 to 999", -1},
      {"Nodes 1000\n", 1, "Nodes: a number of nodes from 1 to 999", -1},
      {"Nodes 4\nNodes 5\n", 2, "Nodes is given twice (first on line 1)", -1},
      {"Board OPB\nNodes 2x\n", 2, "Nodes: a number of nodes from 1 to 999", 0},
      {"Board OPB\nOrder backwards\n", 2, "Order: the order is rfc", 0},
      {"Board OPB\nTime 0\n", 2, "Time: a call's minutes, from 1 to 1440", 0},
      {"Board OPB\nPassword two words\n", 2, "Password: a password is one word", 0},
      {"Board OPB\nPassword " + std::string(65, 'p') + "\n", 2,
       "Password: a password is one word of at most 64 characters", 0},
      {"Board OPB\nName Old\x1bPine\n", 2, "a control character on the line", 0},
  };
  for (const Case& c : cases) {
    BoardsConfig config;
    const std::vector<ConfigProblem> problems = ParseBoardsConfig(c.Text, config);
    // This has to be an ASSERT, because the lines after it read problems[0].
    ASSERT_EQ(problems.size(), 1u) << c.Text;
    EXPECT_EQ(problems[0].Line, c.Line) << c.Text;
    EXPECT_NE(problems[0].Text.find(c.Problem), std::string::npos) << problems[0].Text;
    // All boards are checked, not just the one at fault: in the text with OK and OPB, index 1 must
    // be broken and index 0 must not.
    for (std::size_t b = 0; b < config.Boards.size(); ++b)
      EXPECT_EQ(config.Boards[b].Broken, static_cast<int>(b) == c.BrokenBoard) << c.Text;
    // The server's own flag is set only for -1, so a fault under a board leaves the server open to
    // the other boards.
    EXPECT_EQ(config.Broken, c.BrokenBoard == -1) << c.Text;
  }
}

TEST(BoardsConfig, AddressesAndRangesOfBothFamilies) {
  struct Case {
    std::string Range, Address;
    bool In;
  };
  const Case cases[] = {
      {"192.0.2.7", "192.0.2.7", true},
      {"192.0.2.7", "192.0.2.8", false},
      {"192.0.2.0/24", "192.0.2.255", true},
      {"192.0.2.0/24", "192.0.3.0", false},
      {"10.1.2.3/8", "10.200.0.1", true},  // the bits past the prefix do not count
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "2001:db8::1", false},  // an IPv4 range holds no IPv6 address
      {"2001:db8::/32", "2001:db8:ffff::1", true},
      {"2001:db8::/32", "2001:db9::1", false},
      {"2001:db8::1/128", "2001:DB8::1", true},
      {"::1", "::1", true},
      {"::/0", "192.0.2.7", true},  // every address, IPv4 ones as IPv6 keeps them
      // An IPv4 caller through an IPv6 socket is the same caller.
      {"192.0.2.0/24", "::ffff:192.0.2.44", true},
      {"::ffff:192.0.2.0/120", "192.0.2.44", true},
      {"127.0.0.0/8", "::1", false},
      {"192.0.2.0/25", "192.0.2.128", false},
  };
  for (const Case& c : cases) {
    AddressRange range;
    NetAddress address{};
    // Both texts must parse before the comparison means anything; otherwise a false In could pass
    // on an address that was never read.
    ASSERT_TRUE(ParseAddressRange(c.Range, range)) << c.Range;
    ASSERT_TRUE(ParseNetAddress(c.Address, address)) << c.Address;
    EXPECT_EQ(AddressInRange(address, range), c.In) << c.Range << " " << c.Address;
  }
  NetAddress a{};
  // An address is taken whole or not at all: three parts, a part of 256, a host name and even one
  // trailing space are refused.
  for (const char* bad : {"", "192.0.2", "192.0.2.256", "host.example", "2001:db8::g", "1.2.3.4 "})
    EXPECT_FALSE(ParseNetAddress(bad, a)) << bad;
}

TEST(BoardsConfig, NoFileIsNoBoardAndItsNameIsFoundWhateverItsCase) {
  ScratchDir dir;
  EXPECT_FALSE(ReadBoardsConfig(dir / "").Found);
  WriteFileBytes(dir / "boards.cfg", "Board OPB\nPassword x\n");
  const BoardsConfigRead read = ReadBoardsConfig(dir / "");
  EXPECT_TRUE(read.Found);
  // Path is the name as it stands in the directory, so messages point at the file the sysop really
  // has.
  EXPECT_EQ(read.Path, dir / "boards.cfg");
  EXPECT_TRUE(read.Problems.empty());
  ASSERT_EQ(read.Config.Boards.size(), 1u);
  // One byte over 1 MiB, and nothing but semicolons: as text it would be one long comment, so its
  // size is the only thing left to complain of.
  WriteFileBytes(dir / "boards.cfg", std::string(1024 * 1024 + 1, ';'));
  const BoardsConfigRead large = ReadBoardsConfig(dir / "");
  ASSERT_EQ(large.Problems.size(), 1u);
  // The fault is the file's and not a line's, so the message names no line number.
  EXPECT_EQ(ProblemText(large.Path, large.Problems[0]),
            dir / "boards.cfg" + ": is larger than 1 MiB");
  // A file that was not read must not pass for one without boards or limits, so it counts as
  // broken server settings.
  EXPECT_TRUE(large.Config.Broken);
}

}  // namespace
