/*
 * Exercises the door's monthly score list from the pure table functions up to whole game ends on
 * real files. The first tests build a ScoreTable in memory and check placement, the month change,
 * the bulletin text and the packed bytes. The HallOfFameFiles fixture then runs the sequence a
 * game end uses: open the table, ask whether the score qualifies, and save it only if it does. Its
 * tests compare the resulting files, inodes and flags. The last group forks child processes that
 * compete for the lock or are killed in mid-write, and checks that the files on disk are still
 * consistent.
 */
#include "door/shell/hall_of_fame.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/host_io.h"
#include "tests/support/door_env.h"
#include "tests/support/lock_holder.h"
#include "tests/support/program_end.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/syscall_hooks.h"

namespace {

struct Entry {
  std::string Name;
  int32_t Amount;
  // Lets whole lists be compared with EXPECT_EQ. Name and amount both count, the date does not, so
  // tests that care about dates check them separately.
  bool operator==(const Entry&) const = default;
};

// GoogleTest prints values through this operator, so a failed list comparison shows entries such
// as Bob:500 instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << e.Name << ":" << e.Amount;
}

// The list index is zero-based and the slots are one-based, so entries[0] goes to slot 1. Only
// name and amount are set here; the entries keep the date that NewScoreTable gave their slots. The
// entries must already be in list order, as nothing is sorted.
ScoreTable TableOf(const std::vector<Entry>& entries, LocalDateTime date = DateOf(2026, 4, 1)) {
  ScoreTable t = NewScoreTable(date);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SetEntryName(t.Slot[i + 1], entries[i].Name);
    t.Slot[i + 1].Amount = entries[i].Amount;
  }
  return t;
}

// This month's list, down to the last slot holding a score.
std::vector<Entry> ListOf(const ScoreTable& t) {
  std::vector<Entry> list;
  // All slots are collected first and the empty tail is cut afterwards. A zero amount between two
  // scores therefore stays in the result, where it makes a comparison fail instead of being
  // hidden.
  for (int i = 1; i <= ThisMonthSlots; ++i)
    list.push_back(Entry{EntryName(t.Slot[i]), t.Slot[i].Amount});
  while (!list.empty() && list.back().Amount == 0) list.pop_back();
  return list;
}

// Twenty players P1..P20 scoring 2000 down to 100.
std::vector<Entry> FullList() {
  std::vector<Entry> list;
  for (int i = 1; i <= 20; ++i) list.push_back({"P" + std::to_string(i), 2100 - 100 * i});
  return list;
}

// The slot is one-based, like the table's: slot 1 inserts at the front, and a slot one past the
// end appends. Combined with Without(full, 20), it gives the list expected after a new score has
// pushed out the last entry.
std::vector<Entry> With(std::vector<Entry> list, int slot, Entry e) {
  list.insert(list.begin() + (slot - 1), e);
  return list;
}

std::vector<Entry> Without(std::vector<Entry> list, int slot) {
  list.erase(list.begin() + (slot - 1));
  return list;
}

// The defaults describe an eligible player whose name was typed in, with a high score winning. The
// per-caller limit takes effect only with known set to true and a caller name, so most tests can
// pass the score alone.
ScoreRules Rules(int32_t score, bool higher = true, bool eligible = true, bool known = false,
                 std::string caller = "", uint8_t limit = 20) {
  ScoreRules r;
  r.Score = score;
  r.HigherIsBetter = higher;
  r.Eligible = eligible;
  r.NameKnown = known;
  r.CallerName = std::move(caller);
  r.Limit = limit;
  return r;
}

// Each case gives the list before, the rules, and the slot and list expected after. An equal score
// goes below the one already there: 1500 against slot 6, also 1500, lands in slot 7, and 100
// against a full list ending in 100 is not placed.
TEST(HallOfFamePlacement, FollowsTheDirectionTheTiesAndTheLimit) {
  struct Case {
    std::string what;
    std::vector<Entry> before;
    ScoreRules rules;
    std::string name;
    int newSlot;  // 0: not placed
    std::vector<Entry> after;
  };
  // Amounts run from 2000 in slot 1 down by 100 to 100 in slot 20, so slot n holds 2100 - 100 * n.
  const std::vector<Entry> full = FullList();
  const std::vector<Entry> bob5 = {{"Ann", 900}, {"Cy", 800},  {"Di", 700},
                                   {"Ed", 600},  {"Bob", 500}, {"Fay", 400}};
  // The limit cases turn on which of the caller's entries gives way. With limit 2 and Bob at 900,
  // 700 and 500, counting from the top makes 700 the second, so 850 replaces that one and 500
  // stays. On a full list, removing the caller's old entry already makes room, so slot 20 keeps
  // its score.
  const std::vector<Case> cases = {
      {"empty list", {}, Rules(100), "New", 1, {{"New", 100}}},
      {"equal to slot 20", full, Rules(100), "New", 0, full},
      {"just above slot 20", full, Rules(101), "New", 20,
       With(Without(full, 20), 20, {"New", 101})},
      {"equal to slot 6 goes below it", full, Rules(1500), "New", 7,
       With(Without(full, 20), 7, {"New", 1500})},
      {"new leader", full, Rules(9999), "New", 1, With(Without(full, 20), 1, {"New", 9999})},
      {"not eligible", {}, Rules(9999, true, false), "New", 0, {}},
      {"zero never beats an empty slot", {}, Rules(0), "New", 0, {}},
      {"limit 1: the caller's old entry goes",
       bob5,
       Rules(850, true, true, true, "Bob", 1),
       "Bob",
       2,
       {{"Ann", 900}, {"Bob", 850}, {"Cy", 800}, {"Di", 700}, {"Ed", 600}, {"Fay", 400}}},
      {"limit 1: not better than the caller's own", bob5, Rules(450, true, true, true, "Bob", 1),
       "Bob", 0, bob5},
      {"limit 1: equal to the caller's own", bob5, Rules(500, true, true, true, "Bob", 1), "Bob", 0,
       bob5},
      {"limit 2: counted from the top",
       {{"Bob", 900}, {"Cy", 800}, {"Bob", 700}, {"Ed", 600}, {"Bob", 500}},
       Rules(850, true, true, true, "Bob", 2),
       "Bob",
       2,
       {{"Bob", 900}, {"Bob", 850}, {"Cy", 800}, {"Ed", 600}, {"Bob", 500}}},
      {"limit 1 on a full list keeps slot 20", With(Without(full, 5), 5, {"Bob", 1600}),
       Rules(1950, true, true, true, "Bob", 1), "Bob", 2, With(Without(full, 5), 2, {"Bob", 1950})},
      {"a typed name is never limited", bob5, Rules(850, true, true, false, "", 1), "Bob", 2,
       With(bob5, 2, {"Bob", 850})},
      {"names are compared case-sensitively", bob5, Rules(850, true, true, true, "bob", 1), "bob",
       2, With(bob5, 2, {"bob", 850})},
      {"lower is better: empty list", {}, Rules(50, false), "New", 1, {{"New", 50}}},
      {"lower is better: below the equal one",
       {{"A", 10}, {"B", 20}, {"C", 30}},
       Rules(20, false),
       "New",
       3,
       {{"A", 10}, {"B", 20}, {"New", 20}, {"C", 30}}},
      {"lower is better: equal to slot 20",
       [] {
         // Reversing the full list gives the order for a low score winning: 100 in slot 1 and 2000
         // in slot 20. A new 2000 only equals the last entry and so is not placed.
         auto l = FullList();
         std::reverse(l.begin(), l.end());
         return l;
       }(),
       Rules(2000, false), "New", 0,
       [] {
         auto l = FullList();
         std::reverse(l.begin(), l.end());
         return l;
       }()},
  };
  for (const Case& c : cases) {
    ScoreTable t = TableOf(c.before);
    // Qualifies fills this in and PlaceScore takes it, so both calls must work on the same table
    // with the same rules. It tells PlaceScore which entry the caller's limit pushes out.
    int limitSlot = 0;
    const bool placed = Qualifies(t, c.rules, limitSlot);
    EXPECT_EQ(placed, c.newSlot != 0) << c.what;
    if (placed) {
      EXPECT_EQ(PlaceScore(t, c.rules, c.name, limitSlot, DateOf(2026, 4, 20)), c.newSlot)
          << c.what;
      // The table was built with day 1 and the score is placed on day 20, so this shows that the
      // new entry carries the date passed in and not the one its slot had before.
      EXPECT_EQ(t.Slot[c.newSlot].Day, 20) << c.what;
    }
    // Checked for refused scores as well: Qualifies by itself must leave the list as it was.
    EXPECT_EQ(ListOf(t), c.after) << c.what;
  }
}

