/*
 * Checks how a board's league settings become a LeagueConfig and a list of problems, each tied to
 * a line. Cases about the text alone go through ProblemsOf, which parses a string and then checks
 * the settings against one another, with no file or folder behind them. Cases about the disk build
 * a small league in a scratch directory, spoil something in it and read it back with
 * ReadBoardConfig or ReadLeagueConfig, which also look at the folders and the key file. Seed 100
 * is the hub's in both halves, so keys can be compared between them.
 */
#include "door/league/league_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/league_boards.h"
#include "tests/support/scratch_dir.h"

namespace {

// Derived from fixed seeds, so each run has the same keys and a parsed key can be compared with
// PublicKeyOf of the same seed.
const std::string MemberKey = PublicKeyText(PublicKeyOf(FixedSeed(1)));
const std::string HubKey = PublicKeyText(PublicKeyOf(FixedSeed(100)));

// A member's settings, every one given and sound.
std::string MemberLines() {
  return "League OilCup\nAddress 21:1/101@testnet\nBoard Boomtown\nHub 21:1/100@testnet\n"
         "Outbound /out\nInbound /in\nKey board.key\nHubKey " +
         HubKey + "\n";
}

// Changes the first occurrence alone. The text must hold from: otherwise find gives npos, and
// replace throws std::out_of_range for a position past the end.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// A settings text and what must be said of it; an empty list means the text is accepted as it
// stands.
struct ConfigCase {
  std::string Text;
  std::vector<ConfigProblem> Problems;  // each: its line and a part of its text
};

// Gives the problems of both passes in one list, those of single lines first and then those of the
// settings taken together, so the list is not in line order.
std::vector<ConfigProblem> ProblemsOf(const std::string& text, LeagueConfig& config) {
  config = LeagueConfig();
  // Relative paths are joined to this directory. It need not exist, as neither pass here complains
  // of a folder or key file that is not there.
  config.Dir = "/bbs/doors/derrikon/";
  std::vector<ConfigProblem> problems = ParseLeagueConfig(text, config);
  const std::vector<ConfigProblem> whole = CheckLeagueSettings(config);
  problems.insert(problems.end(), whole.begin(), whole.end());
  return problems;
}

TEST(LeagueConfig, EveryLineTheDoorCannotUseIsNamedWithWhatIsWrong) {
  // Some cases pin down what is not reported. A missing Board line is no problem, while missing
  // Outbound, Inbound and HubKey lines are. A line is named for one fault only: the second
  // 21:1/101 and the hub's own address also repeat the first member's key, yet just the address is
  // reported. An address without a network takes the league's, so 21:1/101 and 21:1/101@testnet
  // are one board. Names are compared without regard to case or the number of blanks, so "RIG
  // ROW" collides with "Rig Row".
  const ConfigCase cases[] = {
      {MemberLines(), {}},
      {MemberLines() + "Colour red\n", {{9, "\"Colour\" is no setting of LEAGUE.CFG"}}},
      {MemberLines() + "Hub 21:1/102\n", {{9, "Hub is given twice (first on line 4)"}}},
      {MemberLines() + "Board\n", {{9, "Board needs a value"}}},
      {Replaced(MemberLines(), "League OilCup", "League Oil Cup"),
       {{1, "League: a league's ID is 1-32 letters"}}},
      {Replaced(MemberLines(), "Address 21:1/101@testnet", "Address 21:1"),
       {{2, "Address: \"21:1\" is not an FTN address"}}},
      {MemberLines() + "Member 21:1/102 " + MemberKey + "\n",
       {{9, "Member: only the hub's LEAGUE.CFG lists members"}}},
      {"League OilCup\nAddress 21:1/101\nHub 21:1/100\nKey k\n",
       {{0, "no Outbound line"}, {0, "no Inbound line"}, {0, "no HubKey line"}}},
      {Replaced(MemberLines(), "HubKey " + HubKey, "HubKey 1234"),
       {{8, "HubKey: a public key is 64 hexadecimal digits"}}},
      {Replaced(MemberLines(), "Hub 21:1/100@testnet", "Hub 21:1/100@tsetnet"),
       {{4, "Hub: 21:1/100@tsetnet is in another network than this board's Address (@testnet)"}}},
      {"League OilCup\nAddress 21:1/100\nHub 21:1/100\nOutbound /o\nInbound /i\nKey k\nHubKey " +
           HubKey + "\n",
       {{7, "HubKey: this board is the hub, whose own key is the Key file's"}}},
      {"League OilCup\nAddress 21:1/100\nHub 21:1/100@testnet\nOutbound /o\nInbound /i\nKey k\n"
       "Member 21:1/101 " +
           MemberKey + " Boomtown\nMember 21:1/101@testnet " + MemberKey + "\nMember 21:1/100 " +
           MemberKey + "\nMember 21:1/103@othernet " + MemberKey +
           "\nMember 21:1/104\nMember 21:1/105 " + HubKey + " Rig Row\nMember 21:1/106 " + HubKey +
           "\n",
       {{8, "Member: 21:1/101@testnet is listed twice (first on line 7)"},
        {9, "Member: 21:1/100 is this board, the hub"},
        {10, "Member: 21:1/103@othernet is in another network than the hub's (@testnet)"},
        {11, "Member: a member is \"Member ADDRESS KEY [name]\""},
        {13,
         "Member: 21:1/106 has the public key of 21:1/105 (line 12): each board has a key of "
         "its own"}}},
      // A name no table can hold, and names that would show one board's
      // callers as another's.
      {"League OilCup\nAddress 21:1/100\nHub 21:1/100\nOutbound /o\nInbound /i\nKey k\n"
       "Board Hub City\nMember 21:1/101 " +
           PublicKeyText(PublicKeyOf(FixedSeed(2))) + " " + std::string(41, 'N') +
           "\nMember 21:1/102 " + PublicKeyText(PublicKeyOf(FixedSeed(3))) +
           " hub city\nMember 21:1/103 " + PublicKeyText(PublicKeyOf(FixedSeed(4))) +
           " Rig Row\nMember 21:1/104 " + PublicKeyText(PublicKeyOf(FixedSeed(5))) + " RIG  ROW\n",
       {{8, "Member: a board's name is at most 40 characters"},
        {9, "Member: 21:1/102 is given this board's name, Hub City"},
        {11,
         "Member: 21:1/104 is given the name of 21:1/103 (line 10): each board has a name of its "
         "own"}}},
  };
  for (const ConfigCase& c : cases) {
    LeagueConfig config;
    std::vector<ConfigProblem> got = ProblemsOf(c.Text, config);
    std::stable_sort(got.begin(), got.end(), [](const ConfigProblem& a, const ConfigProblem& b) {
      return a.Line < b.Line;
    });
    std::vector<ConfigProblem> want = c.Problems;
    std::stable_sort(want.begin(), want.end(), [](const ConfigProblem& a, const ConfigProblem& b) {
      return a.Line < b.Line;
    });
    // The loop below indexes both lists by got's size, so a difference in length has to end the
    // test here.
    ASSERT_EQ(got.size(), want.size()) << c.Text << (got.empty() ? "" : got.front().Text);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Line, want[i].Line) << got[i].Text;
      EXPECT_NE(got[i].Text.find(want[i].Text), std::string::npos) << got[i].Text;
    }
  }
}

