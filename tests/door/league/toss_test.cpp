// The toss on the hub and on a member: what is taken, what is refused and
// why, and that nothing refused changes the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/league/league_rules.h"
#include "door/league/league_verbs.h"
#include "door/mtask/multitasker.h"
#include "door/shell/hall_of_fame.h"
#include "door/state/door_state.h"
#include "platform/host/clock.h"
#include "tests/support/door_env.h"
#include "tests/support/league_fixture.h"

namespace {

// MonthOf has two forms here: with a year and month it gives a month number, with a board it
// builds that board's packet. Months count on by one, so April - 2 is 2/2026 and April + 1 is
// 5/2026.
const int April = MonthOf(2026, 4);

using TossRefusals = LeagueTest;

// One row of the refusal test: What labels failures, Bytes is the arriving file exactly as sent.
// Reason must be the opening words of the reason, since the test looks for it directly after the
// file's name and a colon.
struct RefusalCase {
  std::string What;
  std::string Bytes;
  std::string Reason;  // a part of the reason given
};

TEST_F(TossRefusals, EveryRefusedPacketLeavesTheTableAsItWasAndIsSetAsideWithItsReason) {
  // The hub holds m1's month at sequence 500 and m2's.
  const std::string first = Signed(MonthOf(m1(), 500, {{"Anne", 500}}, April), m1().Seed);
  Arrives(hub(), "00000001.dlg", first);
  Arrives(hub(), "00000002.dlg", Signed(MonthOf(m2(), 500, {{"Carl", 300}}, April), m2().Seed));
  ASSERT_TRUE(Toss(hub()).Ok);
  const LeagueState before = State(hub());
  ASSERT_EQ(ListText(before.Table.ThisMonth),
            (std::vector<std::string>{"Anne/Board m1:500", "Carl/Board m2:300"}));

  // A good packet from m1, newer than the 500 the hub holds. Several of the bad ones below are
  // copies of it with one field changed, and it is sent unchanged at the end.
  const LeaguePacket next = MonthOf(m1(), 600, {{"Anne", 500}, {"Bob", 900}}, April);
  std::string flipped = Signed(next, m1().Seed);
  // The signature is the packet's tail, so this index is eight bytes before it, inside the last
  // score. Changing a byte after signing makes the signature wrong; the copies below are changed
  // first and signed afterwards, so that another check has to refuse them.
  flipped[flipped.size() - SignatureSize - 8] ^= 0x04;  // a bit of Bob's amount
  LeaguePacket stranger = MonthOf(m1(), 600, {{"Eve", 9999}}, April);
  stranger.From.Node = 109;
  LeaguePacket otherLeague = next;
  otherLeague.LeagueId = "OldCup";
  LeaguePacket claiming = MonthOf(m2(), 600, {{"Eve", 9999}}, April);
  LeaguePacket misaddressed = next;
  misaddressed.To = m2().Address;
  LeaguePacket table = next;
  table.Kind = PacketKind::HubTable;
  LeaguePacket controlByte = next;
  controlByte.Scores[1].Caller = "Bob\x1B[2J";
  LeaguePacket csi = next;
  // The bytes C2 9B are U+009B in UTF-8. The literal is cut in two because a \x escape takes in
  // every hexadecimal digit that follows, and the 2 would become part of it; the same holds for
  // the 0 below.
  csi.Scores[1].Caller =
      "Bob\xC2\x9B"
      "2J";
  LeaguePacket osc = next;
  osc.BoardName =
      "Row\xC2\x9D"
      "0;owned";
  // The sequences are 600 or 700 where the age is not the point, so that the replay rule cannot be
  // what refuses them; the replayed case uses 400, below the 500 held. The oversized file is one
  // byte above PacketSizeLimit. The stale case is two months back, since the month just past is
  // still taken, as the month-change test shows.
  const RefusalCase cases[] = {
      {"one bit changed", flipped, "not signed with the key LEAGUE.CFG gives 21:1/101@testnet"},
      {"an address not in the list", Signed(stranger, FixedSeed(9)),
       "from 21:1/109@testnet, which is not in the list of members"},
      {"a member's old key", Signed(next, FixedSeed(50)), "not signed with the key"},
      {"another league", Signed(otherLeague, m1().Seed), "of another league (OldCup"},
      {"a replayed older packet", Signed(MonthOf(m1(), 400, {{"Anne", 500}}, April), m1().Seed),
       "replayed or older: sequence 400"},
      {"a truncated packet", Signed(next, m1().Seed).substr(0, 150), "truncated"},
      {"an oversized file", std::string(PacketSizeLimit + 1, 'x'), "oversized"},
      {"a stale month", Signed(MonthOf(m1(), 700, {{"Old", 1}}, April - 2), m1().Seed),
       "stale: of 2/2026, and the league is in 4/2026"},
      {"a clock a month ahead", Signed(MonthOf(m1(), 700, {{"New", 1}}, April + 1), m1().Seed),
       "future-dated: of 5/2026, and this board's clock is in 4/2026"},
      {"another board's address", Signed(claiming, m1().Seed),
       "not signed with the key LEAGUE.CFG gives 21:1/102@testnet"},
      {"another board's packet", Signed(misaddressed, m1().Seed),
       "addressed to 21:1/102@testnet, not to this board"},
      {"a table sent to the hub", Signed(table, m1().Seed), "a hub's table"},
      {"a name with a control byte", Signed(controlByte, m1().Seed),
       "damaged: a caller's name with a control byte"},
      {"a name with UTF-8's CSI", Signed(csi, m1().Seed),
       "damaged: a caller's name with a control byte"},
      {"a board's name with UTF-8's OSC", Signed(osc, m1().Seed),
       "damaged: a board's name with a control byte"},
      {"no packet at all", "PK\x03\x04 a zip file", "not a league packet"},
  };
  const LeagueFiles files = LeagueFilesIn(hub().Dir);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const RefusalCase& c = cases[i];
    // Numbers from 0xA0 upward give the cases different names, so no refused file meets one of the
    // same name and the paths below need no added number.
    const std::string name = PacketFileName(0xA0 + static_cast<uint32_t>(i));
    Arrives(hub(), name, c.Bytes);
    const LeagueResult result = Toss(hub());
    // A refusal is ordinary work for the toss, not an error: result.Ok stays true and the reason
    // goes to the lines, the log and the text file beside the packet.
    ASSERT_TRUE(result.Ok) << c.What;
    const LeagueState after = State(hub());
    EXPECT_EQ(after.Table, before.Table) << c.What;
    EXPECT_EQ(after.Boards.size(), before.Boards.size()) << c.What;
    EXPECT_FALSE(PathExists(hub().Inbound + "/" + name)) << c.What;
    EXPECT_EQ(ReadFileBytes(files.Refused + "/" + name), c.Bytes) << c.What;
    const std::string why = ReadFileBytes(files.Refused + "/" + name + ".txt");
    EXPECT_NE(why.find(name + ": " + c.Reason), std::string::npos) << c.What << ": " << why;
    ASSERT_FALSE(result.Lines.empty());
    EXPECT_NE(result.Lines.back().find("refused " + name + ": " + c.Reason), std::string::npos)
        << result.Lines.back();
    EXPECT_NE(ReadFileBytes(files.Log).find("refused " + name), std::string::npos) << c.What;
  }
  // The sysop sees each of them with its reason.
  BeBoard(hub());
  const VerbAnswer status = LeagueStatus({});
  EXPECT_EQ(status.Code, 0) << status.Err;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_NE(
        status.Out.find(PacketFileName(0xA0 + static_cast<uint32_t>(i)) + ": " + cases[i].Reason),
        std::string::npos)
        << cases[i].What << "\n"
        << status.Out;
  // And the next true packet is taken.
  Arrives(hub(), "00000003.dlg", Signed(next, m1().Seed));
  ASSERT_TRUE(Toss(hub()).Ok);
  EXPECT_EQ(
      ListText(State(hub()).Table.ThisMonth),
      (std::vector<std::string>{"Bob/Board m1:900", "Anne/Board m1:500", "Carl/Board m2:300"}));
}