TEST(HallOfFamePlacement, TheAllTimeBestInEitherDirection) {
  ScoreTable t = TableOf({{"A", 500}});
  t.Slot[AllTimeBestSlot].Amount = 600;
  EXPECT_TRUE(IsNewAllTimeBest(t, Rules(601), 1));
  EXPECT_FALSE(IsNewAllTimeBest(t, Rules(600), 1));  // equal is not better
  // 601 beats the best of 600, but a score that did not reach slot 1 cannot be the all-time best
  // while a best exists.
  EXPECT_FALSE(IsNewAllTimeBest(t, Rules(601), 2));
  EXPECT_TRUE(IsNewAllTimeBest(t, Rules(599, false), 1));
  EXPECT_FALSE(IsNewAllTimeBest(t, Rules(600, false), 1));
  t.Slot[AllTimeBestSlot].Amount = 0;  // empty
  // With no best recorded, the score is taken whatever its direction and even from slot 3, because
  // there is nothing to compare it with.
  EXPECT_TRUE(IsNewAllTimeBest(t, Rules(5000, false), 3));
}

// The old top three move to slots 21 to 23, and slots 1 to 20 are then emptied and dated today.
// The all-time best in its own slot is not touched by a month change.
TEST(HallOfFameMonth, SlotsOneToThreeBecomeLastMonthAndTheListIsEmptiedDatedToday) {
  ScoreTable t = TableOf({{"A", 300}, {"B", 200}}, DateOf(2026, 3, 15));
  t.Slot[AllTimeBestSlot].Amount = 999;
  ASSERT_TRUE(ChangeMonth(t, DateOf(2026, 4, 2)));
  EXPECT_EQ(EntryName(t.Slot[21]), "A");
  EXPECT_EQ(t.Slot[22].Amount, 200);
  EXPECT_EQ(t.Slot[22].Month, 3);
  EXPECT_EQ(t.Slot[23].Amount, 0);  // an empty slot moves as it is
  EXPECT_EQ(t.Slot[23].Month, 3);
  EXPECT_EQ(t.Slot[AllTimeBestSlot].Amount, 999);
  for (int i = 1; i <= 20; ++i) {
    EXPECT_EQ(t.Slot[i].Amount, 0);
    EXPECT_EQ(EntryName(t.Slot[i]), "");
    EXPECT_EQ(t.Slot[i].Month, 4);
    EXPECT_EQ(t.Slot[i].Day, 2);
    EXPECT_EQ(t.Slot[i].Year, 2026);
  }
}

// The list rolls when slot 1's month, with its year, is earlier than today's,
// or when its date cannot be a score's; never for a date a month ahead, which
// a node whose clock is a little behind another's meets at the month's turn.
TEST(HallOfFameMonth, TheListRollsWhenSlotOnesDateIsEarlierOrCannotBeAScoresDate) {
  struct Case {
    std::string what;
    LocalDateTime slot1;
    int32_t amount;
    LocalDateTime today;
    bool rolls;
  };
  // The cases separate three rules. Month and year are compared together, so December 2025 is
  // before January 2026 and January 2027 is only one month after December 2026. One month ahead is
  // tolerated, two are not. An impossible month or day forces a roll, but only when slot 1 holds
  // an amount above zero.
  const std::vector<Case> cases = {
      {"the month before", DateOf(2026, 3, 31), 300, DateOf(2026, 4, 1), true},
      {"this month", DateOf(2026, 4, 1), 300, DateOf(2026, 4, 30), false},
      {"the same month a year ago", DateOf(2025, 4, 15), 300, DateOf(2026, 4, 2), true},
      {"December, then January", DateOf(2025, 12, 31), 300, DateOf(2026, 1, 1), true},
      {"months ago", DateOf(2025, 9, 1), 300, DateOf(2026, 4, 2), true},
      {"next month: the clock was set back", DateOf(2026, 5, 1), 300, DateOf(2026, 4, 30), false},
      {"next year in an earlier month", DateOf(2027, 1, 1), 300, DateOf(2026, 12, 31), false},
      {"the last day of this month", DateOf(2026, 5, 31), 300, DateOf(2026, 5, 2), false},
      {"two months ahead", DateOf(2026, 6, 1), 300, DateOf(2026, 4, 30), true},
      {"two years ahead: a clock that ran ahead", DateOf(2028, 4, 1), 300, DateOf(2026, 4, 2),
       true},
      {"a damaged date", DateOf(65306, 42393, 7), 300, DateOf(2026, 4, 2), true},
      {"month 0", DateOf(2026, 0, 15), 300, DateOf(2026, 4, 2), true},
      {"month 13 of last year", DateOf(2025, 13, 15), 300, DateOf(2026, 4, 2), true},
      {"day 0 of this month", DateOf(2026, 4, 0), 300, DateOf(2026, 4, 2), true},
      {"day 32 of this month", DateOf(2026, 4, 32), 300, DateOf(2026, 4, 2), true},
      {"day 32 of next month", DateOf(2026, 5, 32), 300, DateOf(2026, 4, 30), true},
      {"a damaged date on an empty slot 1", DateOf(65306, 42393, 7), 0, DateOf(2026, 4, 2), false},
      {"an empty slot 1", DateOf(2026, 3, 15), 0, DateOf(2026, 4, 2), false},
      {"a negative amount is no score", DateOf(2026, 3, 15), -5, DateOf(2026, 4, 2), false},
  };
  for (const Case& c : cases) {
    ScoreTable t = TableOf({{"A", c.amount}}, c.slot1);
    // The encoded bytes are compared, not the entries, so a change to a date or to leftover name
    // characters in a table that should not roll is noticed too.
    const std::string before = EncodeScoreTable(t);
    EXPECT_EQ(ChangeMonth(t, c.today), c.rolls) << c.what;
    if (!c.rolls) {
      EXPECT_TRUE(EncodeScoreTable(t) == before) << c.what << ": the table changed";
    }
  }
}