TEST(LeagueConfig, NamesAreCaseBlindCommentsEndLinesAndRelativePathsStartAtTheProgram) {
  LeagueConfig config;
  const std::string text =
      "; a member of the Oil Cup\r\n"
      "  LEAGUE   OilCup   ; the cup\r\n"
      "address 21:1/101.7@TestNet\r\n"
      "bOaRd Boomtown BBS  \r\n"
      "hub 21:1/100\r\n"
      "OUTBOUND ../binkd/out/\r\n"
      "inbound /var/spool/binkd/in\r\n"
      "key   league.key\r\n"
      "hubkey " +
      HubKey + "\r\n\x1A";
  // The text ends in 0x1A, the end-of-file mark of DOS editors, which must not be read as a ninth
  // setting or spoil the HubKey line before it.
  ASSERT_TRUE(ProblemsOf(text, config).empty());
  EXPECT_EQ(config.LeagueId, "OilCup");
  // The network is folded to lower case and the point, .7, is kept.
  EXPECT_EQ(FtnAddressText(config.Address), "21:1/101.7@testnet");
  EXPECT_EQ(config.Board, "Boomtown BBS");
  // The directory is put in front and nothing else is done: the ".." stays in the path, and so
  // does the closing slash.
  EXPECT_EQ(config.Outbound, "/bbs/doors/derrikon/../binkd/out/");
  EXPECT_EQ(config.Inbound, "/var/spool/binkd/in");
  EXPECT_EQ(config.KeyPath, "/bbs/doors/derrikon/league.key");
  EXPECT_EQ(config.HubKey, PublicKeyOf(FixedSeed(100)));
  EXPECT_FALSE(config.IsHub);
  EXPECT_EQ(config.LeagueLine, 2);
  EXPECT_EQ(config.HubKeyLine, 9);
  // A ";" inside a word is the value's own.
  ASSERT_TRUE(
      ProblemsOf(Replaced(MemberLines(), "Board Boomtown", "Board Joe;s Place ;his"), config)
          .empty());
  // The second ";" follows a blank and so starts a comment; the blank before it is dropped from
  // the value as well.
  EXPECT_EQ(config.Board, "Joe;s Place");
}