// The first file keeps its plain name, the second gets .1 and the third .2, and the reason's file
// follows the kept name, as in 0000000a.dlg.1.txt. Nothing already kept is overwritten.
TEST_F(TossRefusals, ARefusedPacketOfTheSameNameIsKeptBesideTheFirst) {
  Arrives(hub(), "0000000a.dlg", "junk one");
  ASSERT_TRUE(Toss(hub()).Ok);
  Arrives(hub(), "0000000a.dlg", "junk two");
  ASSERT_TRUE(Toss(hub()).Ok);
  const LeagueFiles files = LeagueFilesIn(hub().Dir);
  EXPECT_EQ(ReadFileBytes(files.Refused + "/0000000a.dlg"), "junk one");
  EXPECT_EQ(ReadFileBytes(files.Refused + "/0000000a.dlg.1"), "junk two");
  EXPECT_TRUE(PathExists(files.Refused + "/0000000a.dlg.1.txt"));
  Arrives(hub(), "0000000a.dlg", "junk three");
  ASSERT_TRUE(Toss(hub()).Ok);
  // Later, one whose name sorts first.
  Arrives(hub(), "00000001.dlg", "junk four");
  ASSERT_TRUE(Toss(hub()).Ok);
  // --league lists each under its own name, in the order they came.
  BeBoard(hub());
  const std::string status = LeagueStatus({}).Out;
  const std::string listed[] = {
      "  2026-04-09 00:00:00 0000000a.dlg: not a league packet\n",
      "  2026-04-09 00:00:00 0000000a.dlg.1 (came as 0000000a.dlg): not a league packet\n",
      "  2026-04-09 00:00:00 0000000a.dlg.2 (came as 0000000a.dlg): not a league packet\n",
      "  2026-04-09 00:00:00 00000001.dlg: not a league packet\n",
  };
  std::size_t at = status.find("Refused (" + files.Refused + "): 4 packets\n");
  ASSERT_NE(at, std::string::npos) << status;
  // Every line must stand further on than the one before, starting from the heading, which proves
  // the order as well as the presence. A missing line sets at to npos, and the lines after it then
  // fail too.
  for (const std::string& line : listed) {
    const std::size_t found = status.find(line);
    EXPECT_NE(found, std::string::npos) << line << status;
    EXPECT_GT(found, at) << line << status;
    at = found;
  }
}

