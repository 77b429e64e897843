// The league's month across clocks and zones: a month's end loses no score,
// a clock that ran ahead does not freeze the league, and what a member may
// claim and a sysop's slip cost nothing.
#include <gtest/gtest.h>

#include <sys/fcntl.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "door/league/league_rules.h"
#include "door/league/league_verbs.h"
#include "door/shell/hall_of_fame.h"
#include "platform/host/clock.h"
#include "tests/support/league_fixture.h"
#include "tests/support/lock_holder.h"
#include "tests/support/scratch_dir.h"

namespace {

// A board's clock: its zone (seconds ahead of UTC) and how far it is wrong.
struct BoardClockSet {
  int32_t Zone = 0;
  int32_t Error = 0;
};

LocalDateTime Moment(int year, int month, int day, int hour, int minute, int second) {
  LocalDateTime t;
  t.Year = static_cast<uint16_t>(year);
  t.Month = static_cast<uint16_t>(month);
  t.Day = static_cast<uint16_t>(day);
  t.Hour = static_cast<uint16_t>(hour);
  t.Minute = static_cast<uint16_t>(minute);
  t.Second = static_cast<uint16_t>(second);
  return t;
}

time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return timegm(&parts);
}

class LeagueMonthEnd : public LeagueTest {
 protected:
  BoardClockSet HubClock, M1Clock, M2Clock;

  BoardClockSet& ClockOf(const TestBoard& b) {
    return &b == &hub() ? HubClock : &b == &m1() ? M1Clock : M2Clock;
  }
  // The board's clock at the true moment utc.
  void At(const TestBoard& b, time_t utc) {
    const BoardClockSet& c = ClockOf(b);
    const time_t local = utc + c.Zone + c.Error;
    tm parts{};
    gmtime_r(&local, &parts);
    const LocalDateTime t = Moment(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                                   parts.tm_hour, parts.tm_min, parts.tm_sec);
    TheClock.FakeLocal = t;
    TheClock.FakeUtcOffset = c.Zone;
  }
  // The true moment the board's clock shows a local time.
  time_t WhenShows(const TestBoard& b, time_t local) {
    return local - ClockOf(b).Zone - ClockOf(b).Error;
  }
  // A game that places a score, as the hall of fame places it, at the board's clock now.
  void Play(const TestBoard& b, const std::string& name, int32_t amount) {
    const LocalDateTime now = ClockLocalNow();
    const std::string path = b.Dir + "DERRBBS.DAT";
    ScoreTable t = PathExists(path) ? DecodeScoreTable(ReadFileBytes(path)) : NewScoreTable(now);
    ChangeMonth(t, now);
    ScoreRules rules;
    rules.Score = amount;
    rules.Eligible = true;
    int limit = NoLimitSlot;
    ASSERT_TRUE(Qualifies(t, rules, limit));
    const int slot = PlaceScore(t, rules, name, limit, now);
    if (IsNewAllTimeBest(t, rules, slot)) t.Slot[AllTimeBestSlot] = t.Slot[slot];
    WriteFileBytes(path, EncodeScoreTable(t));
  }
  void MailAll() {
    Mail(m1(), hub());
    Mail(m2(), hub());
    Mail(hub(), m1());
    Mail(hub(), m2());
  }
  // Every board's cron toss at the true moment utc, twice round with the mail between.
  void RoutineTosses(time_t utc) {
    for (int round = 0; round < 2; ++round) {
      for (const TestBoard* b : {&hub(), &m1(), &m2()}) {
        At(*b, utc + round * 600);
        ASSERT_TRUE(Toss(*b).Ok) << b->Name;
        MailAll();
      }
    }
  }
  void ExpectOneTable(const std::string& what) {
    const LeagueTable table = State(hub()).Table;
    for (const TestBoard* b : {&m1(), &m2()}) {
      EXPECT_EQ(State(*b).Month, State(hub()).Month) << what << ": " << b->Name;
      EXPECT_EQ(ListText(State(*b).Table.ThisMonth), ListText(table.ThisMonth))
          << what << ": " << b->Name;
      EXPECT_EQ(ListText(State(*b).Table.LastMonth), ListText(table.LastMonth))
          << what << ": " << b->Name;
      EXPECT_EQ(ListText(State(*b).Table.Best), ListText(table.Best)) << what << ": " << b->Name;
    }
  }
};