TEST(HallOfFameBulletin, HasTheBestLastMonthAndThisMonthsTopTen) {
  // Twelve scores from 129000 down to 118000 are listed, two more than the bulletin shows, so the
  // expected text below ends with Player 10.
  std::vector<Entry> list;
  for (int i = 1; i <= 12; ++i) list.push_back({"Player " + std::to_string(i), 130000 - 1000 * i});
  ScoreTable t = TableOf(list, DateOf(2026, 4, 7));
  // Slot 24 is the all-time best and slots 21 to 23 are last month's. Slot 23 is left empty on
  // purpose: the expected text has two lines under last month's heading, not three.
  SetEntryName(t.Slot[24], "Zed");
  t.Slot[24].Amount = 5000000;
  t.Slot[24].Month = 1;
  t.Slot[24].Day = 2;
  t.Slot[24].Year = 2025;
  SetEntryName(t.Slot[21], "Ann");
  t.Slot[21].Amount = 300;
  t.Slot[21].Month = 3;
  t.Slot[21].Day = 30;
  SetEntryName(t.Slot[22], "Bo");
  t.Slot[22].Amount = 200;
  t.Slot[22].Month = 3;
  t.Slot[22].Day = 4;

  // The heading is centred in 80 columns: 38 characters start after (80 - 38) / 2 = 21 spaces.
  // Names are right-aligned to end at column 40, so Zed gets 37 spaces. Amounts are right-aligned
  // in the next 11 columns, and dates follow as month/day/year without leading zeros.
  std::string expected = std::string(21, ' ') + "Oil Town BBS - Derrikon - Hall Of Fame\r\n" +
                         "\r\n" + std::string(33, ' ') + "- All Time Best Score -\r\n" +
                         std::string(37, ' ') + "Zed" + "    5000000 1/2/2025\r\n" + "\r\n" +
                         std::string(32, ' ') + "- Last Month's Top Three -\r\n" +
                         std::string(37, ' ') + "Ann" + "        300 3/30/2026\r\n" +
                         std::string(38, ' ') + "Bo" + "        200 3/4/2026\r\n" + "\r\n" +
                         std::string(30, ' ') + "- This Month's Top Drillers -\r\n";
  for (int i = 1; i <= 10; ++i) {
    const std::string name = "Player " + std::to_string(i);
    expected += std::string(40 - name.size(), ' ') + name + "     " +
                std::to_string(130000 - 1000 * i) + " 4/7/2026\r\n";
  }
  EXPECT_EQ(BulletinText(t, "Oil Town BBS", "Derrikon", "Drillers"), expected);

  // Without a best score or a last month there are only the heading and the list.
  const ScoreTable one = TableOf({{"Solo", 42}}, DateOf(2026, 4, 7));
  // The blank line before this month's list remains when both sections above it are left out, so
  // two blank lines follow the heading. The 27 characters of this heading start after 26 spaces,
  // as the half column is rounded down.
  EXPECT_EQ(BulletinText(one, "B", "Derrikon", "Drillers"),
            std::string(26, ' ') + "B - Derrikon - Hall Of Fame\r\n\r\n\r\n" +
                std::string(30, ' ') + "- This Month's Top Drillers -\r\n" + std::string(36, ' ') +
                "Solo         42 4/7/2026\r\n");
}

// A slot takes 51 bytes: a length byte, 40 name characters, a four-byte amount, then month, day
// and year in two bytes each. The 24 slots make 1224 bytes. Slot 2 starts at offset 51, its name
// at 52, its amount at 92 and its date at 96.
TEST(HallOfFameFile, TheTableIsPackedLittleEndianSlotBySlot) {
  ScoreTable t = NewScoreTable(DateOf(2026, 4, 3));
  SetEntryName(t.Slot[2], std::string(45, 'n'));  // only 40 characters are kept
  t.Slot[2].Amount = -2;
  const std::string bytes = EncodeScoreTable(t);
  ASSERT_EQ(bytes.size(), 1224u);
  EXPECT_EQ(bytes.substr(51, 1), "\x28");
  EXPECT_EQ(bytes.substr(52, 40), std::string(40, 'n'));
  EXPECT_EQ(bytes.substr(92, 4), std::string("\xFE\xFF\xFF\xFF", 4));
  // Month 4, day 3 and year 0x07EA, which is 2026, each with the low byte first. The explicit
  // length is needed because the literal contains zero bytes.
  EXPECT_EQ(bytes.substr(96, 6), std::string("\x04\x00\x03\x00\xEA\x07", 6));
  ScoreTable back = DecodeScoreTable(bytes);
  // Encoding the decoded table again must give the same bytes, because the program rewrites the
  // whole file even when one slot changed.
  EXPECT_EQ(EncodeScoreTable(back), bytes);

  // A name shortened later leaves its old characters behind, as they lie.
  SetEntryName(back.Slot[2], "ab");
  const std::string shorter = EncodeScoreTable(back);
  EXPECT_EQ(shorter.substr(51, 4),
            "\x02"
            "abn");
  // A damaged length byte never reads past the forty characters.
  std::string damaged = bytes;
  // The length byte now says 255, while the name field has 40 characters. The name must be cut at
  // 40, or it would run on into the amount and the date.
  damaged[51] = '\xFF';
  EXPECT_EQ(EntryName(DecodeScoreTable(damaged).Slot[2]), std::string(40, 'n'));
}

// Gives each test a scratch directory and a frozen clock, and stands in for the rest of the door
// when a game ends. The tests change the global door state directly, so SetUp resets it first.
class HallOfFameFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorEnvironment();
    TheClock.FakeLocal = DateOf(2026, 4, 9);
    StartTimer();
    TheMultitasker.ProgramDir = dir / "";
    // The run's start date, 3 April, differs from the clock's 9 April on purpose. A slot dated on
    // the 3rd was created empty with the table, while one dated on the 9th was written at the end
    // of a game.
    TheMultitasker.StartDate = DateOf(2026, 4, 3);
    TheDoor.HallOfFamePath = dir / "DERHOF.TXT";
    TheDoor.BbsName = "Oil Town BBS";
  }

  // One end of a game as EndOfGame keeps the hall of fame, without the screens.
  HallOfFame EndOne(const ScoreRules& rules, const std::string& name) {
    HallOfFame hof;
    OpenHallOfFame(hof, "Drillers");
    // Qualifies fills hof.LimitSlot, which SaveScore then finds in hof, so the order matters. A
    // score that does not qualify never reaches SaveScore; a table written in that case was
    // written by OpenHallOfFame because the month had changed.
    if (Qualifies(hof.Table, rules, hof.LimitSlot)) SaveScore(hof, rules, name, "Drillers");
    return hof;
  }

  // Another node's run in this process: fresh door state, its own start, the
  // same directory; the clock at the end of its game.
  void BecomeNode(const LocalDateTime& start, const LocalDateTime& end) {
    ResetDoorEnvironment();
    TheClock.FakeLocal = start;
    StartTimer();
    TheMultitasker.ProgramDir = dir / "";
    TheDoor.HallOfFamePath = dir / "DERHOF.TXT";
    TheDoor.BbsName = "Oil Town BBS";
    // The clock moves to the end of the game only after StartTimer has run, so the node has a
    // start that may lie in the month before its end.
    TheClock.FakeLocal = end;
  }

  // Tells whether a file was replaced: a file put in place by renaming a temporary one over it has
  // a new inode, even if its contents are the same. An absent file gives 0, so absent before and
  // after counts as unchanged.
  ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  ScratchDir dir;
};