TEST_F(TossRefusals, ANameAnEarlierVersionKeptWithAUtf8ControlIsShownAndSentAsText) {
  Arrives(hub(), "00000001.dlg", Signed(MonthOf(m1(), 500, {{"Anne", 500}}, April), m1().Seed));
  ASSERT_TRUE(Toss(hub()).Ok);
  // As a state written before packets refused UTF-8's C1 controls may hold it.
  LeagueState state = State(hub());
  // The state is edited directly because a packet with such a name would be refused. Best and the
  // board's kept list are changed, not ThisMonth.
  state.Table.Best[0].Caller =
      "Anne\xC2\x9B"
      "2J";
  state.Boards[0].Scores[0].Caller = "Anne\xC2\x9B";
  ASSERT_EQ(SaveLeagueState(LeagueFilesIn(hub().Dir), state), 0);
  Arrives(hub(), "00000002.dlg", Signed(MonthOf(m2(), 500, {{"Carl", 300}}, April), m2().Seed));
  ASSERT_TRUE(Toss(hub()).Ok);
  const std::string bulletin = ReadFileBytes(LeagueFilesIn(hub().Dir).Bulletin);
  EXPECT_FALSE(HasUtf8C1Control(bulletin)) << bulletin;
  EXPECT_NE(bulletin.find("Carl  Board m2"), std::string::npos) << bulletin;
  // The members, which refuse such a name, still take the hub's tables.
  for (const TestBoard* member : {&m1(), &m2()}) {
    SCOPED_TRACE(member->Name);
    Mail(hub(), *member);
    const LeagueResult taken = Toss(*member);
    ASSERT_TRUE(taken.Ok) << taken.Problem;
    EXPECT_FALSE(PathExists(LeagueFilesIn(member->Dir).Refused))
        << testing::PrintToString(taken.Lines);
    // The byte 9B has become '?', while C2 stays. ThisMonth was not edited above, so the name here
    // shows that the month is put together from the boards' kept lists.
    EXPECT_EQ(ListText(State(*member).Table.ThisMonth),
              (std::vector<std::string>{"Anne\xC2?/Board m1:500", "Carl/Board m2:300"}));
  }
}