struct MidnightCase {
  std::string What;
  BoardClockSet Hub, Member;
};

TEST_F(LeagueMonthEnd, ScoresAtAMonthsEndCountWhereverTheClocksAreAndEveryBoardEndsTheSame) {
  const MidnightCase cases[] = {
      {"one zone, clocks right", {0, 0}, {0, 0}},
      {"the hub in Berlin, the member in New York", {2 * 3600, 0}, {-4 * 3600, 0}},
      {"the hub in New York, the member in Berlin", {-4 * 3600, 0}, {2 * 3600, 0}},
      {"the member's clock 30 seconds behind", {0, 0}, {0, -30}},
      {"the member's clock 3 hours ahead", {0, 0}, {0, 3 * 3600}},
      {"the member 3 hours east of the hub", {0, 0}, {3 * 3600, 0}},
      {"the zones furthest apart", {-12 * 3600, 0}, {14 * 3600, 0}},
  };
  for (const MidnightCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::filesystem::remove_all(dir.Path);
    SetUp();
    HubClock = M2Clock = c.Hub;
    M1Clock = c.Member;
    // The month so far, gone round.
    const time_t april = Utc(2026, 4, 20, 12, 0, 0);
    for (const TestBoard* b : {&hub(), &m1(), &m2()}) {
      At(*b, april);
      Play(*b, "Anne " + b->Name, 500);
      ASSERT_TRUE(Send(*b).Ok);
      MailAll();
    }
    RoutineTosses(april + 60);
    // The member's caller ends a game at 23:59:50 on its clock, another at 00:00:10; the hub
    // tosses each packet 30 seconds later.
    const time_t late = WhenShows(m1(), Utc(2026, 4, 30, 23, 59, 50));
    const time_t early = WhenShows(m1(), Utc(2026, 5, 1, 0, 0, 10));
    for (const auto& [when, name, amount] :
         {std::tuple{late, "Late", 900}, std::tuple{early, "Early", 700}}) {
      At(m1(), when);
      Play(m1(), name, amount);
      ASSERT_TRUE(Send(m1()).Ok);
      Mail(m1(), hub());
      At(hub(), when + 30);
      const LeagueResult toss = Toss(hub());
      ASSERT_TRUE(toss.Ok);
      for (const std::string& line : toss.Lines)
        EXPECT_EQ(line.find("refused"), std::string::npos) << line;
      MailAll();
      for (const TestBoard* b : {&m1(), &m2()}) {
        At(*b, when + 31);
        const LeagueResult taken = Toss(*b);
        ASSERT_TRUE(taken.Ok);
        for (const std::string& line : taken.Lines)
          EXPECT_EQ(line.find("refused"), std::string::npos) << b->Name << ": " << line;
      }
    }
    // Once every clock has passed midnight and the routine tosses have run, no game more.
    const time_t midnight = std::max(WhenShows(hub(), Utc(2026, 5, 1, 0, 0, 0)),
                                     WhenShows(m1(), Utc(2026, 5, 1, 0, 0, 0)));
    RoutineTosses(midnight + 60);
    const LeagueState h = State(hub());
    EXPECT_EQ(h.Month, ::MonthOf(2026, 5));
    EXPECT_EQ(ListText(h.Table.ThisMonth), std::vector<std::string>{"Early/Board m1:700"});
    ASSERT_EQ(h.Table.LastMonth.size(), 3u);
    EXPECT_EQ(ListText(h.Table.LastMonth).front(), "Late/Board m1:900");
    EXPECT_EQ(ListText(h.Table.Best), std::vector<std::string>{"Late/Board m1:900"});
    ExpectOneTable(c.What);
  }
}