TEST(LeagueConfig, ABoardWhoseAddressIsTheHubsIsTheHubAndListsItsMembers) {
  LeagueConfig config;
  const std::string text =
      "League OilCup\nAddress 21:1/100\nHub 21:1/100@testnet\nOutbound /o\nInbound /i\nKey k\n"
      "Member 21:1/101@testnet " +
      MemberKey + "   Boomtown   BBS\nMember 21:1/102 " + HubKey + "\n";
  // The second member carries the hub's public key and still passes: the text alone does not tell
  // which key is the board's own, as that takes the key file.
  ASSERT_TRUE(ProblemsOf(text, config).empty());
  EXPECT_TRUE(config.IsHub);
  ASSERT_EQ(config.Members.size(), 2u);
  // Blanks between the key and the name are skipped, but those inside the name are kept as
  // written, although names are compared without counting them.
  EXPECT_EQ(config.Members[0].Name, "Boomtown   BBS");
  EXPECT_EQ(config.Members[0].Key, PublicKeyOf(FixedSeed(1)));
  EXPECT_EQ(config.Members[0].Line, 7);
  // The name on a Member line may be left out; it is then empty and not a problem.
  EXPECT_EQ(config.Members[1].Name, "");
}

TEST(LeagueConfig, TheFilesItNamesMustBeThereAndTheKeyTheBoardsAlone) {
  ScratchDir dir;
  const TestLeague league = MakeTestLeague(dir.Path, 1);
  WriteConfigs(league);
  EXPECT_TRUE(ReadBoardConfig(league.Members[0]).Usable());
  const LeagueConfigRead hub = ReadBoardConfig(league.Hub);
  ASSERT_TRUE(hub.Usable());
  // Reading a board's settings also loads the seed from the file its Key line names, which is how
  // its own public key becomes known.
  EXPECT_EQ(hub.Config.Seed, FixedSeed(100));
  EXPECT_EQ(hub.Config.Path, league.Hub.Dir + "LEAGUE.CFG");

  const TestBoard& m = league.Members[0];
  // The secret key must be closed to group and others; 0644 lets both read it.
  chmod((m.Dir + "m1.key").c_str(), 0644);
  std::filesystem::remove(m.Inbound);
  WriteFileBytes(m.Inbound, "");  // a file where the folder belongs
  const LeagueConfigRead read = ReadBoardConfig(m);
  // Both faults are reported in one reading, the folder's before the key's, which the indexes
  // below rely on.
  ASSERT_EQ(read.Problems.size(), 2u);
  EXPECT_EQ(ProblemText(read.Config.Path, read.Problems[0]),
            m.Dir + "LEAGUE.CFG, line 7: Inbound: " + m.Inbound + " is not a folder");
  EXPECT_NE(read.Problems[1].Text.find("may be read or written by others"), std::string::npos);

  // A folder that is not there is said to be missing.
  const std::string outbound = m.Outbound;
  std::filesystem::remove_all(outbound);
  const LeagueConfigRead noOutbound = ReadBoardConfig(m);
  // The inbound is still a plain file and the key still open to others, so more than one problem
  // is expected; the Outbound's comes first.
  ASSERT_FALSE(noOutbound.Problems.empty());
  EXPECT_EQ(ProblemText(noOutbound.Config.Path, noOutbound.Problems[0]),
            m.Dir + "LEAGUE.CFG, line 6: Outbound: " + outbound +
                " does not exist (make it, or mend the path; binkd makes neither)");
  // Put back so that the next reading no longer complains of it.
  std::filesystem::create_directories(outbound);

  std::filesystem::remove(m.Dir + "m1.key");
  const LeagueConfigRead noKey = ReadLeagueConfig(m.Dir, ConfigUse::League);
  // The key's problem is looked for at the end of the list, because the inbound's, still unmended,
  // comes before it.
  EXPECT_NE(noKey.Problems.back().Text.find("does not exist (derrikon --league-keygen makes it)"),
            std::string::npos);
  // Making the key needs Key alone.
  EXPECT_TRUE(ReadLeagueConfig(m.Dir, ConfigUse::Keygen).Problems.empty());

  // The hub's sysop pasted the hub's own public key on a member's line.
  WriteFileBytes(league.Hub.Dir + "LEAGUE.CFG",
                 ConfigText(league, league.Hub) + "Member 21:1/105@testnet " +
                     PublicKeyText(PublicKeyOf(FixedSeed(100))) + "\n");
  const LeagueConfigRead own = ReadBoardConfig(league.Hub);
  // 21:1/105 is an address no other line uses, so the key is the only thing wrong with the added
  // line.
  ASSERT_EQ(own.Problems.size(), 1u);
  EXPECT_NE(
      own.Problems[0].Text.find("Member: 21:1/105@testnet is given this board's own public key"),
      std::string::npos)
      << own.Problems[0].Text;
}

