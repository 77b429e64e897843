// The hall of fame in program directories of every length Linux takes: the
// table, its lock and the bulletin keep their whole names beside the program,
// and nothing is created anywhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "door/mtask/multitasker.h"
#include "door/shell/hall_of_fame.h"
#include "door/state/door_state.h"
#include "platform/host/clock.h"
#include "tests/support/door_env.h"
#include "tests/support/scratch_dir.h"

namespace {

ScoreRules Rules(int32_t score, const std::string& caller) {
  ScoreRules rules;
  rules.Score = score;
  rules.Eligible = true;
  rules.HigherIsBetter = true;
  rules.NameKnown = true;
  rules.CallerName = caller;
  return rules;
}

void EndOne(int32_t score, const std::string& caller) {
  HallOfFame hof;
  OpenHallOfFame(hof, "Drillers");
  const ScoreRules rules = Rules(score, caller);
  ASSERT_TRUE(Qualifies(hof.Table, rules, hof.LimitSlot));
  SaveScore(hof, rules, caller, "Drillers");
  EXPECT_TRUE(hof.Placed);
}

TEST(HallOfFameInALongDirectory, ScoresArePlacedBesideTheProgram) {
  ScratchDir dir;
  for (const std::size_t length : {60u, 68u, 70u, 72u, 79u, 80u, 85u, 90u, 150u, 300u}) {
    SCOPED_TRACE(length);
    ResetDoorEnvironment();
    TheClock.FakeLocal = DateOf(2026, 4, 9);
    StartTimer();
    const std::string top = dir / std::to_string(length);
    const std::string where = MakeDirectoryOfLength(top, length);
    TheMultitasker.ProgramDir = where + "/";
    TheMultitasker.StartDate = DateOf(2026, 4, 3);
    TheDoor.BbsName = "Oil Town BBS";

    EXPECT_EQ(DataFilePath(), where + "/DERRBBS.DAT");
    EXPECT_EQ(LockFilePath(), where + "/DERRBBS.LCK");
    EXPECT_EQ(BulletinPath(), where + "/DERHOF.TXT");

    EndOne(5000, "Alice");
    EndOne(7000, "Bob");  // a second end re-reads the table under the lock
    const ScoreTable table = DecodeScoreTable(ReadFileBytes(where + "/DERRBBS.DAT"));
    EXPECT_EQ(EntryName(table.Slot[1]), "Bob");
    EXPECT_EQ(EntryName(table.Slot[2]), "Alice");
    EXPECT_NE(ReadFileBytes(where + "/DERHOF.TXT").find("Bob"), std::string::npos);
    EXPECT_EQ(DirectoryEntries(where),
              (std::vector<std::string>{"DERHOF.HTM", "DERHOF.TXT", "DERRBBS.DAT", "DERRBBS.LCK"}));
    // Nothing beside the directories on the way there.
    for (std::string up = where; up.size() > top.size();) {
      up.erase(up.rfind('/'));
      EXPECT_EQ(DirectoryEntries(up).size(), 1u) << up;
    }
  }
}

}  // namespace