TEST_F(LeagueMonthEnd, AGamesSendThatDidNotGetTheLockGoesWithTheNextToss) {
  At(m1(), Utc(2026, 4, 30, 23, 59, 0));
  ASSERT_TRUE(Toss(m1()).Ok);
  At(m1(), Utc(2026, 4, 30, 23, 59, 58));
  Play(m1(), "Late", 900);
  {
    // A toss holds the league's lock as the game ends: the game's send gives up.
    const LockHolder busy(LeagueFilesIn(m1().Dir).Lock, F_WRLCK);
    BeBoard(m1());
    ASSERT_FALSE(SendOwnMonth(Config(m1()), 1, false).Ok);
  }
  EXPECT_EQ(Mail(m1(), hub()), 0);
  // The member's cron toss after midnight carries April's list; the hub's month has turned.
  At(m1(), Utc(2026, 5, 1, 0, 5, 0));
  const LeagueResult toss = Toss(m1());
  ASSERT_TRUE(toss.Ok);
  EXPECT_TRUE(toss.Lines.front().starts_with("this board's month 4/2026: 1 score, sequence "))
      << toss.Lines.front();
  EXPECT_EQ(Mail(m1(), hub()), 1);
  At(hub(), Utc(2026, 5, 1, 0, 6, 0));
  ASSERT_TRUE(Toss(hub()).Ok);
  EXPECT_EQ(ListText(State(hub()).Table.LastMonth), std::vector<std::string>{"Late/Board m1:900"});
  // A toss with nothing new sends nothing again.
  At(m1(), Utc(2026, 5, 1, 0, 15, 0));
  ASSERT_TRUE(Toss(m1()).Ok);
  EXPECT_EQ(Mail(m1(), hub()), 0);
}

TEST_F(LeagueMonthEnd, AHubClockAYearAheadIsUndoneOnceItIsRight) {
  // March and April gone round: April's list, March's three.
  for (const auto& [when, amount] :
       {std::pair{Utc(2026, 3, 20, 12, 0, 0), 300}, std::pair{Utc(2026, 4, 9, 12, 0, 0), 500}}) {
    for (const TestBoard* b : {&m1(), &m2()}) {
      At(*b, when);
      Play(*b, "Caller " + b->Name, amount);
    }
    At(hub(), when);
    Round();
  }
  const LeagueState good = State(hub());
  ASSERT_EQ(good.Month, ::MonthOf(2026, 4));
  ASSERT_EQ(good.Table.LastMonth.size(), 2u);
  // One toss with the hub's clock a year ahead, and a member's month refused by it.
  At(m2(), Utc(2026, 4, 9, 12, 59, 0));
  Play(m2(), "Refused", 600);
  ASSERT_TRUE(Send(m2()).Ok);
  Mail(m2(), hub());
  At(hub(), Utc(2027, 4, 9, 13, 0, 0));
  const LeagueResult wrong = Toss(hub());
  ASSERT_TRUE(wrong.Ok);
  EXPECT_NE(wrong.Lines.front().find("stale: of 4/2026, and the league is in 4/2027"),
            std::string::npos)
      << wrong.Lines.front();
  EXPECT_EQ(State(hub()).Month, ::MonthOf(2027, 4));
  MailAll();
  At(m1(), Utc(2026, 4, 9, 13, 1, 0));
  Play(m1(), "Newer", 800);
  ASSERT_TRUE(Toss(m1()).Ok);  // the hub's table of 4/2027 is refused as future-dated
  EXPECT_EQ(State(m1()).Table, good.Table);
  ASSERT_TRUE(Send(m1()).Ok);
  Mail(m1(), hub());
  // The clock set right: --league says what it sees, the next toss takes the league back.
  At(hub(), Utc(2026, 4, 9, 14, 0, 0));
  BeBoard(hub());
  const VerbAnswer status = LeagueStatus({});
  EXPECT_NE(status.Out.find("The league's month: 4/2026\n"), std::string::npos) << status.Out;
  EXPECT_NE(status.Out.find("4/2027, held in DERLEAG.DAT, is ahead of this board's clock"),
            std::string::npos)
      << status.Out;
  const LeagueResult toss = Toss(hub());
  ASSERT_TRUE(toss.Ok);
  EXPECT_NE(toss.Lines.front().find("the league's month 4/2027 is ahead of this board's clock"),
            std::string::npos)
      << toss.Lines.front();
  const LeagueState back = State(hub());
  EXPECT_EQ(back.Month, ::MonthOf(2026, 4));
  EXPECT_EQ(ListText(back.Table.LastMonth), ListText(good.Table.LastMonth));
  EXPECT_EQ(ListText(back.Table.ThisMonth),
            (std::vector<std::string>{"Newer/Board m1:800", "Refused/Board m2:600",
                                      "Caller m1/Board m1:500", "Caller m2/Board m2:500"}));
  EXPECT_TRUE(DirectoryEntries(LeagueFilesIn(hub().Dir).Refused).empty());
  MailAll();
  At(m2(), Utc(2026, 4, 9, 14, 1, 0));
  ASSERT_TRUE(Toss(m2()).Ok);
  EXPECT_EQ(State(m2()).Table, back.Table);
}

