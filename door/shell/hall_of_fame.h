// The hall of fame shared by every node of the BBS: this month's top twenty,
// last month's top three and the all-time best in the data file DERRBBS.DAT,
// and the bulletin the BBS shows its callers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/clock.h"

inline constexpr int ThisMonthSlots = 20;  // slots 1-20
inline constexpr int LastMonthSlot = 21;   // slots 21-23
inline constexpr int AllTimeBestSlot = 24;
inline constexpr int ScoreSlots = 24;
inline constexpr int NoLimitSlot = 21;  // LimitSlot when the caller is not at the limit
inline constexpr std::size_t ScoreNameCapacity = 40;
inline constexpr std::size_t ScoreEntrySize = 51;
inline constexpr std::size_t ScoreTableSize = ScoreSlots * ScoreEntrySize;  // 1,224

// One slot as it lies in the file: the name's length byte and 40 character
// bytes, then Amount, Month, Day and Year, little-endian. A slot is empty when
// its Amount is 0.
struct ScoreEntry {
  uint8_t NameLength = 0;
  std::array<char, ScoreNameCapacity> NameChars{};  // beyond NameLength: whatever was left there
  int32_t Amount = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Year = 0;
};

// Slots 1-24; index 0 is not used.
struct ScoreTable {
  std::array<ScoreEntry, ScoreSlots + 1> Slot{};
};

std::string EntryName(const ScoreEntry& entry);
// The first 40 characters of name; the bytes after it stay as they are.
void SetEntryName(ScoreEntry& entry, std::string_view name);
void MakeSlotEmpty(ScoreEntry& entry, const LocalDateTime& date);
// A table built from scratch: zero bytes, every slot empty and dated date.
ScoreTable NewScoreTable(const LocalDateTime& date);
std::string EncodeScoreTable(const ScoreTable& table);  // 1,224 bytes
ScoreTable DecodeScoreTable(std::string_view bytes);    // the first 1,224 bytes

// When slot 1 holds a score dated in a month (with its year) before today's,
// or dated as no score can be (a month outside 1-12, a day outside 1-31, or
// more than one month after today's): slots 1-3 become last month's top three
// and this month's list starts empty, its slots dated today. True when it
// happened. today is the date read under the update lock, so a table another
// node has rolled is never rolled again.
bool ChangeMonth(ScoreTable& table, const LocalDateTime& today);

// What decides whether and where a score is placed.
struct ScoreRules {
  int32_t Score = 0;
  bool Eligible = false;
  bool HigherIsBetter = true;
  bool NameKnown = false;  // the name came from the BBS: the per-caller limit applies
  std::string CallerName;  // compared with the names of slots 1-20 when NameKnown
  uint8_t Limit = 20;      // most slots of this month's list one caller may hold
};

// The three tests in order: the score beats slot 20, it is eligible, and the
// caller is under the limit or beats the entry at the limit (LimitSlot).
bool Qualifies(const ScoreTable& table, const ScoreRules& rules, int& limitSlot);
// Puts the score in its place (below every equal score), moving the entries
// down to the caller's LimitSlot entry or off the list; gives NewSlot.
int PlaceScore(ScoreTable& table, const ScoreRules& rules, std::string_view name, int limitSlot,
               const LocalDateTime& today);
bool IsNewAllTimeBest(const ScoreTable& table, const ScoreRules& rules, int newSlot);

// The bulletin text, every line ending in CR LF.
std::string BulletinText(const ScoreTable& table, std::string_view bbsName,
                         std::string_view productName, std::string_view title);

// Where the files are: the data file in ProgramDir, the bulletin at
// HallOfFamePath (ProgramDir + HallOfFameFileName when none was set), and the
// lock file beside the data file (DERRBBS.LCK).
std::string DataFilePath();
std::string BulletinPath();
std::string LockFilePath();

// Reads the data file into table; false, with table untouched, when there is
// none. A data file that cannot be read or is shorter than a table stops the
// program with a message that names it, and is left as it is.
bool LoadScoreTable(ScoreTable& table);

// The hall of fame as one end of a game sees it.
struct HallOfFame {
  ScoreTable Table;
  bool Loaded = false;  // the data file existed
  bool Placed = false;
  bool NewBest = false;
  bool MonthChanged = false;
  int LimitSlot = NoLimitSlot;
  int NewSlot = 0;
  bool TableWritten = false;  // what this end of a game rewrote (tests)
  bool BulletinWritten = false;
};

// Loads the table and makes a month change that is due. The change is a
// read-modify-write under the update lock; the plain load needs none, because
// both files are only ever replaced whole. Here and in SaveScore, taking the
// update lock first removes the temporary files a killed node left beside the
// table and the bulletin.
void OpenHallOfFame(HallOfFame& hof, std::string_view title);
// Places a qualified score: under the update lock, re-reads the table (another
// node may have placed scores since), makes a month change now due, tests the
// score again on what was read, places it and writes the table, and the
// bulletin when its content changed. Placed says whether the score went in.
void SaveScore(HallOfFame& hof, const ScoreRules& rules, std::string_view name,
               std::string_view title);

// The name of the BBS for the hall of fame and the goodbye, from the
// environment variable BKIBBS ("the BBS" when unset or blank).
inline constexpr std::string_view DefaultBbsName = "the BBS";
void LoadBbsName();
