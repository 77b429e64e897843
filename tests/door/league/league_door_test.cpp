// The league in a game: LEAGUE.CFG read at start-up, the month sent and the
// league's page shown at the end of a game; and nothing at all without it.
#include "door/league/league_door.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "door/league/league_rules.h"
#include "door/mtask/multitasker.h"
#include "door/shell/end_of_game.h"
#include "door/state/door_state.h"
#include "door/term/output.h"
#include "platform/host/clock.h"
#include "platform/host/idle.h"
#include "tests/support/comm_double.h"
#include "tests/support/door_env.h"
#include "tests/support/league_fixture.h"

namespace {

// Puts a caller on board m1 over a simulated line, with the hall of fame, error log and league
// files in that board's scratch directory. Tests then call LeagueOpenForDoor, play a game's end
// with GameEnds and look at what was sent to the caller and left on disk.
class LeagueGame : public LeagueTest {
 protected:
  void SetUp() override {
    // The base goes first: m1() and its directory, used throughout the rest, belong to it.
    LeagueTest::SetUp();
    OpenRemoteSession(fossil);
    TheTerminal.RemoteMode = TerminalMode::Ascii;
    StartTimer();
    BeBoard(m1());
    // The day the game is played, which the league's page shows beside the score as 4/9/2026.
    TheMultitasker.StartDate = DateOf(2026, 4, 9);
    TheDoor.HallOfFamePath = m1().Dir + "DERHOF.TXT";
    // Differs from the board's name in the league on purpose: the page and the hub's table show
    // "Board m1", not this.
    TheDoor.BbsName = "Boomtown BBS";
    TheDoor.CallerName = "Anne Miller";
    TheDoor.CallerNameKnown = true;
    TheDoor.PlayAgainAllowed = true;
    SetConfigName(ErrorLogPathSlot, m1().Dir + "DERERR.LOG");
  }
  // The global must not go on pointing at fossil, which is destroyed with the fixture.
  void TearDown() override { TheFossil = nullptr; }

  // A game worth score ends; the caller presses a key at each prompt and
  // declines another game. What the caller received.
  std::string GameEnds(int32_t score) {
    // The keys are scheduled before EndOfGame runs, since it waits for them. There are six, at
    // ticks 10 to 60, and "n" serves both as the key that passes a pause and as the No to another
    // game.
    for (int64_t tick = 10; tick <= 60; tick += 10)
      FakeScheduleAt(AtTick(tick), [this] { fossil.Script("n"); });
    EndOfGame(score, "Drillers", true, false, true);
    return fossil.TakeSent();
  }

