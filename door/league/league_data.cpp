/*
 * Holds the league's shared data rules: how months are numbered, how scores rank, which names look
 * alike, and how it all is laid out in bytes. ByteWriter and ByteReader mirror each other field by
 * field, low byte first, with a length byte before each text, so a change to one needs the same
 * change in the other. The reader remembers its first fault and from then on yields zeros and
 * empty values, so callers may read a whole structure and ask Ok() once at the end.
 */
#include "door/league/league_data.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "platform/text/ascii.h"
#include "platform/text/cp437.h"

namespace {

// Lower case only, as FtnAddress keeps its domain; a capital letter in received bytes makes the
// address a bad one.
bool DomainByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

}  // namespace

bool ValidLeagueId(std::string_view id) {
  if (id.empty() || id.size() > LeagueIdCapacity) return false;
  for (char c : id)
    if (!IsAsciiDigit(c) && !(AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z') && c != '-')
      return false;
  return true;
}

// Numbers months in one unbroken row, so neighbours differ by 1 even across a new year: March 2024
// is 2024 * 12 + 2 = 24290.
int MonthOf(uint16_t year, uint16_t month) {
  return year * 12 + month - 1;
}

int MonthOf(const LocalDateTime& date) {
  return MonthOf(date.Year, date.Month);
}

// Undoes MonthOf: 24290 leaves 2 over 2024 * 12, which gives "3/2024".
std::string MonthText(int month) {
  return std::to_string(month % 12 + 1) + "/" + std::to_string(month / 12);
}

// Exact equality, unlike SameBoard: an address with its domain and one without it differ here.
bool operator==(const FtnAddress& a, const FtnAddress& b) {
  return a.Zone == b.Zone && a.Net == b.Net && a.Node == b.Node && a.Point == b.Point &&
         a.Domain == b.Domain;
}

bool operator==(const LeagueScore& a, const LeagueScore& b) {
  return a.Caller == b.Caller && a.Board == b.Board && a.BoardAddress == b.BoardAddress &&
         a.Amount == b.Amount && a.Year == b.Year && a.Month == b.Month && a.Day == b.Day;
}

// The higher amount goes first, then the earlier day. Address, board and caller settle what is
// left, so only scores equal in every field tie, and the same scores rank alike whatever order
// they came in.
bool ScoreBefore(const LeagueScore& a, const LeagueScore& b) {
  if (a.Amount != b.Amount) return a.Amount > b.Amount;
  // The tuple holds references, so the lambda must take the score by reference; a copy would be
  // gone before the comparison.
  const auto day = [](const LeagueScore& s) { return std::tie(s.Year, s.Month, s.Day); };
  if (day(a) != day(b)) return day(a) < day(b);
  const auto board = [](const LeagueScore& s) {
    const FtnAddress& x = s.BoardAddress;
    return std::tie(x.Zone, x.Net, x.Node, x.Point, x.Domain, s.Board, s.Caller);
  };
  return board(a) < board(b);
}

// Works on its own copy, so the caller's list keeps its order; fewer scores than places are all
// kept.
std::vector<LeagueScore> BestOf(std::vector<LeagueScore> scores, std::size_t places) {
  std::stable_sort(scores.begin(), scores.end(), ScoreBefore);
  if (scores.size() > places) scores.resize(places);
  return scores;
}

std::string Counted(std::size_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

Stamp StampOf(const LocalDateTime& t) {
  return Stamp{t.Year,
               static_cast<uint8_t>(t.Month),
               static_cast<uint8_t>(t.Day),
               static_cast<uint8_t>(t.Hour),
               static_cast<uint8_t>(t.Minute),
               static_cast<uint8_t>(t.Second)};
}

// Year 0 marks a moment that has not come, the same mark ByteReader::When lets through.
std::string StampText(const Stamp& s) {
  if (s.Year == 0) return "never";
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", s.Year, s.Month, s.Day, s.Hour,
                s.Minute, s.Second);
  return text;
}

// Keeps the low 8 bits only, which lets the wider writers pass their value unmasked.
void ByteWriter::U8(uint32_t v) {
  Bytes.push_back(static_cast<char>(v & 0xFF));
}

// Low byte first: 0x1234 goes out as 34 12.
void ByteWriter::U16(uint32_t v) {
  U8(v);
  U8(v >> 8);
}

void ByteWriter::U32(uint32_t v) {
  U16(v);
  U16(v >> 16);
}

void ByteWriter::U64(uint64_t v) {
  U32(static_cast<uint32_t>(v));
  U32(static_cast<uint32_t>(v >> 32));
}

// The length has one byte, so longer text is cut to 255 bytes to keep the count and the bytes in
// step.
void ByteWriter::Text(std::string_view text) {
  text = text.substr(0, 255);
  U8(static_cast<uint32_t>(text.size()));
  Bytes.append(text);
}

void ByteWriter::Address(const FtnAddress& a) {
  U16(a.Zone);
  U16(a.Net);
  U16(a.Node);
  U16(a.Point);
  Text(a.Domain);
}

// Splits the month number again: 24290 is written as year 2024 and month 3, the bytes E8 07 03.
void ByteWriter::Month(int month) {
  U16(static_cast<uint32_t>(month / 12));
  U8(static_cast<uint32_t>(month % 12 + 1));
}

void ByteWriter::When(const Stamp& s) {
  U16(s.Year);
  for (uint8_t v : {s.Month, s.Day, s.Hour, s.Minute, s.Second}) U8(v);
}

// Nothing in the bytes tells whether the board is there, so the reader must be called with the
// same withBoard.
void ByteWriter::Score(const LeagueScore& s, bool withBoard) {
  Text(s.Caller);
  if (withBoard) {
    Text(s.Board);
    Address(s.BoardAddress);
  }
  U32(static_cast<uint32_t>(s.Amount));
  U16(s.Year);
  U8(s.Month);
  U8(s.Day);
}

// The count is one byte, so a list must hold at most 255 scores.
void ByteWriter::Scores(const std::vector<LeagueScore>& scores, bool withBoard) {
  U8(static_cast<uint32_t>(scores.size()));
  for (const LeagueScore& s : scores) Score(s, withBoard);
}

void ByteWriter::Table(const LeagueTable& t) {
  Scores(t.ThisMonth, true);
  Scores(t.LastMonth, true);
  Scores(t.Best, true);
}

// Only the first fault is kept, as later ones may just follow from it.
void ByteReader::Fail(std::string what) {
  if (Ok()) Bad = std::move(what);
}

// Meant for a reader that is no longer Ok(); with no fault it would still say "damaged".
std::string ByteReader::Fault() const {
  if (Short) return "truncated";
  return "damaged: " + Bad;
}

// After a fault, or at the end of the bytes, gives 0 and does not move on.
uint32_t ByteReader::U8() {
  if (!Ok()) return 0;
  if (At >= Bytes.size()) {
    Short = true;
    return 0;
  }
  return static_cast<uint8_t>(Bytes[At++]);
}

uint32_t ByteReader::U16() {
  // Read in a statement of its own, because C++ does not fix which side of "|" is evaluated first.
  const uint32_t low = U8();
  return low | (U8() << 8);
}

uint32_t ByteReader::U32() {
  const uint32_t low = U16();
  return low | (U16() << 16);
}

uint64_t ByteReader::U64() {
  const uint64_t low = U32();
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return low | (static_cast<uint64_t>(U32()) << 32);
}

std::string ByteReader::Text(std::size_t capacity, std::string_view what) {
  const std::size_t n = U8();
  if (!Ok()) return {};
  if (n > capacity) {
    Fail(std::string(what) + " longer than " + std::to_string(capacity) + " bytes");
    return {};
  }
  // At never passes the end, so the subtraction cannot wrap; adding n to At is left until the
  // bytes are known to be there.
  if (Bytes.size() - At < n) {
    Short = true;
    return {};
  }
  std::string text(Bytes.substr(At, n));
  At += n;
  if (!PrintableText(text) || (NoUtf8C1 && HasUtf8C1Control(text))) {
    Fail(std::string(what) + " with a control byte");
    return {};
  }
  return text;
}

FtnAddress ByteReader::Address(std::string_view what) {
  FtnAddress a;
  a.Zone = static_cast<uint16_t>(U16());
  a.Net = static_cast<uint16_t>(U16());
  a.Node = static_cast<uint16_t>(U16());
  a.Point = static_cast<uint16_t>(U16());
  a.Domain = Text(DomainCapacity, what);
  // Zone 0 is refused, as ParseFtnAddress takes zones from 1.
  if (Ok() && (a.Zone == 0 || !std::all_of(a.Domain.begin(), a.Domain.end(), DomainByte)))
    Fail(std::string(what) + " that is no FTN address");
  return a;
}

int ByteReader::Month(std::string_view what) {
  const uint32_t year = U16();
  const uint32_t month = U8();
  if (Ok() && (month < 1 || month > 12)) Fail(std::string(what) + " with no such month");
  return Ok() ? MonthOf(static_cast<uint16_t>(year), static_cast<uint16_t>(month)) : 0;
}

Stamp ByteReader::When(std::string_view what) {
  Stamp s;
  s.Year = static_cast<uint16_t>(U16());
  s.Month = static_cast<uint8_t>(U8());
  s.Day = static_cast<uint8_t>(U8());
  s.Hour = static_cast<uint8_t>(U8());
  s.Minute = static_cast<uint8_t>(U8());
  s.Second = static_cast<uint8_t>(U8());
  // All fields zero is the valid "never"; a zero year with anything else set is refused below.
  const bool never = s == Stamp{};
  // Second 60 is let through, as a leap second has it. The day is checked against 31 whatever the
  // month.
  if (Ok() && !never &&
      (s.Year == 0 || s.Month < 1 || s.Month > 12 || s.Day < 1 || s.Day > 31 || s.Hour > 23 ||
       s.Minute > 59 || s.Second > 60))
    Fail(std::string(what) + " that is no moment");
  return s;
}

LeagueScore ByteReader::Score(bool withBoard) {
  LeagueScore s;
  s.Caller = Text(CallerNameCapacity, "a caller's name");
  if (withBoard) {
    s.Board = Text(BoardNameCapacity, "a board's name");
    s.BoardAddress = Address("a board");
  }
  s.Amount = static_cast<int32_t>(U32());
  s.Year = static_cast<uint16_t>(U16());
  s.Month = static_cast<uint8_t>(U8());
  s.Day = static_cast<uint8_t>(U8());
  // An amount with its top bit set arrives negative, so this refuses it along with zero.
  if (Ok() && s.Amount <= 0) Fail("a score of " + std::to_string(s.Amount));
  if (Ok() && (s.Month < 1 || s.Month > 12 || s.Day < 1 || s.Day > 31))
    Fail("a score with no such day");
  return s;
}

std::vector<LeagueScore> ByteReader::Scores(std::size_t places, bool withBoard,
                                            std::string_view what) {
  std::vector<LeagueScore> scores;
  const std::size_t n = U8();
  if (Ok() && n > places)
    Fail(std::string(what) + " of " + std::to_string(n) + " places (at most " +
         std::to_string(places) + ")");
  // Stops at the first fault, and a count above places is a fault already, so a false count cannot
  // make the list grow.
  for (std::size_t i = 0; i < n && Ok(); ++i) scores.push_back(Score(withBoard));
  // A list that broke off halfway is dropped whole.
  return Ok() ? scores : std::vector<LeagueScore>();
}

LeagueTable ByteReader::Table() {
  LeagueTable t;
  t.ThisMonth = Scores(ThisMonthPlaces, true, "this month's list");
  t.LastMonth = Scores(LastMonthPlaces, true, "last month's list");
  t.Best = Scores(BestPlaces, true, "the all-time best");
  return t;
}

// Folds a name to what the eye tells apart: lower case, no blanks at the ends, one blank for each
// run inside. "  The   BBS " becomes "the bbs". Byte 0xFF counts as a blank because code page 437
// shows it as one.
std::string ShownForm(std::string_view name) {
  std::string shown;
  bool blank = false;
  for (const char c : name) {
    if (c == ' ' || static_cast<uint8_t>(c) == 0xFF) {
      blank = true;
      continue;
    }
    // A blank is written only once a character follows it, which is what drops those at the end.
    if (blank && !shown.empty()) shown += ' ';
    blank = false;
    shown += AsciiLower(c);
  }
  return shown;
}

bool SameShownName(std::string_view a, std::string_view b) {
  return ShownForm(a) == ShownForm(b);
}