// With no data file, the table starts out empty and the first score is both the leader and the
// all-time best. The data file is compared byte for byte with one built by hand, so a change to
// the file format shows up here.
TEST_F(HallOfFameFiles, TheFirstPlacedScoreCreatesBothFiles) {
  const HallOfFame hof = EndOne(Rules(123456), "Alice");
  EXPECT_TRUE(hof.Placed);
  EXPECT_TRUE(hof.NewBest);
  EXPECT_EQ(hof.NewSlot, 1);

  // Built by hand: the new entry dated today, every other slot empty and dated
  // the start of the run, and the all-time best a copy of slot 1.
  const std::string alice = std::string(
                                "\x05"
                                "Alice") +
                            std::string(35, '\0') +
                            std::string(
                                "\x40\xE2\x01\x00"
                                "\x04\x00"
                                "\x09\x00"
                                "\xEA\x07",
                                10);
  // The 41 zero bytes are the length byte and the whole name field. The literal after them starts
  // with a zero byte, so without the length of 10 the string would be built as empty.
  const std::string empty = std::string(41, '\0') + std::string(
                                                        "\0\0\0\0"
                                                        "\x04\x00"
                                                        "\x03\x00"
                                                        "\xEA\x07",
                                                        10);
  std::string expected = alice;
  // Slots 2 to 23 are empty; with Alice in slot 1 and again in slot 24 that makes 24 slots of 51
  // bytes, 1224 in all.
  for (int i = 2; i <= 23; ++i) expected += empty;
  expected += alice;
  ASSERT_EQ(expected.size(), 1224u);
  EXPECT_EQ(ReadFileBytes(dir / "DERRBBS.DAT"), expected);
  EXPECT_EQ(ReadFileBytes(dir / "DERHOF.TXT"),
            BulletinText(hof.Table, "Oil Town BBS", "Derrikon", "Drillers"));
  // The lock file stays behind after a save; it belongs to the door's own files and is not a
  // leftover.
  EXPECT_TRUE(PathExists(dir / "DERRBBS.LCK"));
}

// The bulletin shows only the first ten places, the all-time best and last month. A score in slot
// 11 or lower therefore rewrites the table alone, unless it is a new best or the month has
// changed.
TEST_F(HallOfFameFiles, EachCaseRewritesOnlyTheFilesItChanges) {
  struct Case {
    std::string what;
    bool dataFile;        // a table of 15 scores exists
    LocalDateTime slot1;  // its date; today is 4/9/2026
    ScoreRules rules;
    bool tableWritten, bulletinWritten;
    bool rolled;
  };
  const LocalDateTime april = DateOf(2026, 4, 1);
  // Slot n holds 2050 - 100 * n, so slot 12 is 850 and slot 10 is 1050. The scores 851 and 1051
  // beat those by one and land exactly there, on either side of the bulletin's limit of ten. A
  // score of 5 goes below all fifteen, to slot 16.
  const std::vector<Case> cases = {
      {"no data file, not eligible", false, april, Rules(500, true, false), false, false, false},
      {"not eligible", true, april, Rules(5000, true, false), false, false, false},
      {"placed at slot 16", true, april, Rules(5), true, false, false},
      {"placed at slot 12", true, april, Rules(1950 - 1100 + 1), true, false, false},
      {"placed at slot 10", true, april, Rules(1950 - 900 + 1), true, true, false},
      {"new all-time best", true, april, Rules(99999), true, true, false},
      {"month change, nothing placed", true, DateOf(2026, 3, 1), Rules(5, true, false), true, true,
       true},
      {"month change and placed at slot 2", true, DateOf(2026, 3, 1), Rules(10), true, true, true},
      {"untouched for a year, nothing placed", true, DateOf(2025, 4, 1), Rules(5, true, false),
       true, true, true},
      {"slot 1 dated next month, nothing placed", true, DateOf(2026, 5, 1), Rules(5, true, false),
       false, false, false},
      {"slot 1 dated two years ahead, nothing placed", true, DateOf(2028, 4, 1),
       Rules(5, true, false), true, true, true},
  };
  for (const Case& c : cases) {
    ScratchDir here;
    TheMultitasker.ProgramDir = here / "";
    TheDoor.HallOfFamePath = here / "DERHOF.TXT";
    // An old bulletin exists in every case, also without a data file, so there is always an inode
    // to compare with afterwards.
    WriteFileBytes(here / "DERHOF.TXT", "old bulletin\r\n");
    if (c.dataFile) {
      std::vector<Entry> list;
      for (int i = 1; i <= 15; ++i) list.push_back({"P" + std::to_string(i), 2050 - 100 * i});
      ScoreTable t = TableOf(list, c.slot1);
      // The best must be filled in. With an empty best slot any placed score would become the
      // all-time best, and the bulletin would be rewritten even for slot 12 or 16.
      t.Slot[AllTimeBestSlot] = t.Slot[1];
      WriteFileBytes(here / "DERRBBS.DAT", EncodeScoreTable(t));
    }
    const ino_t table = InodeOf(here / "DERRBBS.DAT");
    const ino_t bulletin = InodeOf(here / "DERHOF.TXT");
    // Held open, the old files keep their inodes: a file written twice (at a
    // month change and again with the score) could otherwise get its first
    // inode back and look untouched.
    const int oldTable = open((here / "DERRBBS.DAT").c_str(), O_RDONLY | O_CLOEXEC);
    const int oldBulletin = open((here / "DERHOF.TXT").c_str(), O_RDONLY | O_CLOEXEC);
    const HallOfFame hof = EndOne(c.rules, "New");
    EXPECT_EQ(hof.TableWritten, c.tableWritten) << c.what;
    EXPECT_EQ(hof.BulletinWritten, c.bulletinWritten) << c.what;
    // Checks the flags against the disk: the file must have a new inode exactly when the result
    // says it was written.
    EXPECT_EQ(InodeOf(here / "DERRBBS.DAT") != table, c.tableWritten) << c.what;
    EXPECT_EQ(InodeOf(here / "DERHOF.TXT") != bulletin, c.bulletinWritten) << c.what;
    if (!c.dataFile) {
      EXPECT_FALSE(PathExists(here / "DERRBBS.DAT")) << c.what;
    }
    EXPECT_EQ(hof.MonthChanged, c.rolled) << c.what;
    if (c.rolled) {
      const ScoreTable after = DecodeScoreTable(ReadFileBytes(here / "DERRBBS.DAT"));
      EXPECT_EQ(EntryName(after.Slot[21]), "P1") << c.what;
      // Slot 20 is dated the 9th, today's date, and not the 3rd, when the run began.
      EXPECT_EQ(after.Slot[20].Day, 9) << c.what;  // emptied today
      const std::string text = ReadFileBytes(here / "DERHOF.TXT");
      EXPECT_NE(text.find("- Last Month's Top Three -"), text.npos) << c.what;
    }
    // In the case without a data file, open has returned -1 and there is nothing to close.
    if (oldTable >= 0) close(oldTable);
    if (oldBulletin >= 0) close(oldBulletin);
  }
}