TEST_F(TossRefusals, ASecondArrivalTheMailerRenamedIsTakenAndLeavesTheInbound) {
  // binkd keeps a second file of one name as NAME.1.
  Arrives(hub(), "00000005.dlg", Signed(MonthOf(m1(), 500, {{"Anne", 500}}, April), m1().Seed));
  // Two packets of one sender in one toss: both leave the inbound, and the month of sequence 600
  // stands. The .x file stays, since its ending is not a number such as the mailer adds.
  Arrives(hub(), "00000005.dlg.1",
          Signed(MonthOf(m1(), 600, {{"Anne", 500}, {"Bob", 900}}, April), m1().Seed));
  Arrives(hub(), "00000005.dlg.x", "not the mailer's");
  ASSERT_TRUE(Toss(hub()).Ok);
  EXPECT_EQ(DirectoryEntries(hub().Inbound), std::vector<std::string>{"00000005.dlg.x"});
  EXPECT_EQ(ListText(State(hub()).Table.ThisMonth),
            (std::vector<std::string>{"Bob/Board m1:900", "Anne/Board m1:500"}));
}

TEST_F(TossRefusals, OnlyTheLeaguesOwnFilesOfTheInboundAreTouched) {
  // Near misses for a packet's name, which is eight hexadecimal digits and .dlg: seven digits,
  // nine digits, a g among them, and other endings.
  const std::vector<std::string> mail = {"00000001.pkt",  "0000abcd.su0", "1234567.dlg",
                                         "123456789.dlg", "readme.txt",   "0000000g.dlg"};
  for (const std::string& name : mail) Arrives(hub(), name, "mail of the board");
  Arrives(hub(), "ABCDEF01.DLG", Signed(MonthOf(m1(), 500, {{"Anne", 500}}, April), m1().Seed));
  const LeagueResult result = Toss(hub());
  ASSERT_TRUE(result.Ok);
  std::vector<std::string> left = DirectoryEntries(hub().Inbound);
  std::vector<std::string> want = mail;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);
  EXPECT_EQ(ListText(State(hub()).Table.ThisMonth), std::vector<std::string>{"Anne/Board m1:500"});
}

using LeagueMerge = LeagueTest;

TEST_F(LeagueMerge, TheNewestMonthOfEachBoardWinsWhateverOrderThePacketsCameIn) {
  const std::string older = Signed(MonthOf(m1(), 100, {{"Anne", 500}}, April), m1().Seed);
  const std::string newer =
      Signed(MonthOf(m1(), 200, {{"Bob", 900}, {"Anne", 500}}, April), m1().Seed);
  // Late: the newer first, then the older.
  Arrives(hub(), "00000002.dlg", newer);
  ASSERT_TRUE(Toss(hub()).Ok);
  Arrives(hub(), "00000001.dlg", older);
  ASSERT_TRUE(Toss(hub()).Ok);
  const std::vector<std::string> want = {"Bob/Board m1:900", "Anne/Board m1:500"};
  EXPECT_EQ(ListText(State(hub()).Table.ThisMonth), want);
  EXPECT_TRUE(PathExists(LeagueFilesIn(hub().Dir).Refused + "/00000001.dlg"));
  // Together, under names that sort the other way: each is taken in turn.
  std::filesystem::remove(LeagueFilesIn(hub().Dir).State);
  // By name the newer packet would come first and the older would then be refused as a replay. Two
  // "took " lines show that the toss went by something other than the name, the older first.
  Arrives(hub(), "ffffffff.dlg", older);
  Arrives(hub(), "00000000.dlg", newer);
  const LeagueResult both = Toss(hub());
  EXPECT_EQ(ListText(State(hub()).Table.ThisMonth), want);
  EXPECT_TRUE(DirectoryEntries(hub().Inbound).empty());
  EXPECT_EQ(std::count_if(both.Lines.begin(), both.Lines.end(),
                          [](const std::string& l) { return l.starts_with("took "); }),
            2);
  // A lost packet is repaired by the next, which holds the whole month.
  Arrives(
      hub(), "00000003.dlg",
      Signed(MonthOf(m1(), 400, {{"Bob", 900}, {"Dee", 700}, {"Anne", 500}}, April), m1().Seed));
  ASSERT_TRUE(Toss(hub()).Ok);
  EXPECT_EQ(
      ListText(State(hub()).Table.ThisMonth),
      (std::vector<std::string>{"Bob/Board m1:900", "Dee/Board m1:700", "Anne/Board m1:500"}));
}

