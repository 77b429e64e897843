// The league's records and the byte encoding its packets and its stored
// table share: numbers little-endian, a text as a length byte and its bytes,
// an FTN address as four 16-bit numbers and its domain as a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/league/ftn_address.h"
#include "platform/host/clock.h"
#include "platform/text/printable.h"

inline constexpr std::size_t CallerNameCapacity = 40;  // as the hall of fame keeps names
inline constexpr std::size_t BoardNameCapacity = 40;
inline constexpr std::size_t LeagueIdCapacity = 32;
inline constexpr std::size_t ThisMonthPlaces = 20;
inline constexpr std::size_t LastMonthPlaces = 3;
inline constexpr std::size_t BestPlaces = 1;

// A league's ID: 1-32 letters, digits and "-".
bool ValidLeagueId(std::string_view id);

// A board's name as a reader of the table tells it from another: letters in
// either case, a run of blanks (code page 437's FFh too) as one, none at
// either end. Two names of one shown form read as one board's.
std::string ShownForm(std::string_view name);
bool SameShownName(std::string_view a, std::string_view b);

// A month as one number, year * 12 + month - 1, so that months compare and
// step across a year's end.
int MonthOf(uint16_t year, uint16_t month);
int MonthOf(const LocalDateTime& date);
std::string MonthText(int month);  // "4/2026"

// One score as the league shows it: the caller, the board it was made on, the
// amount and the day. In a member's packet only the caller, the amount and
// the day travel; the board is the packet's sender.
struct LeagueScore {
  std::string Caller;
  std::string Board;
  FtnAddress BoardAddress;
  int32_t Amount = 0;
  uint16_t Year = 0;
  uint8_t Month = 0, Day = 0;
};
bool operator==(const FtnAddress& a, const FtnAddress& b);
bool operator==(const LeagueScore& a, const LeagueScore& b);

// The league's table: this month's top twenty, last month's top three and
// the all-time best, each list best first.
struct LeagueTable {
  std::vector<LeagueScore> ThisMonth, LastMonth, Best;
  bool operator==(const LeagueTable&) const = default;
};

// The order of every list of the league: the higher amount first; between
// equal amounts the earlier day, as a board's own list keeps the first of
// equal scores above; then the board and the caller, so that every board
// puts the same scores in the same order.
bool ScoreBefore(const LeagueScore& a, const LeagueScore& b);
// scores in that order, cut to at most places.
std::vector<LeagueScore> BestOf(std::vector<LeagueScore> scores, std::size_t places);

// A text a packet or the stored table may carry is PrintableText (no control
// byte), since a name from another board reaches callers' terminals and
// bulletins; CleanText is what this board puts in a packet of its own
// callers' names and its board name (platform/text/printable.h).

// "1 score", "3 scores": n and a word that takes an "s" for more than one.
std::string Counted(std::size_t n, std::string_view word);

// A moment as the league records it (when a packet was taken or sent); Year 0 is never.
struct Stamp {
  uint16_t Year = 0;
  uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  bool operator==(const Stamp&) const = default;
};
Stamp StampOf(const LocalDateTime& t);
std::string StampText(const Stamp& s);  // "2026-04-09 12:00:01", or "never"

struct ByteWriter {
  std::string Bytes;
  void U8(uint32_t v);
  void U16(uint32_t v);
  void U32(uint32_t v);
  void U64(uint64_t v);
  void Text(std::string_view text);  // at most 255 bytes: the callers keep within capacities
  void Address(const FtnAddress& a);
  void Month(int month);
  void When(const Stamp& s);
  // A score: with its board when withBoard (the hub's lists), without in a member's month.
  void Score(const LeagueScore& s, bool withBoard);
  void Scores(const std::vector<LeagueScore>& scores, bool withBoard);
  void Table(const LeagueTable& table);
};

// Reads what ByteWriter wrote, never past the end. The first fault stays:
// Short when the bytes ended early, Bad saying what held a value out of
// bounds; every read after a fault gives 0 or empty.
struct ByteReader {
  explicit ByteReader(std::string_view bytes) : Bytes(bytes) {}
  std::string_view Bytes;
  std::size_t At = 0;
  bool Short = false;
  std::string Bad;
  bool Ok() const { return !Short && Bad.empty(); }
  bool AtEnd() const { return At == Bytes.size(); }
  uint32_t U8();
  uint32_t U16();
  uint32_t U32();
  uint64_t U64();
  // A text of at most capacity printable bytes; what names it for Bad. With
  // NoUtf8C1 (a packet), a UTF-8 C1 control in it is a fault too; a stored
  // state written before that rule reads as it was written.
  bool NoUtf8C1 = false;
  std::string Text(std::size_t capacity, std::string_view what);
  FtnAddress Address(std::string_view what);
  int Month(std::string_view what);
  Stamp When(std::string_view what);
  LeagueScore Score(bool withBoard);
  std::vector<LeagueScore> Scores(std::size_t places, bool withBoard, std::string_view what);
  LeagueTable Table();
  void Fail(std::string what);  // a value out of bounds
  // "truncated", or "damaged: " and what, for a reader that stopped.
  std::string Fault() const;
};