TEST_F(LeagueMonthEnd, ABoardThatLostItsStateRebuildsItFromItsHallOfFameAndTheOthers) {
  At(hub(), Utc(2026, 4, 20, 12, 0, 0));
  Play(hub(), "Hank", 400);
  for (const TestBoard* b : {&m1(), &m2()}) {
    At(*b, Utc(2026, 4, 20, 12, 0, 0));
    Play(*b, "Caller " + b->Name, b == &m1() ? 900 : 300);
  }
  At(hub(), Utc(2026, 4, 20, 12, 0, 0));
  Round();
  // May: April's three and the best are the history.
  At(m1(), Utc(2026, 5, 2, 12, 0, 0));
  Play(m1(), "May", 100);
  At(hub(), Utc(2026, 5, 2, 12, 0, 0));
  Round();
  const LeagueTable good = State(hub()).Table;
  ASSERT_EQ(ListText(good.LastMonth),
            (std::vector<std::string>{"Caller m1/Board m1:900", "Hank/Board hub:400",
                                      "Caller m2/Board m2:300"}));
  std::filesystem::remove(LeagueFilesIn(hub().Dir).State);
  const LeagueResult toss = Toss(hub());
  ASSERT_TRUE(toss.Ok);
  EXPECT_NE(toss.Lines.front().find("DERLEAG.DAT was not there"), std::string::npos);
  // Its own callers are back at once, of both months.
  EXPECT_EQ(ListText(State(hub()).Table.LastMonth), std::vector<std::string>{"Hank/Board hub:400"});
  // The members see that the hub holds nothing of theirs and send their months again.
  RoutineTosses(Utc(2026, 5, 2, 13, 0, 0));
  EXPECT_EQ(State(hub()).Table, good);
  ExpectOneTable("after the hub lost its state");
  // A member that lost its own, moved aside as the page says, has the whole
  // table back with the hub's answer to one --league-send.
  std::filesystem::remove(LeagueFilesIn(m1().Dir).State);
  ASSERT_TRUE(Send(m1()).Ok);
  Mail(m1(), hub());
  ASSERT_TRUE(Toss(hub()).Ok);
  Mail(hub(), m1());
  ASSERT_TRUE(Toss(m1()).Ok);
  EXPECT_EQ(State(m1()).Table, good);
}

