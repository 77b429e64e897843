/*
 * Runs a hub and two members through their league work in a single process. Send and Toss first
 * make the board's directory the program's and read its LEAGUE.CFG afresh, so a config rewritten
 * between steps takes effect at the next one. Mail carries the packets between boards, and Round
 * chains all three.
 */
#include "tests/support/league_fixture.h"

#include "door/league/league_rules.h"
#include "platform/host/clock.h"
#include "tests/support/door_env.h"

void LeagueTest::SetUp() {
  league = MakeTestLeague(dir.Path, 2);
  WriteConfigs(league);
  TheClock.FakeLocal = DateOf(2026, 4, 9);
}

LeagueConfig LeagueTest::Config(const TestBoard& board) {
  const LeagueConfigRead read = ReadBoardConfig(board);
  // EXPECT rather than ASSERT: GoogleTest's fatal macros return without a value, which a function
  // with a result can't do.
  EXPECT_TRUE(read.Usable()) << (read.Problems.empty() ? "" : read.Problems.front().Text);
  return read.Config;
}

LeagueResult LeagueTest::Send(const TestBoard& board) {
  BeBoard(board);
  return SendOwnMonth(Config(board), 1);
}

LeagueResult LeagueTest::Toss(const TestBoard& board) {
  BeBoard(board);
  return TossInbound(Config(board), 1);
}

LeagueState LeagueTest::State(const TestBoard& board) {
  LeagueState state;
  std::string problem;
  bool missing = false;
  EXPECT_TRUE(LoadLeagueState(LeagueFilesIn(board.Dir), league.Id, state, problem, missing))
      << problem;
  return state;
}

std::vector<std::string> ListText(const std::vector<LeagueScore>& scores) {
  std::vector<std::string> text;
  for (const LeagueScore& s : scores)
    text.push_back(s.Caller + "/" + s.Board + ":" + std::to_string(s.Amount));
  return text;
}

std::vector<std::string> LeagueTest::Shown(const TestBoard& board) {
  LeagueView view;
  LeagueState state;
  std::string problem;
  EXPECT_TRUE(ReadLeagueView(Config(board), view, state, problem)) << problem;
  return ListText(view.Table.ThisMonth);
}

LeaguePacket LeagueTest::MonthOf(const TestBoard& member, uint64_t sequence,
                                 const std::vector<TestScore>& scores, int month) {
  LeaguePacket p;
  p.Kind = PacketKind::MemberMonth;
  p.LeagueId = league.Id;
  p.From = member.Address;
  p.To = league.Hub.Address;
  p.Month = month;
  p.Sequence = sequence;
  p.BoardName = "Board " + member.Name;
  // month counts on from year 0, twelve to a year: 24315 / 12 gives 2026 and 24315 % 12 + 1 gives
  // 4, so April 2026.
  for (const auto& [caller, amount] : scores)
    p.Scores.push_back(LeagueScore{caller, p.BoardName, member.Address, amount,
                                   static_cast<uint16_t>(month / 12),
                                   static_cast<uint8_t>(month % 12 + 1), 3});
  return p;
}

// The seed is separate from packet.From, so a packet can carry one board's address and another's
// signature.
std::string LeagueTest::Signed(const LeaguePacket& packet, const KeySeed& seed) {
  return EncodePacket(packet, seed);
}

void LeagueTest::Arrives(const TestBoard& board, const std::string& name,
                         const std::string& bytes) {
  WriteFileBytes(board.Inbound + "/" + name, bytes);
}

int LeagueTest::Mail(const TestBoard& from, const TestBoard& to) {
  return Deliver(from, league.Hub.Address.Zone, to);
}

void LeagueTest::Round() {
  for (const TestBoard& m : league.Members) {
    ASSERT_TRUE(Send(m).Ok);
    Mail(m, hub());
  }
  // Comes after every member's mail is in, so that one toss meets all the months. A failed ASSERT
  // leaves just Round; the calling test goes on.
  ASSERT_TRUE(Toss(hub()).Ok);
  for (const TestBoard& m : league.Members) {
    Mail(hub(), m);
    ASSERT_TRUE(Toss(m).Ok);
  }
}