LocalDateTime At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute) {
  LocalDateTime d = DateOf(year, month, day);
  d.Hour = hour;
  d.Minute = minute;
  return d;
}

TEST_F(HallOfFameFiles, AMonthChangesOnceWhicheverNodeEndsFirstAfterMidnight) {
  // Node X's call began on the last evening of March, node Y's after
  // midnight; both games end on 1 April, in either order.
  const LocalDateTime xStart = At(2026, 3, 31, 23, 40), yStart = At(2026, 4, 1, 0, 5);
  const LocalDateTime first = At(2026, 4, 1, 0, 10), second = At(2026, 4, 1, 0, 20);
  struct Case {
    std::string what;
    bool xFirst;
    bool xPlaces, yPlaces;  // X scores 300, Y 500; not eligible otherwise
    std::vector<Entry> list;
  };
  const std::vector<Case> cases = {
      {"Y then X", false, true, true, {{"Y", 500}, {"X", 300}}},
      {"X then Y", true, true, true, {{"Y", 500}, {"X", 300}}},
      {"Y, then X places nothing", false, false, true, {{"Y", 500}}},
      {"X places nothing, then Y", true, false, true, {{"Y", 500}}},
  };
  for (const Case& c : cases) {
    for (const char* name : {"DERRBBS.DAT", "DERHOF.TXT"}) unlink((dir / name).c_str());
    // March has four scores but only three move to last month, so D must disappear. Feb, already
    // in last month's first slot, must be overwritten by A, and the best of 99999 is far above
    // both new scores, so it must survive.
    ScoreTable march =
        TableOf({{"A", 900}, {"B", 800}, {"C", 700}, {"D", 600}}, DateOf(2026, 3, 20));
    SetEntryName(march.Slot[AllTimeBestSlot], "Old");
    march.Slot[AllTimeBestSlot].Amount = 99999;
    SetEntryName(march.Slot[LastMonthSlot], "Feb");
    march.Slot[LastMonthSlot].Amount = 50;
    WriteFileBytes(dir / "DERRBBS.DAT", EncodeScoreTable(march));

    // Each run takes on its node's identity first and then ends one game. A node that places
    // nothing still opens the table, and opening is what rolls it.
    const auto runX = [&](const LocalDateTime& end) {
      BecomeNode(xStart, end);
      return EndOne(Rules(300, true, c.xPlaces), "X");
    };
    const auto runY = [&](const LocalDateTime& end) {
      BecomeNode(yStart, end);
      return EndOne(Rules(500, true, c.yPlaces), "Y");
    };
    const HallOfFame one = c.xFirst ? runX(first) : runY(first);
    const HallOfFame two = c.xFirst ? runY(second) : runX(second);

    // The first node to end rolls the table; the second finds it rolled.
    EXPECT_TRUE(one.MonthChanged) << c.what;
    // A second roll would move April's new list into last month's slots and lose March's top
    // three, which the loop below compares with the original table.
    EXPECT_FALSE(two.MonthChanged) << c.what;
    // When the second node ends, the month is already done, so it writes the table only if it
    // places a score itself.
    EXPECT_EQ(two.TableWritten, c.xFirst ? c.yPlaces : c.xPlaces) << c.what;
    const ScoreTable t = DecodeScoreTable(ReadFileBytes(dir / "DERRBBS.DAT"));
    EXPECT_EQ(ListOf(t), c.list) << c.what;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(EntryName(t.Slot[LastMonthSlot + i]), EntryName(march.Slot[1 + i])) << c.what;
      EXPECT_EQ(t.Slot[LastMonthSlot + i].Amount, march.Slot[1 + i].Amount) << c.what;
      EXPECT_EQ(t.Slot[LastMonthSlot + i].Month, 3) << c.what;
    }
    EXPECT_EQ(t.Slot[AllTimeBestSlot].Amount, 99999) << c.what;
    // Placed and emptied slots alike are dated the day of the roll, not the
    // day a node's call began.
    for (int i = 1; i <= ThisMonthSlots; ++i) {
      EXPECT_EQ(std::vector<int>({t.Slot[i].Year, t.Slot[i].Month, t.Slot[i].Day}),
                std::vector<int>({2026, 4, 1}))
          << c.what << ", slot " << i;
    }
    EXPECT_EQ(ReadFileBytes(dir / "DERHOF.TXT"),
              BulletinText(t, "Oil Town BBS", "Derrikon", "Drillers"))
        << c.what;
  }
}

