#include "door/shell/hall_of_fame.h"

#include <algorithm>
#include <cstdlib>

#include "door/mtask/multitasker.h"
#include "door/shell/web_page.h"
#include "door/state/door_files.h"
#include "door/state/door_state.h"
#include "door/term/files.h"
#include "platform/host/host_exit.h"
#include "platform/host/host_io.h"
#include "platform/text/cp437.h"

namespace {

bool Empty(const ScoreEntry& e) {
  return e.Amount == 0;
}

// The direction tests, all on signed 32-bit values.
bool BeatsSlot20(const ScoreTable& t, const ScoreRules& r) {
  const ScoreEntry& last = t.Slot[ThisMonthSlots];
  return r.HigherIsBetter ? r.Score > last.Amount : (r.Score < last.Amount || Empty(last));
}

bool BeatsEntry(const ScoreEntry& e, const ScoreRules& r) {
  return r.HigherIsBetter ? r.Score > e.Amount : r.Score < e.Amount;
}

bool ClimbsPast(const ScoreEntry& above, const ScoreRules& r) {
  return r.HigherIsBetter ? above.Amount < r.Score : (above.Amount > r.Score || Empty(above));
}

void PutLE(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint32_t GetLE(std::string_view in, std::size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
  return value;
}

std::string RightAligned(std::string_view text, std::size_t width) {
  std::string out;
  if (text.size() < width) out.assign(width - text.size(), ' ');
  out.append(text);
  return out;
}

std::string DateText(const ScoreEntry& e) {
  return std::to_string(e.Month) + "/" + std::to_string(e.Day) + "/" + std::to_string(e.Year);
}

std::string EntryLine(const ScoreEntry& e) {
  return RightAligned(ControlBytesMarked(EntryName(e)), 40) + " " +
         RightAligned(std::to_string(e.Amount), 10) + " " + DateText(e);
}

// Where one of the hall of fame's files is.
std::string HallOfFameFilePath(DoorFileId id) {
  switch (id) {
    case DoorFileId::ScoreTable:
      return DataFilePath();
    case DoorFileId::Bulletin:
      return BulletinPath();
    case DoorFileId::HallOfFamePage:
      return WebPagePath(id, BulletinPath());
    default:
      break;
  }
  return TheMultitasker.ProgramDir + std::string(DoorFileName(id));
}

// The hall of fame's outputs, each written whole under the update lock: the
// table when it changed, and the bulletin and its web page when what they
// show changed.
void WriteHallOfFame(HallOfFame& hof, bool table, bool bulletin, std::string_view title) {
  if (table) {
    ReplaceFileWhole(DataFilePath(), EncodeScoreTable(hof.Table));
    hof.TableWritten = true;
  }
  if (bulletin) {
    ReplaceFileWhole(BulletinPath(),
                     BulletinText(hof.Table, TheDoor.BbsName, ProductName(), title));
    WriteWebPage(HallOfFameFilePath(DoorFileId::HallOfFamePage),
                 HallOfFameHtml(hof.Table, TheDoor.BbsName, ProductName(), title, ClockLocalNow()));
    hof.BulletinWritten = true;
  }
}

// The table as the data file holds it now, or a new one when there is none.
ScoreTable CurrentTable(bool& loaded) {
  ScoreTable table;
  loaded = LoadScoreTable(table);
  if (!loaded) table = NewScoreTable(TheMultitasker.StartDate);
  return table;
}

// Holds the update lock for one read-modify-write and lets it go at every
// end, a run-time error included.
struct UpdateLock {
  DosFile File;
  UpdateLock() {
    File.Name = LockFilePath();
    HoldUpdateLock(File);
    RemoveLeftovers();
  }
  // Every writer of the table and the bulletin holds this lock while it
  // replaces them, so a temporary file of theirs found now was left by a node
  // killed halfway. Where the file system cannot lock, the lock proves nothing
  // and they are left alone.
  void RemoveLeftovers() {
    if (!FileLockHeld(HostFileName(File.Name))) return;
    for (const DoorFile& f : DoorFiles())
      if (f.Owner == DoorFileOwner::HallOfFame && f.Left == Leftovers::Beside)
        RemoveLeftoverTemps(HostFileName(HallOfFameFilePath(f.Id)));
  }
  ~UpdateLock() { ReleaseUpdateLock(File); }
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;
};

}  // namespace

std::string EntryName(const ScoreEntry& entry) {
  // A damaged length byte never reads past the 40 characters.
  const std::size_t n = std::min<std::size_t>(entry.NameLength, ScoreNameCapacity);
  return std::string(entry.NameChars.data(), n);
}

void SetEntryName(ScoreEntry& entry, std::string_view name) {
  name = name.substr(0, ScoreNameCapacity);
  std::copy(name.begin(), name.end(), entry.NameChars.begin());
  entry.NameLength = static_cast<uint8_t>(name.size());
}

void MakeSlotEmpty(ScoreEntry& entry, const LocalDateTime& date) {
  entry.NameLength = 0;
  entry.Amount = 0;
  entry.Month = date.Month;
  entry.Day = date.Day;
  entry.Year = date.Year;
}

ScoreTable NewScoreTable(const LocalDateTime& date) {
  ScoreTable table;
  for (int i = 1; i <= ScoreSlots; ++i) MakeSlotEmpty(table.Slot[i], date);
  return table;
}

std::string EncodeScoreTable(const ScoreTable& table) {
  std::string out;
  out.reserve(ScoreTableSize);
  for (int i = 1; i <= ScoreSlots; ++i) {
    const ScoreEntry& e = table.Slot[i];
    out.push_back(static_cast<char>(e.NameLength));
    out.append(e.NameChars.data(), e.NameChars.size());
    PutLE(out, static_cast<uint32_t>(e.Amount), 4);
    PutLE(out, e.Month, 2);
    PutLE(out, e.Day, 2);
    PutLE(out, e.Year, 2);
  }
  return out;
}

ScoreTable DecodeScoreTable(std::string_view bytes) {
  ScoreTable table;
  if (bytes.size() < ScoreTableSize) return table;
  for (int i = 1; i <= ScoreSlots; ++i) {
    const std::size_t at = (i - 1) * ScoreEntrySize;
    ScoreEntry& e = table.Slot[i];
    e.NameLength = static_cast<uint8_t>(bytes[at]);
    std::copy_n(bytes.begin() + at + 1, ScoreNameCapacity, e.NameChars.begin());
    e.Amount = static_cast<int32_t>(GetLE(bytes, at + 41, 4));
    e.Month = static_cast<uint16_t>(GetLE(bytes, at + 45, 2));
    e.Day = static_cast<uint16_t>(GetLE(bytes, at + 47, 2));
    e.Year = static_cast<uint16_t>(GetLE(bytes, at + 49, 2));
  }
  return table;
}

namespace {

int MonthCount(uint16_t year, uint16_t month) {
  return year * 12 + month;
}

// A date no score can carry: a damaged file, or a table a clock running far
// ahead left behind. Next month's is not one of them: a node whose clock is a
// few minutes behind another's at the month's turn finds the list dated so.
bool ImpossibleScoreDate(const ScoreEntry& e, const LocalDateTime& today) {
  if (e.Month < 1 || e.Month > 12 || e.Day < 1 || e.Day > 31) return true;
  return MonthCount(e.Year, e.Month) > MonthCount(today.Year, today.Month) + 1;
}

}  // namespace

bool ChangeMonth(ScoreTable& table, const LocalDateTime& today) {
  const ScoreEntry& first = table.Slot[1];
  if (first.Amount <= 0) return false;
  // A table another node has rolled already is dated this month; one dated
  // next month waits for the clock to reach it.
  const bool earlier = MonthCount(first.Year, first.Month) < MonthCount(today.Year, today.Month);
  if (!earlier && !ImpossibleScoreDate(first, today)) return false;
  for (int i = 0; i < 3; ++i) table.Slot[LastMonthSlot + i] = table.Slot[1 + i];
  for (int i = 1; i <= ThisMonthSlots; ++i) MakeSlotEmpty(table.Slot[i], today);
  return true;
}

bool Qualifies(const ScoreTable& table, const ScoreRules& rules, int& limitSlot) {
  limitSlot = NoLimitSlot;
  if (!BeatsSlot20(table, rules)) return false;
  if (!rules.Eligible) return false;
  if (!rules.NameKnown) return true;
  int count = 0;
  for (int i = 1; i <= ThisMonthSlots && limitSlot == NoLimitSlot; ++i) {
    if (EntryName(table.Slot[i]) == rules.CallerName && ++count == rules.Limit) limitSlot = i;
  }
  return limitSlot == NoLimitSlot || BeatsEntry(table.Slot[limitSlot], rules);
}

int PlaceScore(ScoreTable& table, const ScoreRules& rules, std::string_view name, int limitSlot,
               const LocalDateTime& today) {
  int newSlot = NoLimitSlot;
  while (newSlot > 1 && ClimbsPast(table.Slot[newSlot - 1], rules)) --newSlot;
  const int end = std::min(limitSlot, ThisMonthSlots);
  for (int i = end; i > newSlot; --i) table.Slot[i] = table.Slot[i - 1];
  ScoreEntry& e = table.Slot[newSlot];
  SetEntryName(e, name);
  e.Amount = rules.Score;
  e.Month = today.Month;
  e.Day = today.Day;
  e.Year = today.Year;
  return newSlot;
}

bool IsNewAllTimeBest(const ScoreTable& table, const ScoreRules& rules, int newSlot) {
  const ScoreEntry& best = table.Slot[AllTimeBestSlot];
  if (rules.HigherIsBetter) return newSlot == 1 && rules.Score > best.Amount;
  return rules.Score < best.Amount || Empty(best);
}

std::string BulletinText(const ScoreTable& table, std::string_view bbsName,
                         std::string_view productName, std::string_view title) {
  std::string out;
  const auto line = [&](std::string_view text) {
    out.append(text);
    out.append("\r\n");
  };
  std::string heading(bbsName);
  heading.append(" - ").append(productName).append(" - Hall Of Fame");
  line(RightAligned(heading, heading.size() / 2 + 40));
  line("");
  const ScoreEntry& best = table.Slot[AllTimeBestSlot];
  if (best.Amount > 0) {
    line(RightAligned("- All Time Best Score -", 56));
    line(EntryLine(best));
  }
  line("");
  if (table.Slot[LastMonthSlot].Amount > 0) {
    line(RightAligned("- Last Month's Top Three -", 58));
    for (int i = LastMonthSlot; i < LastMonthSlot + 3; ++i)
      if (table.Slot[i].Amount > 0) line(EntryLine(table.Slot[i]));
    line("");
  }
  std::string top("- This Month's Top ");
  top.append(title).append(" -");
  line(RightAligned(top, top.size() / 2 + 45));
  for (int i = 1; i <= 10; ++i)
    if (table.Slot[i].Amount > 0) line(EntryLine(table.Slot[i]));
  return out;
}

std::string DataFilePath() {
  return TheMultitasker.ProgramDir + BbsDataFileName();
}

std::string BulletinPath() {
  if (!TheDoor.HallOfFamePath.empty()) return TheDoor.HallOfFamePath;
  return TheMultitasker.ProgramDir + HallOfFameFileName();
}

std::string LockFilePath() {
  return TheMultitasker.ProgramDir + std::string(DoorFileName(DoorFileId::ScoreLock));
}

bool LoadScoreTable(ScoreTable& table) {
  const std::string path = DataFilePath();
  if (!FileExists(path)) return false;
  DosFile file;
  file.Name = HostFileName(path);
  const uint16_t code =
      OpenWithRetry(file, ScoreTableSize, OpenRead | DenyWrite, OpenAction::Existing);
  if (code != 0) RunTimeError(file.Name, "open the hall of fame", DosErrorText(code));
  const uint32_t size = FileSizeBytes(file);
  if (size < ScoreTableSize) {
    CloseFile(file);
    RunTimeError(file.Name, "read the hall of fame",
                 "the file is damaged (" + std::to_string(size) + " bytes where " +
                     std::to_string(ScoreTableSize) +
                     " belong); it has been left as it is for the sysop to repair or remove");
  }
  std::string bytes(ScoreTableSize, '\0');
  ReadRecord(file, bytes.data());
  CloseFile(file);
  table = DecodeScoreTable(bytes);
  return true;
}

void OpenHallOfFame(HallOfFame& hof, std::string_view title) {
  hof.Loaded = LoadScoreTable(hof.Table);
  if (!hof.Loaded) {
    hof.Table = NewScoreTable(TheMultitasker.StartDate);
    return;
  }
  ScoreTable probe = hof.Table;
  if (!ChangeMonth(probe, ClockLocalNow())) return;
  // Decided again on the table and the date as they are under the lock:
  // another node may have made the change meanwhile.
  UpdateLock lock;
  hof.Table = CurrentTable(hof.Loaded);
  if (hof.Loaded && ChangeMonth(hof.Table, ClockLocalNow())) {
    hof.MonthChanged = true;
    WriteHallOfFame(hof, true, true, title);
  }
}

void SaveScore(HallOfFame& hof, const ScoreRules& rules, std::string_view name,
               std::string_view title) {
  UpdateLock lock;
  hof.Table = CurrentTable(hof.Loaded);
  // One reading of the date: the month the list belongs to is the one the
  // new entry is dated in.
  const LocalDateTime today = ClockLocalNow();
  bool bulletin = false;
  bool table = false;
  if (hof.Loaded && ChangeMonth(hof.Table, today)) {
    hof.MonthChanged = true;
    bulletin = table = true;
  }
  hof.Placed = Qualifies(hof.Table, rules, hof.LimitSlot);
  if (hof.Placed) {
    hof.NewSlot = PlaceScore(hof.Table, rules, name, hof.LimitSlot, today);
    hof.NewBest = IsNewAllTimeBest(hof.Table, rules, hof.NewSlot);
    if (hof.NewBest) hof.Table.Slot[AllTimeBestSlot] = hof.Table.Slot[hof.NewSlot];
    if (hof.NewBest || hof.NewSlot <= 10) bulletin = true;
    table = true;
  }
  WriteHallOfFame(hof, table, bulletin, title);
}

void LoadBbsName() {
  const char* value = std::getenv("BKIBBS");
  std::string name = value == nullptr ? std::string() : std::string(value);
  TrimSpaces(name);
  StoreText(TheDoor.BbsName, name.empty() ? DefaultBbsName : std::string_view(name),
            ShortStringCapacity);
}