TEST_F(LeagueMerge, TheMonthChangeKeepsLastMonthsTopThreeAsTheBoardsOwnTableDoes) {
  // Over both boards the order is A 500, E 450, B 400, C 300, D 200, so the three to be kept in
  // May are A, E and B.
  Arrives(hub(), "00000001.dlg",
          Signed(MonthOf(m1(), 100, {{"A", 500}, {"B", 400}, {"C", 300}, {"D", 200}}, April),
                 m1().Seed));
  Arrives(hub(), "00000002.dlg", Signed(MonthOf(m2(), 100, {{"E", 450}}, April), m2().Seed));
  ASSERT_TRUE(Toss(hub()).Ok);
  EXPECT_EQ(ListText(State(hub()).Table.Best), std::vector<std::string>{"A/Board m1:500"});

  TheClock.FakeLocal = DateOf(2026, 5, 1);
  ASSERT_TRUE(Toss(hub()).Ok);
  LeagueState may = State(hub());
  EXPECT_EQ(may.Month, April + 1);
  EXPECT_TRUE(may.Table.ThisMonth.empty());
  EXPECT_EQ(ListText(may.Table.LastMonth),
            (std::vector<std::string>{"A/Board m1:500", "E/Board m2:450", "B/Board m1:400"}));
  // A late packet of April still counts for April's three and the best; March's is stale.
  Arrives(hub(), "00000003.dlg",
          Signed(MonthOf(m1(), 200, {{"A", 500}, {"Z", 9000}, {"B", 400}}, April), m1().Seed));
  Arrives(hub(), "00000033.dlg", Signed(MonthOf(m2(), 200, {{"Old", 1}}, April - 1), m2().Seed));
  ASSERT_TRUE(Toss(hub()).Ok);
  EXPECT_TRUE(State(hub()).Table.ThisMonth.empty());
  EXPECT_EQ(ListText(State(hub()).Table.LastMonth),
            (std::vector<std::string>{"Z/Board m1:9000", "A/Board m1:500", "E/Board m2:450"}));
  EXPECT_EQ(ListText(State(hub()).Table.Best), std::vector<std::string>{"Z/Board m1:9000"});
  EXPECT_NE(ReadFileBytes(LeagueFilesIn(hub().Dir).Refused + "/00000033.dlg.txt")
                .find("stale: of 3/2026, and the league is in 5/2026"),
            std::string::npos);
  // Read again after the late packet, so that the June check compares with Z, A and E and not with
  // the three from before it.
  may = State(hub());
  // A month without scores keeps the three it had, as the board's own table does.
  TheClock.FakeLocal = DateOf(2026, 6, 2);
  ASSERT_TRUE(Toss(hub()).Ok);
  EXPECT_EQ(State(hub()).Month, April + 2);
  EXPECT_EQ(State(hub()).Table.LastMonth, may.Table.LastMonth);
  // A new month's best beats the all-time best only by more.
  Arrives(hub(), "00000004.dlg", Signed(MonthOf(m2(), 300, {{"F", 9000}}, April + 2), m2().Seed));
  ASSERT_TRUE(Toss(hub()).Ok);
  EXPECT_EQ(ListText(State(hub()).Table.Best), std::vector<std::string>{"Z/Board m1:9000"});
  Arrives(hub(), "00000005.dlg", Signed(MonthOf(m2(), 400, {{"F", 9001}}, April + 2), m2().Seed));
  ASSERT_TRUE(Toss(hub()).Ok);
  EXPECT_EQ(ListText(State(hub()).Table.Best), std::vector<std::string>{"F/Board m2:9001"});
}

TEST_F(LeagueMerge, ABoardTakenOffTheListLeavesTheTableAtTheNextToss) {
  Arrives(hub(), "00000001.dlg", Signed(MonthOf(m1(), 900, {{"Anne", 500}}, April), m1().Seed));
  Arrives(hub(), "00000002.dlg", Signed(MonthOf(m2(), 900, {{"Carl", 300}}, April), m2().Seed));
  ASSERT_TRUE(Toss(hub()).Ok);
  ASSERT_EQ(State(hub()).Table.ThisMonth.size(), 2u);
  // Carries off the tables of the first toss, so that the counts at the end are of the new table
  // alone.
  EXPECT_EQ(Mail(hub(), m1()), 1);
  EXPECT_EQ(Mail(hub(), m2()), 1);
  // A copy, because pop_back below ends the entry in the list of members, while the last check
  // still needs the board.
  const TestBoard removed = m2();
  league.Members.pop_back();
  WriteConfigs(league);
  // No packet arrives here; the changed list alone makes the toss drop m2's scores and send a new
  // table.
  ASSERT_TRUE(Toss(hub()).Ok);
  EXPECT_EQ(ListText(State(hub()).Table.ThisMonth), std::vector<std::string>{"Anne/Board m1:500"});
  EXPECT_EQ(State(hub()).Boards.size(), 1u);  // m1; the hub has sent nothing of its own
  // The new table went to the member still listed only.
  EXPECT_EQ(Mail(hub(), m1()), 1);
  EXPECT_EQ(Mail(hub(), removed), 0);
}