  FossilDouble fossil;
};

TEST_F(LeagueGame, AScorePlacedIsSentAndTheLeaguesPageFollowsTheHallOfFame) {
  LeagueOpenForDoor();
  const std::string sent = GameEnds(5000);
  const std::size_t closing = sent.find("Your final amount was the ALL-TIME BEST!!!\r\n");
  ASSERT_NE(closing, std::string::npos) << sent;
  const std::string page = sent.substr(closing);
  // Compares up to and including the first form feed, which proves that the league's prompt
  // follows the hall of fame's closing line with nothing in between.
  EXPECT_EQ(page.substr(0, page.find('\x0c') + 1),
            "Your final amount was the ALL-TIME BEST!!!\r\n"
            "\r\nPress almost any key to see the League. \x0c");
  EXPECT_NE(page.find("Derrikon League OilCup - 4/2026\r\n"), std::string::npos) << page;
  EXPECT_NE(page.find("   1                Anne Miller  Board m1                     5000  "
                      "4/9/2026\r\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("All-time best\r\n"), std::string::npos);
  EXPECT_NE(page.find("Would you like to play again?"), std::string::npos);
  // The month went to the outbound, and the bulletin was written.
  EXPECT_EQ(Mail(m1(), hub()), 1);
  ASSERT_TRUE(Toss(hub()).Ok);
  EXPECT_EQ(ListText(State(hub()).Table.ThisMonth),
            std::vector<std::string>{"Anne Miller/Board m1:5000"});
  EXPECT_NE(ReadFileBytes(m1().Dir + "DERLEAG.TXT").find("Anne Miller  Board m1"),
            std::string::npos);
}

TEST_F(LeagueGame, AGameThatPlacedNothingSendsNothingYetShowsThePage) {
  // Twenty scores of 90000 fill the month's list, so a 5 cannot place.
  WriteHallOfFame(m1(), DateOf(2026, 4, 2),
                  std::vector<TestScore>(20, TestScore{"Someone", 90000}));
  ASSERT_TRUE(Send(m1()).Ok);
  // Empties the outbound, so that a flow file found at the end could only come from the game.
  EXPECT_EQ(Mail(m1(), hub()), 1);
  LeagueOpenForDoor();
  const std::string sent = GameEnds(5);
  EXPECT_NE(sent.find("Press almost any key to see the League."), std::string::npos);
  // The flow file is named after the hub's net and node in four hexadecimal digits each: net 1 is
  // 0001 and node 100 is 0064.
  EXPECT_FALSE(PathExists(m1().Outbound + "/00010064.clo"));
}

TEST_F(LeagueGame, AGameThatPlacedNothingCarriesWhatAnEarlierSendMissed) {
  // Scores the board's games placed, whose sends found the league's files busy.
  WriteHallOfFame(m1(), DateOf(2026, 4, 2),
                  std::vector<TestScore>(20, TestScore{"Someone", 90000}));
  // Unlike the case above, no Send came before this: the twenty scores are in the hall of fame but
  // not yet on their way.
  LeagueOpenForDoor();
  GameEnds(5);
  // What counts is whether the month has gone out, not whether this game placed; the 5 alone would
  // have sent nothing.
  EXPECT_EQ(Mail(m1(), hub()), 1);
  ASSERT_TRUE(Toss(hub()).Ok);
  EXPECT_EQ(State(hub()).Table.ThisMonth.size(), 20u);
}

TEST_F(LeagueGame, ATableLongerThanTheScreenIsShownAScreenfulAtATime) {
  std::vector<TestScore> full;
  // Scores fall from 90000 for P1 to 89981 for P20, all different, so the order of the rows is
  // fixed.
  for (int i = 0; i < 20; ++i) full.push_back({"P" + std::to_string(i + 1), 90000 - i});
  WriteHallOfFame(m1(), DateOf(2026, 4, 2), full);
  TheDoor.ScreenRows = 24;
  LeagueOpenForDoor();
  // 95000 takes first place and moves the others down one: P19 lands on rank 20 and P20 drops out.
  const std::string sent = GameEnds(95000);
  const std::string page = sent.substr(sent.find("Press almost any key to see the League."));
  // Title, columns, twenty rows, then the all-time best: the first screen
  // holds 22 lines, the prompt the 23rd.
  const std::size_t next = page.find("Press almost any key to continue. \x0c");
  ASSERT_NE(next, std::string::npos) << page;
  const std::string first = page.substr(0, next);
  // The prompt the page is cut at has no line feed of its own, so the 22 are the title, the column
  // heads and the twenty rows.
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 22);
  EXPECT_NE(first.find("  20                        P19"), std::string::npos) << first;
  EXPECT_NE(page.find("All-time best", next), std::string::npos);
}

TEST_F(LeagueGame, WithoutLeagueCfgNothingChanges) {
  std::filesystem::remove(m1().Dir + "LEAGUE.CFG");
  // Taken after LEAGUE.CFG is removed and before the game, so it holds what the board had without
  // the league.
  const std::vector<std::string> before = DirectoryEntries(m1().Dir);
  LeagueOpenForDoor();
  const std::string sent = GameEnds(5000);
  EXPECT_EQ(sent.find("League"), std::string::npos);
  std::vector<std::string> after = DirectoryEntries(m1().Dir);
  // Only the hall of fame's own files are new.
  std::erase_if(after, [](const std::string& n) {
    return n == "DERRBBS.DAT" || n == "DERRBBS.LCK" || n == "DERHOF.TXT" || n == "DERHOF.HTM";
  });
  EXPECT_EQ(after, before);
  EXPECT_TRUE(DirectoryEntries(m1().Outbound).empty());
}

TEST_F(LeagueGame, ASettingTheDoorCannotUseIsLoggedAndTheGamePlaysOnWithoutTheLeague) {
  // The added line is the tenth. Its address is malformed too, with letters O for zeros, but a
  // setting given twice is reported as that, whatever its value.
  WriteFileBytes(m1().Dir + "LEAGUE.CFG",
                 ReadFileBytes(m1().Dir + "LEAGUE.CFG") + "Hub 21:1/1OO\r\n");
  // Single digits for minute and second show that the log writes the time without leading zeros,
  // as 14:5:7.
  TheClock.FakeLocal.Hour = 14;
  TheClock.FakeLocal.Minute = 5;
  TheClock.FakeLocal.Second = 7;
  ::testing::internal::CaptureStderr();
  LeagueOpenForDoor();
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string problem =
      m1().Dir + "LEAGUE.CFG, line 10: Hub is given twice (first on line 5)";
  // The log gets DOS line ends and the standard error plain ones, so the two are compared with
  // texts of their own.
  EXPECT_EQ(ReadFileBytes(m1().Dir + "DERERR.LOG"),
            "Derrikon\r\nLeague settings not used at 14:5:7  4/9/2026.\r\n" + problem + "\r\n\r\n");
  EXPECT_EQ(said, problem + "\nThe board plays without the league until " + m1().Dir +
                      "LEAGUE.CFG is mended.\n");
  const std::string sent = GameEnds(5000);
  EXPECT_EQ(sent.find("League"), std::string::npos);
  EXPECT_NE(sent.find("Would you like to play again?"), std::string::npos);
  EXPECT_TRUE(DirectoryEntries(m1().Outbound).empty());
}

TEST_F(LeagueGame, TheBulletinIsPublicAndGivesItsListsInThePagesOrder) {
  WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne", 500}});
  Round();
  BeBoard(m1());
  const std::string bulletinPath = m1().Dir + "DERLEAG.TXT";
  chmod(bulletinPath.c_str(), 0600);  // as an earlier version of the door left it
  // The hub's toss turns the league's month; the member takes it with the table.
  TheClock.FakeLocal = DateOf(2026, 5, 3);
  // Nothing waits in the hub's inbound; the toss still turns April into last month, because the
  // clock now says May.
  ASSERT_TRUE(Toss(hub()).Ok);
  Mail(hub(), m1());
  ASSERT_TRUE(Toss(m1()).Ok);
  BeBoard(m1());
  LeagueOpenForDoor();
  const std::string sent = GameEnds(700);
  const std::string page = sent.substr(sent.find("Press almost any key to see the League."));
  const std::string bulletin = ReadFileBytes(bulletinPath);
  // "Rank" is a column head of this month's list and stands for that list here.
  const std::size_t pageOrder[] = {page.find("Rank"), page.find("Last month's top three"),
                                   page.find("All-time best")};
  const std::size_t bulletinOrder[] = {bulletin.find("- This Month's Top Twenty (5/2026) -"),
                                       bulletin.find("- Last Month's Top Three -"),
                                       bulletin.find("- All Time Best Score -")};
  // Checked ahead of the order: npos is the largest value, so a missing last list would otherwise
  // pass as the one furthest down.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(pageOrder[i], std::string::npos) << page;
    EXPECT_NE(bulletinOrder[i], std::string::npos) << bulletin;
  }
  EXPECT_TRUE(pageOrder[0] < pageOrder[1] && pageOrder[1] < pageOrder[2]) << page;
  EXPECT_TRUE(bulletinOrder[0] < bulletinOrder[1] && bulletinOrder[1] < bulletinOrder[2])
      << bulletin;
  struct stat st {};
  ASSERT_EQ(stat(bulletinPath.c_str(), &st), 0);
  // The file was there with 0600, so the mode has to be set on every writing and not only when the
  // file is made.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The other case: a bulletin that does not exist yet gets the same mode, whatever the umask.
  std::filesystem::remove(hub().Dir + "DERLEAG.TXT");
  Round();
  ASSERT_EQ(stat((hub().Dir + "DERLEAG.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(LeagueGame, NoControlByteOfANameReachesTheCallerOrTheBulletin) {
  // A caller's own name with an escape sequence in it: cleaned before it
  // leaves the board, so neither this board's page nor any other shows it raw.
  TheDoor.CallerName = "Eve\x1B[2J\x07";
  LeagueOpenForDoor();
  const std::string sent = GameEnds(7000);
  // Only the league's page is searched, from its prompt on; what the caller received before it is
  // not judged here.
  const std::string page = sent.substr(sent.find("Press almost any key to see the League."));
  EXPECT_EQ(page.find('\x1B'), std::string::npos);
  EXPECT_EQ(page.find('\x07'), std::string::npos);
  // Each control byte becomes one "?", and the printable rest of the sequence, "[2J", stays as
  // harmless text.
  EXPECT_NE(page.find("Eve?[2J?"), std::string::npos);
  Mail(m1(), hub());
  ASSERT_TRUE(Toss(hub()).Ok);
  const std::string bulletin = ReadFileBytes(hub().Dir + "DERLEAG.TXT");
  EXPECT_NE(bulletin.find("Eve?[2J?"), std::string::npos);
  // The cast matters where char is signed: a byte from 0x80 up would be negative there and fail
  // the comparison with 0x20.
  for (char c : bulletin)
    EXPECT_TRUE(static_cast<uint8_t>(c) >= 0x20 || c == '\r' || c == '\n') << int(c);
}

}  // namespace