TEST_F(LeagueMonthEnd, ABoardRemovedLeavesEveryListAndTheMembersCopiesFollow) {
  At(hub(), Utc(2026, 3, 20, 12, 0, 0));
  for (const TestBoard* b : {&m1(), &m2()}) {
    At(*b, Utc(2026, 3, 20, 12, 0, 0));
    Play(*b, "March " + b->Name, b == &m2() ? 9000 : 400);
  }
  Round();
  for (const TestBoard* b : {&m1(), &m2()}) {
    At(*b, Utc(2026, 4, 9, 12, 0, 0));
    Play(*b, "April " + b->Name, 200);
  }
  At(hub(), Utc(2026, 4, 9, 12, 0, 0));
  Round();
  ASSERT_EQ(ListText(State(hub()).Table.Best), std::vector<std::string>{"March m2/Board m2:9000"});
  league.Members.pop_back();
  WriteConfigs(league);
  const LeagueResult toss = Toss(hub());
  ASSERT_TRUE(toss.Ok);
  EXPECT_NE(toss.Lines.front().find("21:1/102@testnet Board m2 is no longer in the list"),
            std::string::npos);
  EXPECT_TRUE(std::any_of(toss.Lines.begin(), toss.Lines.end(), [](const std::string& line) {
    return line.starts_with(
        "the table sent holds less than the one before in this month's list, "
        "last month's three, the all-time best");
  }));
  const LeagueTable table = State(hub()).Table;
  EXPECT_EQ(ListText(table.ThisMonth), std::vector<std::string>{"April m1/Board m1:200"});
  EXPECT_EQ(ListText(table.LastMonth), std::vector<std::string>{"March m1/Board m1:400"});
  EXPECT_EQ(ListText(table.Best), std::vector<std::string>{"March m1/Board m1:400"});
  Mail(hub(), m1());
  ASSERT_TRUE(Toss(m1()).Ok);
  EXPECT_EQ(State(m1()).Table, table);
}

TEST_F(LeagueMonthEnd, TheNameBesideAMembersCallersIsTheHubsAndNeverAnotherBoards) {
  std::string text = ConfigText(league, hub());
  text.replace(text.find(" Board m1\r\n"), 10, " Oil Patch\r\n");
  text.replace(text.find(" Board m2\r\n"), 10, "\r\n");
  WriteFileBytes(hub().Dir + "LEAGUE.CFG", text);
  const int april = ::MonthOf(2026, 4);
  LeaguePacket one = MonthOf(m1(), 100, {{"Anne", 500}}, april);
  one.BoardName = "Hub of the World";
  LeaguePacket two = MonthOf(m2(), 100, {{"Carl", 300}}, april);
  two.BoardName = "Oil Patch";  // another board's name
  Arrives(hub(), "00000001.dlg", Signed(one, m1().Seed));
  Arrives(hub(), "00000002.dlg", Signed(two, m2().Seed));
  ASSERT_TRUE(Toss(hub()).Ok);
  EXPECT_EQ(ListText(State(hub()).Table.ThisMonth),
            (std::vector<std::string>{"Anne/Oil Patch:500", "Carl/21:1/102@testnet:300"}));
  // Nor one that reads as another board's, nor one of blanks alone.
  uint64_t sequence = 100;
  for (const std::string alike : {"OIL PATCH", " Oil  Patch", "Oil Patch\xFF", "  \xFF"}) {
    two.Sequence = ++sequence;
    two.BoardName = alike;
    Arrives(hub(), "00000002.dlg", Signed(two, m2().Seed));
    ASSERT_TRUE(Toss(hub()).Ok);
    EXPECT_EQ(ListText(State(hub()).Table.ThisMonth),
              (std::vector<std::string>{"Anne/Oil Patch:500", "Carl/21:1/102@testnet:300"}))
        << alike;
  }
  // A name of its own, when the hub gives none, is the member's.
  two.Sequence = 200;
  two.BoardName = "Derrick Row";
  Arrives(hub(), "00000003.dlg", Signed(two, m2().Seed));
  ASSERT_TRUE(Toss(hub()).Ok);
  EXPECT_EQ(ListText(State(hub()).Table.ThisMonth),
            (std::vector<std::string>{"Anne/Oil Patch:500", "Carl/Derrick Row:300"}));
  // A member shows its callers under the name the hub's table gives them.
  Mail(hub(), m1());
  WriteHallOfFame(m1(), DateOf(2026, 4, 9), {{"Anne", 500}, {"Bob", 100}});
  ASSERT_TRUE(Toss(m1()).Ok);
  ASSERT_TRUE(Send(m1()).Ok);
  EXPECT_EQ(Shown(m1()), (std::vector<std::string>{"Anne/Oil Patch:500", "Carl/Derrick Row:300",
                                                   "Bob/Oil Patch:100"}));
}