// A table whose slot 1 carries a date no score can have (a damaged file, a
// clock that ran far ahead for a while) starts a new month at the next game:
// the new score stands alone in this month's list and the bulletin says so.
// Slot 1 dated next month is a node's clock a little ahead at the month's turn:
// the score joins that list.
TEST_F(HallOfFameFiles, ATableDatedAsNoScoreCanBeHealsAtTheNextQualifyingGame) {
  // Bytes no end of a game wrote, with a score in slot 1 dated month 42393 of
  // year 65306; the amounts below it are whatever the bytes make of them.
  std::string garbage(ScoreTableSize, '\0');
  // The seed is fixed, and the standard defines the sequence of mt19937, so the garbage is the
  // same on each run.
  std::mt19937 bytes(18);
  for (char& b : garbage) b = static_cast<char>(bytes());
  // Offset 41 is slot 1's amount, after the length byte and 40 name characters. The bytes read as
  // amount 10000, month 42393, day 7 and year 65306. The amount has to be positive, because a
  // table whose slot 1 holds no score does not roll.
  garbage.replace(41, 10, std::string("\x10\x27\x00\x00\x99\xA5\x07\x00\x1A\xFF", 10));
  std::vector<Entry> list;
  for (int i = 1; i <= 15; ++i) list.push_back({"P" + std::to_string(i), 2050 - 100 * i});
  const auto datedAt = [&](const LocalDateTime& date) {
    ScoreTable t = TableOf(list, date);
    // As the best is 1950, a score of 700 is no new best. In the case that does not roll, this is
    // what leaves the old bulletin in place.
    t.Slot[AllTimeBestSlot] = t.Slot[1];
    return EncodeScoreTable(t);
  };
  const std::vector<Entry> alone = {{"New", 700}};
  struct Case {
    std::string what;
    std::string table;
    std::vector<Entry> after;
    bool rolled;
  };
  // In the last case the list stays. Slot 13 holds 750 and slot 14 holds 650, so 700 goes in at
  // 14, too low for the bulletin. In the other cases the list is emptied first and 700 stands
  // alone.
  const std::vector<Case> cases = {
      {"garbage", garbage, alone, true},
      {"two years ahead", datedAt(DateOf(2028, 4, 1)), alone, true},
      {"day 0", datedAt(DateOf(2026, 4, 0)), alone, true},
      {"next month", datedAt(DateOf(2026, 5, 1)), With(list, 14, {"New", 700}), false},
  };
  for (const Case& c : cases) {
    ScratchDir here;
    TheMultitasker.ProgramDir = here / "";
    TheDoor.HallOfFamePath = here / "DERHOF.TXT";
    WriteFileBytes(here / "DERRBBS.DAT", c.table);
    WriteFileBytes(here / "DERHOF.TXT", "old bulletin\r\n");
    const HallOfFame hof = EndOne(Rules(700), "New");
    EXPECT_EQ(hof.MonthChanged, c.rolled) << c.what;
    EXPECT_TRUE(hof.Placed) << c.what;
    const ScoreTable t = DecodeScoreTable(ReadFileBytes(here / "DERRBBS.DAT"));
    EXPECT_EQ(ListOf(t), c.after) << c.what;
    // The new entry is dated 9 April in every case, even when it joins a list whose slot 1 says
    // May.
    EXPECT_EQ(std::vector<int>(
                  {t.Slot[hof.NewSlot].Year, t.Slot[hof.NewSlot].Month, t.Slot[hof.NewSlot].Day}),
              std::vector<int>({2026, 4, 9}))
        << c.what;
    const std::string bulletin = ReadFileBytes(here / "DERHOF.TXT");
    if (c.rolled) {
      EXPECT_EQ(bulletin, BulletinText(t, "Oil Town BBS", "Derrikon", "Drillers")) << c.what;
      const std::string heading = "- This Month's Top Drillers -\r\n";
      const std::size_t top = bulletin.find(heading);
      ASSERT_NE(top, bulletin.npos) << c.what;
      // The comparison runs from the heading to the end of the bulletin, so it also proves that no
      // older score is listed after New.
      EXPECT_EQ(bulletin.substr(top + heading.size()),
                std::string(37, ' ') + "New        700 4/9/2026\r\n")
          << c.what;
    } else {
      EXPECT_EQ(bulletin, "old bulletin\r\n") << c.what;
    }
  }
}

TEST_F(HallOfFameFiles, ADamagedDataFileStopsTheProgramAndIsLeftAsItIs) {
  const std::string damaged(1000, 'd');
  // 1000 bytes are too few for a table of 1224. The file name is in lower case, so this also shows
  // that the data file is found whatever the case of its name, and that the message gives the name
  // as it is on disk.
  WriteFileBytes(dir / "derrbbs.dat", damaged);
  testing::internal::CaptureStderr();
  EXPECT_EQ(EndCode([this] { EndOne(Rules(5000), "New"); }), 1)
      << "a damaged hall of fame was used";
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find(dir / "derrbbs.dat"), message.npos) << message;
  EXPECT_NE(message.find("damaged"), message.npos) << message;
  EXPECT_EQ(ReadFileBytes(dir / "derrbbs.dat"), damaged);
  EXPECT_FALSE(PathExists(dir / "DERHOF.TXT"));
}

TEST_F(HallOfFameFiles, ADataFileThatStaysLockedStopsTheProgramAfterTheRetries) {
  const std::string table = EncodeScoreTable(TableOf({{"A", 10}}, DateOf(2026, 4, 1)));
  WriteFileBytes(dir / "DERRBBS.DAT", table);
  // The lock is held until the object goes out of scope at the end of the test, so no retry can
  // succeed.
  LockHolder other(dir / "DERRBBS.DAT", F_WRLCK);
  testing::internal::CaptureStderr();
  EXPECT_EQ(EndCode([this] { EndOne(Rules(5000), "New"); }), 1)
      << "the hall of fame was used without being read";
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("cannot open the hall of fame " + dir / "DERRBBS.DAT" + ": access denied"),
            message.npos)
      << message;
  // The number of tries is bounded: exactly ten calls are counted before the program gives up. The
  // table must come through unchanged.
  EXPECT_EQ(TheMultitasker.MultitaskerCalls, 10u);
  EXPECT_EQ(ReadFileBytes(dir / "DERRBBS.DAT"), table);
}

TEST_F(HallOfFameFiles, ALongerDataFileIsReadForItsFirstTable) {
  ScoreTable t = TableOf({{"A", 10}}, DateOf(2026, 4, 1));
  // Eight bytes follow the table. Reading ignores them, and as the whole file is replaced on
  // saving, they are gone afterwards and the size is 1224 again.
  WriteFileBytes(dir / "DERRBBS.DAT", EncodeScoreTable(t) + "trailing");
  const HallOfFame hof = EndOne(Rules(20), "B");
  EXPECT_EQ(hof.NewSlot, 1);
  EXPECT_EQ(ReadFileBytes(dir / "DERRBBS.DAT").size(), 1224u);
}

// The name is trimmed, cut to 255 characters, and replaced by a default when the variable is blank
// or not set. LoadBbsName has to run after each change of the environment for the new value to
// reach TheDoor.
TEST(HallOfFameBbsName, ComesFromTheEnvironment) {
  ResetDoorEnvironment();
  setenv("BKIBBS", "  The Oil Patch  ", 1);
  LoadBbsName();
  EXPECT_EQ(TheDoor.BbsName, "The Oil Patch");
  setenv("BKIBBS", std::string(300, 'x').c_str(), 1);
  LoadBbsName();
  EXPECT_EQ(TheDoor.BbsName.size(), 255u);
  setenv("BKIBBS", " ", 1);
  LoadBbsName();
  EXPECT_EQ(TheDoor.BbsName, "the BBS");
  unsetenv("BKIBBS");
  LoadBbsName();
  EXPECT_EQ(TheDoor.BbsName, "the BBS");
}

// What a node does in the tests below: place its scores one game end after
// another, with the real clock so that waiting for the lock really waits.
[[noreturn]] void NodeMain(const std::string& dir, int node, const std::vector<int32_t>& scores,
                           int reportFd = -1) {
  // The exit codes tell the parent what went wrong: 3 means that the program ended itself with an
  // error, 4 that the report could not be written, and 5 that an exception escaped.
  int code = 0;
  try {
    // The child is a fork of the test program, so it must leave through _exit. A normal exit would
    // run the exit handlers and flush the output buffers copied from the parent.
    SetExitTerminator([](int c) { _exit(c == 0 ? 0 : 3); });
    for (std::size_t i = 0; i < scores.size(); ++i) {
      HallOfFame hof;
      OpenHallOfFame(hof, "Drillers");
      const ScoreRules rules = Rules(scores[i]);
      if (Qualifies(hof.Table, rules, hof.LimitSlot))
        SaveScore(hof, rules, "N" + std::to_string(node) + "-" + std::to_string(scores[i]),
                  "Drillers");
      // The count goes out only once the save has returned. The parent can thus rely on at least
      // that many scores being on disk; one more may have been saved without its report.
      if (reportFd >= 0) {
        const int32_t done = static_cast<int32_t>(i + 1);
        if (write(reportFd, &done, sizeof done) != sizeof done) _exit(4);
      }
    }
  } catch (...) {
    code = 5;
  }
  (void)dir;
  _exit(code);
}