TEST_F(LeagueMerge, ANewLeagueIdIsTakenOnlyBySendAndTheOldTableIsKept) {
  Arrives(hub(), "00000001.dlg", Signed(MonthOf(m1(), 100, {{"Anne", 500}}, April), m1().Seed));
  ASSERT_TRUE(Toss(hub()).Ok);
  const LeagueState cup = State(hub());
  // Built before the ID changes, so that it carries OilCup and is a packet of the old league when
  // it arrives.
  const std::string old = Signed(MonthOf(m1(), 200, {{"Bob", 900}}, April), m1().Seed);
  league.Id = "OilCup-2027";
  WriteConfigs(league);
  Arrives(hub(), "00000002.dlg", old);
  // A toss (binkd's, cron's) under the new ID does nothing and says why, however often.
  for (int toss = 0; toss < 2; ++toss) {
    // The refusal covers the whole toss: the packet stays in the inbound and the state is
    // untouched, so nothing is lost if the new ID is a slip of the pen.
    const LeagueResult first = Toss(hub());
    EXPECT_FALSE(first.Ok);
    EXPECT_NE(first.Problem.find("LEAGUE.CFG gives the league ID OilCup-2027, and this board's "
                                 "table is of OilCup: nothing was done"),
              std::string::npos)
        << first.Problem;
    EXPECT_TRUE(PathExists(hub().Inbound + "/00000002.dlg"));
    EXPECT_EQ(State(hub()).Table, cup.Table);
  }
  // The sysop's send takes it: the old table set aside in a file; the next toss refuses the old
  // league's packets.
  const LeagueResult second = Send(hub());
  ASSERT_TRUE(second.Ok) << second.Problem;
  // Now that Send has taken the new ID, the packet still waiting in the inbound is judged by it
  // and refused.
  ASSERT_TRUE(Toss(hub()).Ok);
  const LeagueFiles files = LeagueFilesIn(hub().Dir);
  EXPECT_NE(second.Lines.front().find("a new league ID, OilCup-2027: the table of OilCup is set "
                                      "aside in " +
                                      files.SetAside),
            std::string::npos)
      << second.Lines.front();
  const LeagueState fresh = State(hub());
  EXPECT_EQ(fresh.LeagueId, "OilCup-2027");
  EXPECT_TRUE(fresh.Table.ThisMonth.empty());
  EXPECT_NE(ReadFileBytes(files.Refused + "/00000002.dlg.txt")
                .find("of another league (OilCup, this one is OilCup-2027)"),
            std::string::npos);
  // Going back to the old ID brings its table back.
  league.Id = "OilCup";
  WriteConfigs(league);
  // A toss suffices for the way back to an ID whose table was set aside, though a new ID needs a
  // send. Bob's 900 does not come back with it: that packet was refused, and cup was read before
  // it came.
  const LeagueResult back = Toss(hub());
  ASSERT_TRUE(back.Ok) << back.Problem;
  EXPECT_EQ(State(hub()).Table, cup.Table);
  EXPECT_EQ(State(hub()).LeagueId, "OilCup");
}