TEST(LeagueStateFile, AStateOfTheFirstVersionIsReadWithNothingOfTheMonthBefore) {
  LeagueState s;
  s.LeagueId = "OilCup";
  s.Month = ::MonthOf(2026, 4);
  LeagueBoard b;
  b.Address.Zone = 21;
  b.Address.Net = 1;
  b.Address.Node = 101;
  b.Name = "Oil Patch";
  b.Month = s.Month;
  b.Sequence = 7;
  b.Scores = {LeagueScore{"Anne", "Oil Patch", b.Address, 500, 2026, 4, 3}};
  s.Boards = {b};
  std::string bytes = EncodeLeagueState(s);
  // Version 1 ends each board at its last table sent, and has no ID waiting.
  bytes[4] = 1;
  bytes.resize(bytes.size() - 13);
  LeagueState read;
  std::string problem;
  ASSERT_TRUE(DecodeLeagueState(bytes, read, problem)) << problem;
  EXPECT_EQ(read, s);
  s.Boards[0].PrevMonth = s.Month - 1;
  s.Boards[0].PrevSequence = 5;
  s.PendingId = "OilCup-2";
  ASSERT_TRUE(DecodeLeagueState(EncodeLeagueState(s), read, problem)) << problem;
  EXPECT_EQ(read, s);
}

TEST(LeagueClock, TheLatestMonthABoardCanBeInIsADayAheadOfUtc) {
  struct ClockCase {
    LocalDateTime Local;
    int32_t Zone;
    int Latest;
  };
  const auto at = [](int y, int mo, int d, int h, int mi) { return Moment(y, mo, d, h, mi, 0); };
  const ClockCase cases[] = {
      {at(2026, 4, 29, 23, 59), 0, ::MonthOf(2026, 4)},
      {at(2026, 4, 30, 0, 0), 0, ::MonthOf(2026, 5)},
      {at(2026, 4, 30, 9, 0), 10 * 3600, ::MonthOf(2026, 4)},    // 23:00 UTC on the 29th
      {at(2026, 4, 29, 14, 0), -10 * 3600, ::MonthOf(2026, 5)},  // 00:00 UTC on the 30th
      {at(2026, 12, 31, 12, 0), 0, ::MonthOf(2027, 1)},
      {at(2028, 2, 28, 1, 0), 0, ::MonthOf(2028, 2)},  // a leap year's February has a 29th
      {at(2028, 2, 29, 1, 0), 0, ::MonthOf(2028, 3)},
  };
  for (const ClockCase& c : cases) {
    const LeagueNow now = LeagueNowOf(c.Local, c.Zone);
    EXPECT_EQ(now.Today, MonthOf(c.Local));
    EXPECT_EQ(MonthText(now.Latest), MonthText(c.Latest))
        << c.Local.Year << "-" << c.Local.Month << "-" << c.Local.Day << " " << c.Local.Hour;
  }
}

}  // namespace