TEST_F(HallOfFameFiles, NodesPlacingAtTheSameTimeLoseNoScore) {
  constexpr int Nodes = 16;
  constexpr int PerNode = 25;
  std::vector<int32_t> all;
  std::vector<pid_t> pids;
  for (int node = 0; node < Nodes; ++node) {
    std::vector<int32_t> scores;
    // Gives 400 different scores, 1000 to 1399, dealt out so that consecutive scores belong to
    // consecutive nodes. The best twenty, 1380 to 1399, therefore include some from each of the 16
    // nodes, and one node's lost update would show.
    for (int i = 0; i < PerNode; ++i) scores.push_back(1000 + i * Nodes + node);
    all.insert(all.end(), scores.begin(), scores.end());
    const pid_t pid = fork();
    if (pid == 0) {
      // The fixture's clock is frozen. The child switches to the real one and restarts its timer
      // before it competes for the lock.
      UseRealClock();
      StartTimer();
      TheMultitasker.ProgramDir = dir / "";
      NodeMain(dir.Path, node, scores);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  const std::string bytes = ReadFileBytes(dir / "DERRBBS.DAT");
  ASSERT_EQ(bytes.size(), 1224u);
  const ScoreTable t = DecodeScoreTable(bytes);
  // Sorting through reverse iterators puts the highest score first.
  std::sort(all.rbegin(), all.rend());
  std::vector<Entry> best;
  // The node is recovered from the score: 1399 - 1000 = 399, and 399 % 16 = 15, so the entry is
  // named N15-1399.
  for (int i = 0; i < 20; ++i)
    best.push_back(
        {"N" + std::to_string((all[i] - 1000) % Nodes) + "-" + std::to_string(all[i]), all[i]});
  EXPECT_EQ(ListOf(t), best);
  EXPECT_EQ(t.Slot[AllTimeBestSlot].Amount, all[0]);
  EXPECT_EQ(ReadFileBytes(dir / "DERHOF.TXT"),
            BulletinText(t, "Oil Town BBS", "Derrikon", "Drillers"));
  // Each node cleared leftovers under the lock, never a temporary file that
  // another node was still writing: every node ended well, and none is left.
  EXPECT_EQ(DirectoryEntries(dir.Path),
            (std::vector<std::string>{"DERHOF.HTM", "DERHOF.TXT", "DERRBBS.DAT", "DERRBBS.LCK"}));
}

TEST_F(HallOfFameFiles, ANodeKilledWhileWritingLeavesTheOldTableOrTheNew) {
  std::mt19937 gen(20260409);
  constexpr int Rounds = 25;
  constexpr int Scores = 60;
  std::vector<int32_t> scores;
  // Each score beats all those before it, so each one becomes slot 1 and the all-time best. Every
  // save then replaces both the table and the bulletin, which gives a kill the most writes to hit.
  for (int i = 1; i <= Scores; ++i) scores.push_back(i * 10);
  // The table after the first k scores, as a node that is never stopped leaves it.
  std::vector<std::string> tables(1), bulletins(1);
  {
    // Builds the expected files in memory by the same steps as a save: qualify, place, copy a new
    // best. Index k is the state after k scores, with an empty string at index 0. The children
    // keep the fixture's frozen clock, so their dates agree byte for byte.
    ScoreTable t = NewScoreTable(TheMultitasker.StartDate);
    for (int k = 1; k <= Scores; ++k) {
      const ScoreRules rules = Rules(scores[k - 1]);
      int limitSlot = 0;
      ASSERT_TRUE(Qualifies(t, rules, limitSlot));
      const int slot =
          PlaceScore(t, rules, "N0-" + std::to_string(scores[k - 1]), limitSlot, ClockLocalNow());
      if (IsNewAllTimeBest(t, rules, slot)) t.Slot[AllTimeBestSlot] = t.Slot[slot];
      tables.push_back(EncodeScoreTable(t));
      bulletins.push_back(BulletinText(t, "Oil Town BBS", "Derrikon", "Drillers"));
    }
  }
  for (int round = 0; round < Rounds; ++round) {
    unlink((dir / "DERRBBS.DAT").c_str());
    unlink((dir / "DERHOF.TXT").c_str());
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(report[0]);
      NodeMain(dir.Path, 0, scores, report[1]);
    }
    // The parent has to close its copy of the write end. While one is open, read would not report
    // the end of the data after the child's death, and the loops below would block.
    close(report[1]);
    // Waits for one to six reports and then yields a random number of times, so that the kills
    // fall at different points of a save.
    const int32_t waitFor = std::uniform_int_distribution<int32_t>(1, 6)(gen);
    int32_t done = 0;
    while (done < waitFor && read(report[0], &done, sizeof done) == sizeof done) {
    }
    for (int i = std::uniform_int_distribution<int>(0, 20000)(gen); i > 0; --i) sched_yield();
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Reports sent before the kill may still be in the pipe. They are read to the end here, so
    // that done is the last count the child reported.
    int32_t more = 0;
    while (read(report[0], &more, sizeof more) == sizeof more) done = more;
    close(report[0]);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);  // finished before the kill
    }

    // Scores placed: `done` reported, perhaps one more not yet reported.
    const std::string table = ReadFileBytes(dir / "DERRBBS.DAT");
    const std::string bulletin = ReadFileBytes(dir / "DERHOF.TXT");
    // With done at 3, the child may have been working on the fourth score. Accepted are both files
    // after 3, the table after 4 with the bulletin after 3, and both after 4. The cap covers a
    // child that got through all 60.
    const int next = std::min(done + 1, Scores);
    // The table is replaced first, then the bulletin.
    const bool before = table == tables[done] && bulletin == bulletins[done];
    const bool between = table == tables[next] && bulletin == bulletins[done];
    const bool after = table == tables[next] && bulletin == bulletins[next];
    EXPECT_TRUE(before || between || after)
        << "round " << round << ": " << table.size() << " bytes after " << done << " scores"
        << "round " << round;
  }

  // Whatever the kills left behind, the next game that writes the table
  // leaves only the door's own files.
  EndOne(Rules(99999), "Next");
  EXPECT_EQ(DirectoryEntries(dir.Path),
            (std::vector<std::string>{"DERHOF.HTM", "DERHOF.TXT", "DERRBBS.DAT", "DERRBBS.LCK"}));
}