TEST_F(LeagueMerge, ATypoInTheLeagueLineMendedLosesNothingOnTheHubOrAMember) {
  WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne", 500}});
  WriteHallOfFame(m2(), DateOf(2026, 4, 3), {{"Carl", 300}});
  Round();
  const LeagueTable table = State(m1()).Table;
  ASSERT_EQ(table.ThisMonth.size(), 2u);
  for (const TestBoard* b : {&hub(), &m1()}) {
    std::string text = ConfigText(league, *b);
    // 13 is the length of "League OilCup", so the text is overwritten in place. Only this board's
    // file is changed; league itself keeps the right ID, and WriteConfigs mends the file from it.
    text.replace(text.find("League OilCup"), 13, "League OilCpu");
    WriteFileBytes(b->Dir + "LEAGUE.CFG", text);
    // The hub's game ends, the member's mailer tosses: neither takes the typo.
    BeBoard(*b);
    // The false keeps this send from taking the new ID, as a game's end must; the sysop's Send in
    // the test before does take it.
    const LeagueResult result =
        b == &hub() ? SendOwnMonth(Config(*b), 1, false) : TossInbound(Config(*b), 1);
    EXPECT_FALSE(result.Ok) << b->Name;
    EXPECT_NE(ReadFileBytes(LeagueFilesIn(b->Dir).Log).find("mend the League line"),
              std::string::npos);
    WriteConfigs(league);
    const LeagueResult mended = Toss(*b);
    ASSERT_TRUE(mended.Ok) << b->Name << ": " << mended.Problem;
    EXPECT_EQ(State(*b).Table, table) << b->Name;
    EXPECT_TRUE(State(*b).PendingId.empty());
  }
  // The hub sent nothing of the typo's league: the members' copies stand.
  Round();
  EXPECT_EQ(State(m2()).Table, table);
}

TEST_F(LeagueMerge, AMemberKeepsTheHubsNewestTableByTheSameRules) {
  WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne", 500}});
  WriteHallOfFame(m2(), DateOf(2026, 4, 3), {{"Carl", 300}});
  Round();
  const std::vector<std::string> all = {"Anne/Board m1:500", "Carl/Board m2:300"};
  EXPECT_EQ(ListText(State(m2()).Table.ThisMonth), all);
  // The hub's next table (after its own month), then an older copy of one.
  WriteHallOfFame(hub(), DateOf(2026, 4, 5), {{"Hank", 400}});
  ASSERT_TRUE(Send(hub()).Ok);
  const LeagueConfig hubConfig = Config(hub());
  // Rightly addressed and signed with the hub's own seed, so that its sequence of 5 is the one
  // thing wrong with it.
  const std::string stale =
      Signed(TablePacket(hubConfig, State(hub()), m2().Address, 5), hub().Seed);
  Mail(hub(), m2());
  ASSERT_TRUE(Toss(m2()).Ok);
  const std::vector<std::string> three = {"Anne/Board m1:500", "Hank/Board hub:400",
                                          "Carl/Board m2:300"};
  EXPECT_EQ(ListText(State(m2()).Table.ThisMonth), three);
  Arrives(m2(), "00000009.dlg", stale);
  ASSERT_TRUE(Toss(m2()).Ok);
  EXPECT_EQ(ListText(State(m2()).Table.ThisMonth), three);
  EXPECT_NE(ReadFileBytes(LeagueFilesIn(m2().Dir).Refused + "/00000009.dlg.txt")
                .find("replayed or older: sequence 5"),
            std::string::npos);
  // A table from anyone but the hub, or signed by another key, is refused.
  LeaguePacket forged = TablePacket(hubConfig, State(hub()), m2().Address, 1'000'000'000'000);
  Arrives(m2(), "0000000a.dlg", Signed(forged, m1().Seed));
  forged.From = m1().Address;
  Arrives(m2(), "0000000b.dlg", Signed(forged, m1().Seed));
  ASSERT_TRUE(Toss(m2()).Ok);
  EXPECT_EQ(ListText(State(m2()).Table.ThisMonth), three);
  const std::string refused = LeagueFilesIn(m2().Dir).Refused;
  EXPECT_NE(ReadFileBytes(refused + "/0000000a.dlg.txt").find("not signed with the key"),
            std::string::npos);
  EXPECT_NE(ReadFileBytes(refused + "/0000000b.dlg.txt").find("which is not the hub"),
            std::string::npos);
  // A member's month sent to a member.
  LeaguePacket month = MonthOf(m1(), 5, {}, April);
  month.To = m2().Address;
  Arrives(m2(), "0000000c.dlg", Signed(month, m1().Seed));
  ASSERT_TRUE(Toss(m2()).Ok);
  EXPECT_NE(ReadFileBytes(refused + "/0000000c.dlg.txt").find("a member's month"),
            std::string::npos);
}

