// The hall-of-fame data file as another node may have left it, damaged or
// hostile, read by the end of a game. The input is eight bytes of the game's
// end, then the data file:
//   0-3  the score, signed 32-bit little-endian
//   4    bit 0 the score is eligible, bit 1 higher is better, bit 2 the
//        caller's name came from the BBS, bit 3 play again allowed, bit 4
//        the score is money, bit 5 there is no data file at all
//   5    today's month in 2026, 1-12 (modulo 12)
//   6    the per-caller limit of this month's list, 1-20 (modulo 20)
//   7    unused
//
// Every 1,224-byte table reads and writes back to the same bytes. The end of
// the game comes back to the door, or, for a file shorter than a table, stops
// with a run-time error and leaves the file as it was. A file not rewritten
// stays as it was; one rewritten holds a whole table with the caller's score
// where the end of the game said it put it; and this month's list, in order
// before, is in order after.
#include <cstring>
#include <filesystem>
#include <string>

#include "door/mtask/multitasker.h"
#include "door/shell/end_of_game.h"
#include "door/shell/hall_of_fame.h"
#include "door/state/door_state.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/line/fossil.h"
#include "tests/support/door_env.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr std::size_t GameEndBytes = 8;

// This month's list in the order the rules keep it. An amount of 0 marks an
// empty slot in the file, which the lower-is-better order puts last.
bool InOrder(const ScoreTable& table, bool higherIsBetter) {
  for (int i = 1; i < ThisMonthSlots; ++i) {
    const int32_t a = table.Slot[i].Amount, b = table.Slot[i + 1].Amount;
    if (higherIsBetter ? a < b : (a == 0 ? b != 0 : b != 0 && a > b)) return false;
  }
  return true;
}

void CheckRoundTrip(std::string_view file) {
  std::string bytes(file.substr(0, ScoreTableSize));
  bytes.resize(ScoreTableSize, '\0');
  FuzzCheck(EncodeScoreTable(DecodeScoreTable(bytes)) == bytes,
            "a table read and written gives the same 1,224 bytes");
}

}  // namespace

int FuzzHallOfFame(const uint8_t* data, std::size_t size) {
  if (size < GameEndBytes) return -1;
  int32_t score = 0;
  std::memcpy(&score, data, sizeof score);
  const uint8_t flags = data[4];
  const bool eligible = flags & 1, higherIsBetter = flags & 2, nameKnown = flags & 4,
             playAgain = flags & 8, scoreIsMoney = flags & 16, noFile = flags & 32;
  const std::string_view file = AsText(data + GameEndBytes, size - GameEndBytes);
  CheckRoundTrip(file);

  const std::string& dir = ScratchDirFor("hall_of_fame");
  const std::string dataFile = dir + "/DERRBBS.DAT";
  std::filesystem::remove(dir + "/DERHOF.TXT");
  if (noFile)
    std::filesystem::remove(dataFile);
  else
    WriteFileBytes(dataFile, file);

  FreshDoor();
  TheClock.FakeLocal = DateOf(2026, static_cast<uint16_t>(data[5] % 12 + 1), 9);
  ScriptedCaller caller;
  PutCallerOnLine(caller);
  TheMultitasker.ProgramDir = dir + "/";
  TheDoor.HallOfFamePath = dir + "/DERHOF.TXT";
  TheDoor.BbsName = "Oil Town BBS";
  TheDoor.CallerName = "Anne Miller";
  TheDoor.CallerNameKnown = nameKnown;
  TheDoor.PlayAgainAllowed = playAgain;
  TheDoor.HallOfFameLimit = static_cast<uint8_t>(data[6] % 20 + 1);

  const bool whole = !noFile && file.size() >= ScoreTableSize;
  const ScoreTable before =
      whole ? DecodeScoreTable(file) : NewScoreTable(TheMultitasker.StartDate);
  bool ended = false;
  try {
    EndOfGame(score, "Drillers", eligible, scoreIsMoney, higherIsBetter);
  } catch (const ProgramExit& end) {
    FuzzCheck(end.Code == 1, "the end of a game stops only with a run-time error");
    ended = true;
  }
  TheFossil = nullptr;

  const bool exists = std::filesystem::exists(dataFile);
  const std::string after = exists ? ReadFileBytes(dataFile) : std::string();
  FuzzCheck(ended == (!noFile && !whole), "only a data file shorter than a table stops the door");
  if (ended) {
    FuzzCheck(after == file, "a damaged data file is left as it was");
    return 0;
  }
  if (after.size() != ScoreTableSize) {
    FuzzCheck(noFile ? !exists : after == file, "a data file not rewritten stays as it was");
    return 0;
  }
  const ScoreTable table = DecodeScoreTable(after);
  const bool rewritten = noFile || after != file;
  // The list of a month before today's becomes last month's, and so does one
  // whose slot 1 is dated as no score can be: a month outside 1-12, a day
  // outside 1-31, or more than one month after today's.
  const LocalDateTime today = ClockLocalNow();
  const ScoreEntry& first = before.Slot[1];
  const int listMonth = first.Year * 12 + first.Month, thisMonth = today.Year * 12 + today.Month;
  const bool impossibleDate = first.Month < 1 || first.Month > 12 || first.Day < 1 ||
                              first.Day > 31 || listMonth > thisMonth + 1;
  const bool monthChanged = whole && first.Amount > 0 && (listMonth < thisMonth || impossibleDate);
  if (rewritten && !monthChanged) {
    const std::string name = nameKnown ? TheDoor.CallerName : "N";
    bool found = false;
    for (int i = 1; i <= ThisMonthSlots && !found; ++i)
      found = table.Slot[i].Amount == score && EntryName(table.Slot[i]) == name;
    FuzzCheck(found, "a table rewritten without a month change holds the caller's score");
  }
  // A score of 0 is an empty slot in the file, whatever order it belongs in.
  if (score != 0 && (monthChanged || InOrder(before, higherIsBetter)))
    FuzzCheck(InOrder(table, higherIsBetter), "this month's list stays in order");
  return 0;
}