TEST(LeagueConfig, AnInboundThatIsTheOutboundIsRefused) {
  ScratchDir dir;
  const TestLeague league = MakeTestLeague(dir.Path, 1);
  WriteConfigs(league);
  const TestBoard& m = league.Members[0];
  // The same folder, once by another path.
  WriteFileBytes(m.Dir + "LEAGUE.CFG", Replaced(ConfigText(league, m), "Inbound " + m.Inbound,
                                                "Inbound " + m.Outbound + "/."));
  // The two paths differ as text, one ending in "/.", so comparing the strings would let this
  // through; the folders themselves have to be compared.
  const LeagueConfigRead read = ReadBoardConfig(m);
  ASSERT_EQ(read.Problems.size(), 1u);
  // The path is quoted as the sysop wrote it, with its "/.", so it can be found in the file.
  EXPECT_EQ(ProblemText(read.Config.Path, read.Problems[0]),
            m.Dir + "LEAGUE.CFG, line 7: Inbound: " + m.Outbound +
                "/. is the Outbound folder; give binkd's secure inbound (its inbound line)");
}

TEST(LeagueConfig, AMembersHubKeyThatIsItsOwnPublicKeyIsRefused) {
  ScratchDir dir;
  const TestLeague league = MakeTestLeague(dir.Path, 1);
  WriteConfigs(league);
  const TestBoard& m = league.Members[0];
  // The member's sysop pasted the line --league-keygen printed for this board.
  WriteFileBytes(m.Dir + "LEAGUE.CFG",
                 Replaced(ConfigText(league, m), PublicKeyText(PublicKeyOf(league.Hub.Seed)),
                          PublicKeyText(PublicKeyOf(m.Seed))));
  const LeagueConfigRead read = ReadBoardConfig(m);
  // Two boards' lines are enough to show the mix-up: HubKey is a well-formed key, and only
  // comparing it with the one derived from the board's secret key tells that it is wrong.
  ASSERT_EQ(read.Problems.size(), 1u);
  EXPECT_EQ(ProblemText(read.Config.Path, read.Problems[0]),
            m.Dir +
                "LEAGUE.CFG, line 9: HubKey: this is this board's own public key; give the key "
                "the hub's sysop sent");
}

TEST(LeagueConfig, NoFileIsNoLeagueAndItsNameIsFoundWhateverItsCase) {
  ScratchDir dir;
  // Found separates a board in no league from one whose file is there but cannot be used, as
  // below, where the other settings are missing.
  EXPECT_FALSE(ReadLeagueConfig(dir / "", ConfigUse::League).Found);
  WriteFileBytes(dir / "league.cfg", "League OilCup\n");
  const LeagueConfigRead read = ReadLeagueConfig(dir / "", ConfigUse::League);
  EXPECT_TRUE(read.Found);
  EXPECT_FALSE(read.Usable());
}

TEST(LeagueConfig, TheSecretKeysFileGivesItsSeedBack) {
  KeySeed seed{};
  EXPECT_TRUE(ParseSecretKeyFile(SecretKeyFileText(FixedSeed(9)), seed));
  EXPECT_EQ(seed, FixedSeed(9));
  EXPECT_FALSE(ParseSecretKeyFile("; nothing\n", seed));
  // A public key's 64 digits with two more behind them are 66, which is refused and not cut to
  // length.
  EXPECT_FALSE(ParseSecretKeyFile(PublicKeyText(PublicKeyOf(FixedSeed(9))) + "00\n", seed));
}

}  // namespace