// Instead of killing at random, the child is stopped at moment 0, 1, 2 and so on, and killed
// there. The loop ends with the first moment that lies beyond the last step, when the child
// finishes by itself.
TEST_F(HallOfFameFiles, ANodeKilledAtAnyStepOfTheWritesLeavesNothingAfterTheNextGame) {
  // With the bulletin beside the table, and with it in a directory of its own
  // (/Y): its temporary files are beside it.
  for (const bool bulletinApart : {false, true}) {
    const std::string what = bulletinApart ? "bulletin apart" : "bulletin beside the table";
    const std::string bulletinDir = bulletinApart ? dir / "bulletins/" : dir / "";
    const std::vector<std::string> doorFiles =
        bulletinApart
            ? std::vector<std::string>{"DERRBBS.DAT", "DERRBBS.LCK", "bulletins"}
            : std::vector<std::string>{"DERHOF.HTM", "DERHOF.TXT", "DERRBBS.DAT", "DERRBBS.LCK"};
    const ScoreTable old = TableOf({{"A", 900}, {"B", 800}}, DateOf(2026, 4, 2));
    const std::string oldTable = EncodeScoreTable(old);
    const std::string oldBulletin = BulletinText(old, "Oil Town BBS", "Derrikon", "Drillers");
    bool tableTempSeen = false, bulletinTempSeen = false, pageTempSeen = false;
    bool finished = false;
    for (int moment = 0; !finished; ++moment) {
      // Guards against a child that is stopped again and again, which would otherwise keep the
      // loop running forever.
      ASSERT_LT(moment, 200) << what << ": the writes never ended";
      // Every moment starts from the same two old files. This removes the scratch directory itself
      // along with any leftovers, and create_directories makes it again, with the bulletin's own
      // directory where there is one.
      std::filesystem::remove_all(dir.Path);
      std::filesystem::create_directories(bulletinDir);
      WriteFileBytes(dir / "DERRBBS.DAT", oldTable);
      WriteFileBytes(bulletinDir + "DERHOF.TXT", oldBulletin);
      TheDoor.HallOfFamePath = bulletinDir + "DERHOF.TXT";

      // A new leader: the table and the bulletin are both replaced.
      const pid_t pid = fork();
      if (pid == 0) {
        SetExitTerminator([](int) { _exit(3); });
        StopAtMoment(moment);
        EndOne(Rules(5000), "Killed");
        _exit(0);
      }
      int status = 0;
      // WUNTRACED makes waitpid return for a stopped child as well as for one that has ended.
      // Without it the parent would wait forever for a child that is only stopped.
      ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
      if (WIFSTOPPED(status)) {
        kill(pid, SIGKILL);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
      } else {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": " << status;
        finished = true;
      }

      // The old files or the new ones, the table first.
      const ScoreTable killed = DecodeScoreTable(ReadFileBytes(dir / "DERRBBS.DAT"));
      const bool tableNew = ReadFileBytes(dir / "DERRBBS.DAT") != oldTable;
      const bool bulletinNew = ReadFileBytes(bulletinDir + "DERHOF.TXT") != oldBulletin;
      if (tableNew) {
        EXPECT_EQ(ListOf(killed), (std::vector<Entry>{{"Killed", 5000}, {"A", 900}, {"B", 800}}))
            << what << ", moment " << moment;
      }
      // A new bulletin with the old table is the one combination that must not occur, because the
      // table is replaced first.
      EXPECT_TRUE(tableNew || !bulletinNew) << what << ", moment " << moment;
      if (bulletinNew) {
        EXPECT_EQ(ReadFileBytes(bulletinDir + "DERHOF.TXT"),
                  BulletinText(killed, "Oil Town BBS", "Derrikon", "Drillers"))
            << what << ", moment " << moment;
      }
      const std::vector<std::string> left = DirectoryEntries(dir.Path);
      // A temporary file's name contains the number of the process that wrote it, so the killed
      // child's file can be recognised. One moment need not show it; the flags collect the
      // sightings over all moments and are checked after the loop.
      tableTempSeen |= std::count(left.begin(), left.end(),
                                  TempNameFor("DERRBBS.DAT", static_cast<long>(pid))) == 1;
      const std::vector<std::string> leftApart = DirectoryEntries(bulletinDir);
      bulletinTempSeen |= std::count(leftApart.begin(), leftApart.end(),
                                     TempNameFor("DERHOF.TXT", static_cast<long>(pid))) == 1;
      pageTempSeen |= std::count(leftApart.begin(), leftApart.end(),
                                 TempNameFor("DERHOF.HTM", static_cast<long>(pid))) == 1;

      // The next game on this BBS places a score.
      const HallOfFame next = EndOne(Rules(100), "Next");
      EXPECT_TRUE(next.Placed) << what << ", moment " << moment;
      EXPECT_EQ(DirectoryEntries(dir.Path), doorFiles) << what << ", moment " << moment;
      if (bulletinApart) {
        EXPECT_EQ(DirectoryEntries(bulletinDir),
                  (std::vector<std::string>{"DERHOF.HTM", "DERHOF.TXT"}))
            << what << ", moment " << moment;
      }
      const ScoreTable t = DecodeScoreTable(ReadFileBytes(dir / "DERRBBS.DAT"));
      EXPECT_EQ(ListOf(t).back(), (Entry{"Next", 100})) << what << ", moment " << moment;
    }
    // The kills did leave temporary files for the next game to find.
    EXPECT_TRUE(tableTempSeen) << what;
    EXPECT_TRUE(bulletinTempSeen) << what;
    EXPECT_TRUE(pageTempSeen) << what;
  }
}

TEST_F(HallOfFameFiles, OnlyTheTemporaryFilesOfTheTableAndTheBulletinAreRemoved) {
  // Each name differs in one way from the temporary files the door makes, so a pattern that is too
  // loose would delete one of them. In a shared directory these could be somebody else's files.
  const std::vector<std::string> others = {
      ".DERRBBS.DAT.x1.tmp",   // not a process number
      "DERRBBS.DAT.77.tmp",    // not hidden
      ".DERRIKON.CFG.77.tmp",  // another file's
      ".derrbbs.dat.77.tmp",   // names are compared as they stand
      "notes.tmp",
      ".DERHOF.TXT.77.tmp~",
  };
  for (const std::string& name : others) WriteFileBytes(dir / name, "keep");
  WriteFileBytes(dir / ".DERRBBS.DAT.77.tmp", "left");
  WriteFileBytes(dir / ".DERHOF.TXT.4711.tmp", "left");
  WriteFileBytes(dir / ".DERHOF.HTM.4712.tmp", "left");
  // Nothing placed and no month change: the lock is not taken, nothing removed.
  EndOne(Rules(0), "Nobody");
  EXPECT_TRUE(PathExists(dir / ".DERRBBS.DAT.77.tmp"));
  EXPECT_TRUE(PathExists(dir / ".DERHOF.TXT.4711.tmp"));
  EXPECT_TRUE(PathExists(dir / ".DERHOF.HTM.4712.tmp"));

  // This score is placed in an empty table, so the table, the bulletin and its page are written,
  // and the three leftovers are removed on the way.
  EndOne(Rules(10), "Somebody");
  std::vector<std::string> expected = others;
  expected.insert(expected.end(), {"DERHOF.HTM", "DERHOF.TXT", "DERRBBS.DAT", "DERRBBS.LCK"});
  // DirectoryEntries is compared as a sorted list, so the expected names have to be sorted after
  // the two groups are joined.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(DirectoryEntries(dir.Path), expected);
}

}  // namespace