TEST_F(LeagueMerge, EveryBoardShowsTheSameTableOnceItHasGoneRound) {
  WriteHallOfFame(hub(), DateOf(2026, 4, 1), {{"Hank", 420}});
  WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne", 500}, {"Bob", 200}});
  WriteHallOfFame(m2(), DateOf(2026, 4, 3), {{"Carl", 350}});
  ASSERT_TRUE(Send(hub()).Ok);
  Round();
  const std::vector<std::string> want = {"Anne/Board m1:500", "Hank/Board hub:420",
                                         "Carl/Board m2:350", "Bob/Board m1:200"};
  for (const TestBoard* b : {&hub(), &m1(), &m2()}) EXPECT_EQ(Shown(*b), want) << b->Name;
  const std::string bulletin = ReadFileBytes(hub().Dir + "DERLEAG.TXT");
  EXPECT_EQ(ReadFileBytes(m1().Dir + "DERLEAG.TXT"), bulletin);
  EXPECT_EQ(ReadFileBytes(m2().Dir + "DERLEAG.TXT"), bulletin);
  // The member's receipt: the hub holds its month as sent.
  EXPECT_EQ(State(m1()).HeldSequence, State(m1()).Boards.front().Sequence);
}

TEST_F(LeagueMerge, AMemberShowsItsOwnNewerListBeforeTheHubsTableComesBack) {
  WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne", 500}});
  WriteHallOfFame(m2(), DateOf(2026, 4, 3), {{"Carl", 300}});
  Round();
  WriteHallOfFame(m1(), DateOf(2026, 4, 9), {{"Zed", 800}, {"Anne", 500}});
  // No Round follows, so the hub does not know of Zed. m1 lays its own newer list over the hub's
  // last table, while m2 still shows what that table held.
  ASSERT_TRUE(Send(m1()).Ok);
  EXPECT_EQ(Shown(m1()), (std::vector<std::string>{"Zed/Board m1:800", "Anne/Board m1:500",
                                                   "Carl/Board m2:300"}));
  EXPECT_EQ(Shown(m2()), (std::vector<std::string>{"Anne/Board m1:500", "Carl/Board m2:300"}));
  // A member whose clock turned first shows the hub's month until the hub's table turns it.
  TheClock.FakeLocal = DateOf(2026, 5, 1);
  BeBoard(m2());
  LeagueView view;
  LeagueState state;
  std::string problem;
  ASSERT_TRUE(ReadLeagueView(Config(m2()), view, state, problem));
  // The month shown is the table's, not the clock's: the clock is in May, and April's scores are
  // still listed as this month's.
  EXPECT_EQ(view.Month, April);
  EXPECT_EQ(ListText(view.Table.ThisMonth),
            (std::vector<std::string>{"Anne/Board m1:500", "Carl/Board m2:300"}));
}

TEST_F(LeagueMerge, WithoutBoardAVerbRunWithoutTheBbsNameKeepsTheNameTheDoorsSent) {
  WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne", 500}});
  // With Board empty in the configuration, the name has to come from TheDoor.BbsName or from the
  // state.
  LeagueConfig config = Config(m1());
  config.Board.clear();
  BeBoard(m1());
  // Returns the name as a copy, since the state it is read from is a temporary. FindBoard's answer
  // is used unchecked, so a send must have put the board's entry there first.
  const auto ownName = [&] { return FindBoard(State(m1()), config.Address)->Name; };
  // A verb from cron or the mailer on a board whose doors never sent: the default.
  TheDoor.BbsName = std::string(DefaultBbsName);
  ASSERT_TRUE(SendOwnMonth(config, 1).Ok);
  EXPECT_EQ(ownName(), DefaultBbsName);
  // The door, with BKIBBS; then a verb without it again.
  TheDoor.BbsName = "Boomtown BBS";
  ASSERT_TRUE(SendOwnMonth(config, 1).Ok);
  EXPECT_EQ(ownName(), "Boomtown BBS");
  // The default name does not replace one already known: going from the default to Boomtown BBS
  // changes the entry, going back does not.
  TheDoor.BbsName = std::string(DefaultBbsName);
  ASSERT_TRUE(SendOwnMonth(config, 1).Ok);
  EXPECT_EQ(ownName(), "Boomtown BBS");
}

}  // namespace
