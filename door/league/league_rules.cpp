/*
 * Holds the rules by which a board's league state changes; the functions work on the state and
 * settings handed to them and leave loading and saving to their callers. At the hub a member's
 * packet passes JudgePacket, TakePacket files its list under its board, and HubMonth,
 * DropRemovedBoards, NameBoards and MergeBoards, in that order, bring the table up to date. At a
 * member TakePacket replaces the table with the hub's, while PutOwnMonths records the board's own
 * lists, from which OwnMonthPacket is built. A board's record holds two months at most, each with
 * its own sequence number.
 */
#include "door/league/league_rules.h"

#include <algorithm>

#include "door/state/door_files.h"
#include "platform/text/ascii.h"

namespace {

// Days from 2000-03-01 (a year that starts after its leap day), so that
// every later date counts up without a table of months.
int64_t DaysSince2000(int year, int month, int day) {
  // January and February count as the last months of the year before, which puts a leap day at the
  // very end of its year.
  if (month <= 2) --year;
  // Rounds down for negative years as well: -1 gives -400 / 400 = -1, where a plain division would
  // give 0.
  const int64_t era = year >= 0 ? year / 400 : (year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
  // 61 for May.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 2000-01-01 is handled as month 10 of 1999: 4 * 146097 + 146037 - 730425 = 0. MonthOfSeconds
  // adds the same constant back, so the two must change together.
  return era * 146097 + dayOfEra - 730425;  // 730425: 0000-03-01 to 2000-03-01
}

uint64_t SecondsSince2000(const LocalDateTime& t) {
  const int64_t days = DaysSince2000(t.Year, t.Month, t.Day);
  const int64_t seconds = days * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
  // A clock set before the count's start gives 0 and not a huge unsigned number; NextSequence then
  // goes on by its own count.
  return seconds > 0 ? static_cast<uint64_t>(seconds) : 0;
}

// The month of a moment given as seconds since 2000-03-01 00:00.
int MonthOfSeconds(int64_t seconds) {
  // Rounds down, so that one second before the start, (-1 - 86399) / 86400, falls on day -1 and
  // not on day 0.
  const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const int64_t z = days + 730425;  // days since 0000-03-01
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  // Takes the leap days out before dividing by 365. Day 1460 is the leap day that ends year 3:
  // (1460 - 1) / 365 = 3, where 1460 / 365 would already say 4.
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // The inverse of the month formula in DaysSince2000: day 31 gives 157 / 153 = 1, which is April.
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return static_cast<int>(year * 12 + month - 1);
}

// Keeps the sign, since LeagueNowOf still shifts the value by the offset and the tolerance, and
// MonthOfSeconds takes negative seconds.
int64_t SignedSecondsSince2000(const LocalDateTime& t) {
  return DaysSince2000(t.Year, t.Month, t.Day) * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
}

int MonthOfScore(const LeagueScore& s) {
  return MonthOf(s.Year, s.Month);
}

// Looks at the front of each list only, so both must already be in ScoreBefore's order. An equal
// amount does not replace the best held.
void KeepNewBest(LeagueTable& table) {
  for (const std::vector<LeagueScore>* list : {&table.ThisMonth, &table.LastMonth}) {
    if (list->empty()) continue;
    if (table.Best.empty() || list->front().Amount > table.Best.front().Amount)
      table.Best = {list->front()};
  }
}

// This month's list becomes last month's top three, as the board's own table
// turns: only a month that had scores replaces the three kept.
void TurnMonth(LeagueTable& table) {
  if (!table.ThisMonth.empty())
    table.LastMonth.assign(
        table.ThisMonth.begin(),
        table.ThisMonth.begin() + std::min(table.ThisMonth.size(), LastMonthPlaces));
  table.ThisMonth.clear();
}

// Last month's three of month - 1: from the boards' lists of it where they are
// kept, and the three held of the others; three of an earlier month (a month
// without scores) stay as they are.
void MergeLastMonth(LeagueTable& table, int month, const std::vector<const LeagueBoard*>& boards) {
  // A board whose list of month - 1 is at hand speaks through that list; its places among the
  // three held are passed over, or they would count twice.
  const auto listed = [&](const LeagueScore& s) {
    return std::any_of(boards.begin(), boards.end(), [&](const LeagueBoard* b) {
      return SameBoard(b->Address, s.BoardAddress) && ListOf(*b, month - 1) != nullptr;
    });
  };
  // Scores of this month or a later one can stand here after the league's month was set back.
  std::erase_if(table.LastMonth, [&](const LeagueScore& s) { return MonthOfScore(s) >= month; });
  std::vector<LeagueScore> candidates;
  for (const LeagueScore& s : table.LastMonth)
    if (MonthOfScore(s) == month - 1 && !listed(s)) candidates.push_back(s);
  for (const LeagueBoard* b : boards)
    if (const std::vector<LeagueScore>* list = ListOf(*b, month - 1))
      candidates.insert(candidates.end(), list->begin(), list->end());
  // A single candidate is enough to replace the whole list, three of an earlier month included.
  if (!candidates.empty()) table.LastMonth = BestOf(std::move(candidates), LastMonthPlaces);
}

// The pointer leads into config.Members and holds as long as that list is unchanged; null means
// the address is not a member's.
const LeagueMember* FindMember(const LeagueConfig& config, const FtnAddress& address) {
  for (const LeagueMember& m : config.Members)
    if (SameBoard(m.Address, address)) return &m;
  return nullptr;
}

// A board's list of month, kept beside the other month it holds: the newer
// of the two stays its month, the one just before it its month before.
void KeepList(LeagueBoard& b, int month, uint64_t sequence, std::vector<LeagueScore> scores,
              const Stamp& taken) {
  // With 4/2026 held, a list of 5/2026 moves April to the month before; one of 7/2026 drops April,
  // as it is not the month just before; another of 4/2026 replaces April's in place and leaves the
  // month before alone.
  if (b.Month == 0 || month >= b.Month) {
    if (month == b.Month + 1) {
      b.PrevMonth = b.Month;
      b.PrevSequence = b.Sequence;
      b.PrevScores = std::move(b.Scores);
    } else if (month != b.Month) {
      b.PrevMonth = 0;
      b.PrevSequence = 0;
      b.PrevScores.clear();
    }
    b.Month = month;
    b.Sequence = sequence;
    b.Scores = std::move(scores);
    b.Taken = taken;
    return;
  }
  // A late list of an earlier month: it replaces whatever the month before held, and Taken stays
  // that of the newer list.
  b.PrevMonth = month;
  b.PrevSequence = sequence;
  b.PrevScores = std::move(scores);
}

// A board's lists of months after month go: a clock that ran ahead made them.
void DropListsAfter(LeagueBoard& b, int month) {
  if (b.Month <= month) return;
  // With 6/2026 and 4/2026 held and month 5/2026, April moves up to be the board's month. If
  // neither list may stay, Month becomes 0, which marks a board without lists.
  const bool before = b.PrevMonth != 0 && b.PrevMonth <= month;
  b.Month = before ? b.PrevMonth : 0;
  b.Sequence = before ? b.PrevSequence : 0;
  b.Scores = before ? std::move(b.PrevScores) : std::vector<LeagueScore>();
  b.PrevMonth = 0;
  b.PrevSequence = 0;
  b.PrevScores.clear();
}

// Each score carries its own copy of the board's name and address, so this has to follow any
// change of name or of lists.
void SetBoardOfScores(LeagueBoard& b) {
  for (std::vector<LeagueScore>* list : {&b.Scores, &b.PrevScores})
    for (LeagueScore& s : *list) {
      s.Board = b.Name;
      s.BoardAddress = b.Address;
    }
}

Verdict Refuse(std::string reason) {
  return Verdict{false, std::move(reason)};
}

// The two flags let the caller tell a packet with the very number held from one that a newer
// packet has overtaken.
Verdict Older(const LeaguePacket& p, uint64_t held) {
  Verdict v = Refuse("replayed or older: sequence " + std::to_string(p.Sequence) +
                     ", and the table holds " + std::to_string(held) + " of " + MonthText(p.Month));
  v.HeldAlready = p.Sequence == held;
  v.Older = p.Sequence < held;
  return v;
}

// Whether the list before holds a place the one after lost or holds lower.
bool ListPoorer(const std::vector<LeagueScore>& before, const std::vector<LeagueScore>& after) {
  // The size is compared first, which also keeps after[i] within its list below. Amounts are
  // compared place by place: 900, 500 turning into 900, 400 is poorer, into 950, 500, 100 is not.
  if (after.size() < before.size()) return true;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (after[i].Amount < before[i].Amount) return true;
  return false;
}

}  // namespace

LeagueNow LeagueNowOf(const LocalDateTime& local, int32_t utcOffset) {
  const int64_t utc = SignedSecondsSince2000(local) - utcOffset;
  // The offset is in seconds and is taken off local time to reach UTC. Today is the month on this
  // board's own clock; Latest is the month of UTC plus the tolerance, the last one accepted as a
  // clock's month.
  return LeagueNow{local, MonthOf(local), MonthOfSeconds(utc + LeagueClockTolerance)};
}

LeagueNow LeagueClockNow() {
  return LeagueNowOf(ClockLocalNow(), ClockUtcOffset());
}

uint64_t NextSequence(LeagueState& state, const LocalDateTime& now) {
  // Rises with every call, whatever the clock does: after 5000 a second call in the same second
  // gives 5001, and one with the clock set back to 3000 gives 5002. A state that starts again at 0
  // jumps to the clock's number and not to 1.
  state.OwnSequence = std::max(state.OwnSequence + 1, SecondsSince2000(now));
  return state.OwnSequence;
}

std::vector<LeagueScore> OwnMonthScores(const ScoreTable& table, int month,
                                        const std::string& boardName, const FtnAddress& address) {
  std::vector<LeagueScore> scores;
  for (int i = 1; i <= ThisMonthSlots; ++i) {
    const ScoreEntry& e = table.Slot[i];
    // Skips empty slots and impossible dates. The ranges are tested before the casts to uint8_t
    // below, which would turn a month of 257 into 1.
    if (e.Amount <= 0 || e.Month < 1 || e.Month > 12 || e.Day < 1 || e.Day > 31 ||
        MonthOf(e.Year, e.Month) != month)
      continue;
    scores.push_back(LeagueScore{CleanText(EntryName(e), CallerNameCapacity), boardName, address,
                                 e.Amount, e.Year, static_cast<uint8_t>(e.Month),
                                 static_cast<uint8_t>(e.Day)});
  }
  return scores;
}

std::vector<LeagueScore> OwnMonthBeforeScores(const ScoreTable& table, int month,
                                              const std::string& boardName,
                                              const FtnAddress& address) {
  std::vector<LeagueScore> scores = OwnMonthScores(table, month, boardName, address);
  ScoreTable lastThree;
  for (int i = 0; i < static_cast<int>(LastMonthPlaces); ++i)
    lastThree.Slot[1 + i] = table.Slot[LastMonthSlot + i];
  // The three slots are copied into a table of their own so that OwnMonthScores puts them through
  // the same tests.
  const std::vector<LeagueScore> kept = OwnMonthScores(lastThree, month, boardName, address);
  // Slots 21-23 are a copy of slots 1-3 once the table has turned.
  if (scores.empty()) scores = kept;
  return BestOf(std::move(scores), ThisMonthPlaces);
}

const std::vector<LeagueScore>* ListOf(const LeagueBoard& b, int month, uint64_t* sequence) {
  // Month 0 marks an unused place; without this test it would match a board that holds no list.
  // Null means no list of that month, whereas a pointer to an empty list means a month recorded
  // without scores. The sequence is written only when a list is found.
  if (month == 0) return nullptr;
  if (b.Month == month) {
    if (sequence != nullptr) *sequence = b.Sequence;
    return &b.Scores;
  }
  if (b.PrevMonth == month) {
    if (sequence != nullptr) *sequence = b.PrevSequence;
    return &b.PrevScores;
  }
  return nullptr;
}

bool MonthIsClockError(const LeagueState& state, const LeagueConfig& config, const LeagueNow& now) {
  if (!config.IsHub || state.Month == 0 || state.Month <= now.Latest) return false;
  // The hub's own list is no witness, since it is dated by the hub's own clock; one other board
  // with a list of that month or a later one is enough to keep the month.
  return std::none_of(state.Boards.begin(), state.Boards.end(), [&](const LeagueBoard& b) {
    return !SameBoard(b.Address, config.Address) && b.Month >= state.Month;
  });
}

MonthChange HubMonth(LeagueState& state, const LeagueConfig& config, const LeagueNow& now,
                     std::vector<std::string>& lines) {
  if (MonthIsClockError(state, config, now)) {
    lines.push_back("the league's month " + MonthText(state.Month) +
                    " is ahead of this board's clock (" + MonthText(now.Today) +
                    ") and of every member's month: a clock that ran ahead made it, and the "
                    "league is in " +
                    MonthText(now.Today) + " again");
    // Set without TurnMonth, since no month has ended; MergeBoards builds this month's list anew
    // from the boards' lists.
    state.Month = now.Today;
    // Cut at Latest and not at Today: with Today 4/2026 and Latest 5/2026, a member already in May
    // keeps its list.
    for (LeagueBoard& b : state.Boards) DropListsAfter(b, now.Latest);
    return MonthChange::ClockError;
  }
  if (state.Month != 0 && state.Month > now.Latest)
    lines.push_back("this board's clock (" + MonthText(now.Today) +
                    ") is behind the league's month " + MonthText(state.Month) +
                    ", which members' months hold: check the clock");
  // Month 0 is a state that has had no month yet: it takes Today, with no list to turn. A step
  // over several months turns the table just once.
  if (state.Month != 0 && now.Today <= state.Month) return MonthChange::None;
  if (state.Month != 0) TurnMonth(state.Table);
  state.Month = now.Today;
  return MonthChange::Turned;
}

bool DropRemovedBoards(LeagueState& state, const LeagueConfig& config,
                       std::vector<std::string>& lines) {
  const auto inLeague = [&](const FtnAddress& a) {
    return SameBoard(a, config.Address) || FindMember(config, a) != nullptr;
  };
  bool dropped = false;
  // The lines are made before the erase, while the records still have the names.
  for (const LeagueBoard& b : state.Boards)
    if (!inLeague(b.Address)) {
      lines.push_back(FtnAddressText(b.Address) + " " + b.Name +
                      " is no longer in the list of members: its scores leave the table");
      dropped = true;
    }
  std::erase_if(state.Boards, [&](const LeagueBoard& b) { return !inLeague(b.Address); });
  LeagueTable& t = state.Table;
  // The table is swept too, because last month's three and the best may hold scores that are in no
  // board's list any more, and MergeBoards would keep those.
  for (std::vector<LeagueScore>* list : {&t.ThisMonth, &t.LastMonth, &t.Best}) {
    const std::size_t before = list->size();
    std::erase_if(*list, [&](const LeagueScore& s) { return !inLeague(s.BoardAddress); });
    dropped = dropped || list->size() != before;
  }
  return dropped;
}

std::string MemberBoardName(const LeagueConfig& config, const LeagueState& state,
                            const FtnAddress& address, const std::string& claimed) {
  // A name given in the settings wins over whatever the board claims, and is not compared with
  // other boards' names.
  const LeagueMember* member = FindMember(config, address);
  if (member != nullptr && !member->Name.empty()) return member->Name;
  // Told by how it reads: "Oil  Patch" or "OIL PATCH" is Oil Patch's name too.
  const auto usedByAnother = [&](const std::string& name) {
    if (SameShownName(name, config.Board)) return true;
    for (const LeagueMember& m : config.Members)
      if (!SameBoard(m.Address, address) && SameShownName(m.Name, name)) return true;
    for (const LeagueBoard& b : state.Boards)
      if (!SameBoard(b.Address, address) && SameShownName(b.Name, name)) return true;
    return false;
  };
  // A claimed name that shows as blank or reads like another board's gives way to the address.
  // Names already held count, so of two boards claiming "Oil Patch" the one on record keeps it.
  if (!ShownForm(claimed).empty() && claimed != FtnAddressText(address) && !usedByAnother(claimed))
    return claimed;
  return CleanText(FtnAddressText(address), BoardNameCapacity);
}

void NameBoards(LeagueState& state, const LeagueConfig& config) {
  for (LeagueBoard& b : state.Boards) {
    if (SameBoard(b.Address, config.Address)) continue;
    // The name held is judged again as if newly claimed, so a name added to the settings takes
    // effect here. A board that fell back to its address stays with it until a packet claims a
    // name again or the settings give one.
    b.Name = MemberBoardName(config, state, b.Address, b.Name);
    SetBoardOfScores(b);
  }
  for (std::vector<LeagueScore>* list :
       {&state.Table.ThisMonth, &state.Table.LastMonth, &state.Table.Best})
    for (LeagueScore& s : *list)
      if (const LeagueBoard* b = FindBoard(state, s.BoardAddress)) s.Board = b->Name;
}

// Needs state.Month to be settled by HubMonth first. This month's list is built from nothing but
// the boards' lists, so a list sent twice cannot count twice; last month's three follow, and the
// best comes last because it looks at the front of both.
void MergeBoards(LeagueState& state) {
  std::vector<LeagueScore> all;
  std::vector<const LeagueBoard*> boards;
  for (const LeagueBoard& b : state.Boards) {
    boards.push_back(&b);
    if (const std::vector<LeagueScore>* list = ListOf(b, state.Month))
      all.insert(all.end(), list->begin(), list->end());
  }
  state.Table.ThisMonth = BestOf(std::move(all), ThisMonthPlaces);
  MergeLastMonth(state.Table, state.Month, boards);
  KeepNewBest(state.Table);
}

// Gives the names of the lists that lost something, joined by commas, or an empty text when none
// did. It knows nothing of months: a list emptied by TurnMonth counts as poorer.
std::string TablePoorer(const LeagueTable& before, const LeagueTable& after) {
  std::string what;
  const auto add = [&](const char* name, const std::vector<LeagueScore>& b,
                       const std::vector<LeagueScore>& a) {
    if (ListPoorer(b, a)) what += std::string(what.empty() ? "" : ", ") + name;
  };
  add("this month's list", before.ThisMonth, after.ThisMonth);
  add("last month's three", before.LastMonth, after.LastMonth);
  add("the all-time best", before.Best, after.Best);
  return what;
}

// Tests in order the form, the league, the addressee, the sender, the signature, the month and the
// sequence. The signature comes before the last two, so a verdict with HeldAlready or Older set is
// about a packet signed with the sender's key. p is filled along the way even if the packet is
// refused, so it is for use only with a good verdict.
Verdict JudgePacket(const LeagueConfig& config, const LeagueState& state, std::string_view bytes,
                    const LeagueNow& now, LeaguePacket& p) {
  std::string problem;
  if (!DecodePacket(bytes, p, problem)) return Refuse(problem);
  const std::string from = FtnAddressText(p.From);
  if (!AsciiSameBlind(p.LeagueId, config.LeagueId))
    return Refuse("of another league (" + p.LeagueId + ", this one is " + config.LeagueId + ")");
  if (!SameBoard(p.To, config.Address))
    return Refuse("addressed to " + FtnAddressText(p.To) + ", not to this board");
  const PublicKey* key = &config.HubKey;
  if (config.IsHub) {
    if (p.Kind != PacketKind::MemberMonth)
      return Refuse("a hub's table, and this board is the hub");
    const LeagueMember* member = FindMember(config, p.From);
    if (member == nullptr) return Refuse("from " + from + ", which is not in the list of members");
    key = &member->Key;
  } else {
    if (p.Kind != PacketKind::HubTable) return Refuse("a member's month, and this board is no hub");
    if (!SameBoard(p.From, config.Hub))
      return Refuse("from " + from + ", which is not the hub (" + FtnAddressText(config.Hub) + ")");
  }
  if (!PacketSignedBy(bytes, *key))
    return Refuse("not signed with the key " + std::string(DoorFileName(DoorFileId::LeagueConfig)) +
                  " gives " + from + " (a changed byte, another board's key or an old one)");
  // The hub takes the month it has just left (a late packet) and the next
  // one as soon as a clock can be in it; a member takes the hub's month,
  // older than its table's only when that one came of a clock that ran ahead.
  const int oldest = config.IsHub ? state.Month - 1 : state.Month;
  const bool heldAhead = !config.IsHub && state.Month > now.Latest;
  if (state.Month != 0 && p.Month < oldest && !heldAhead)
    return Refuse("stale: of " + MonthText(p.Month) + ", and the league is in " +
                  MonthText(state.Month));
  // While the league's month is ahead of the hub's clock, the hub still takes members' packets of
  // that month; a member goes by its clock alone.
  if (p.Month > std::max(config.IsHub ? state.Month : 0, now.Latest))
    return Refuse("future-dated: of " + MonthText(p.Month) + ", and this board's clock is in " +
                  MonthText(now.Today) + " (no board's clock can be in that month yet)");
  if (config.IsHub) {
    for (const LeagueScore& s : p.Scores)
      if (MonthOfScore(s) != p.Month)
        return Refuse("damaged: a score dated outside the packet's month");
    if (const LeagueBoard* held = FindBoard(state, p.From)) {
      uint64_t sequence = 0;
      // Compared only with the list of the same month, so a late April packet is not refused
      // because May's has a higher number.
      if (ListOf(*held, p.Month, &sequence) != nullptr && p.Sequence <= sequence)
        return Older(p, sequence);
      // KeepList has one place for an earlier month, and this packet would push a newer list out
      // of it.
      if (ListOf(*held, p.Month) == nullptr && p.Month < held->PrevMonth)
        return Refuse("stale: of " + MonthText(p.Month) + ", and the hub holds " + from +
                      "'s months " + MonthText(held->PrevMonth) + " and " + MonthText(held->Month));
    }
  } else if (p.Month == state.Month && p.Sequence <= state.TableSequence) {
    // Sequences count only within one month here: a table of another month that passed the tests
    // above is taken whatever its number.
    return Older(p, state.TableSequence);
  }
  return Verdict{true, {}};
}

// Needs a packet that JudgePacket accepted with the same settings: the hub's branch uses the
// member it looks up without testing for null.
void TakePacket(const LeagueConfig& config, LeagueState& state, const LeaguePacket& p,
                const Stamp& now) {
  if (!config.IsHub) {
    state.Month = p.Month;
    state.TableSequence = p.Sequence;
    state.TableTaken = now;
    state.Table = p.Table;
    // What the hub reports to hold of this board, as TablePacket filled it in.
    state.HeldMonth = p.HeldMonth;
    state.HeldSequence = p.HeldSequence;
    return;
  }
  const LeagueMember* member = FindMember(config, p.From);
  LeagueBoard* board = FindBoard(state, p.From);
  if (board == nullptr) {
    state.Boards.push_back(LeagueBoard{});
    // Taken after the push, which may move the records and would leave an earlier pointer
    // dangling.
    board = &state.Boards.back();
    board->Address = member->Address;
  }
  board->Name = MemberBoardName(config, state, board->Address, p.BoardName);
  KeepList(*board, p.Month, p.Sequence, p.Scores, now);
  SetBoardOfScores(*board);
}

// Works on a copy of the board's record and writes it back only if something changed. The months
// returned are those that got a new sequence number, the month before ahead of the current one.
std::vector<int> PutOwnMonths(LeagueState& state, const FtnAddress& address,
                              const std::string& boardName, const ScoreTable& hallOfFame, int month,
                              const LocalDateTime& now, OwnPut how) {
  LeagueBoard own;
  own.Address = address;
  if (const LeagueBoard* held = FindBoard(state, address)) own = *held;
  // Noted before the lists go: a record that lost lists to a clock set back has to be stored even
  // when no month is put.
  const bool clockBack = own.Month > month;
  DropListsAfter(own, month);
  const bool renamed = own.Name != boardName;
  own.Name = boardName;
  // Has to come before the comparisons below, which look at whole scores, the board's name
  // included; under an old name every score would seem new.
  SetBoardOfScores(own);
  std::vector<int> put;
  // The month before: what was sent of it, and what the hall of fame holds
  // that was not (its table may keep only the top three by now).
  const std::vector<LeagueScore>* sent = ListOf(own, month - 1);
  std::vector<LeagueScore> before = sent != nullptr ? *sent : std::vector<LeagueScore>();
  bool more = false;
  // Adds to what was sent and does not replace it: if 12 scores were sent and the hall of fame now
  // keeps 3 of them, the 12 stay.
  for (const LeagueScore& s : OwnMonthBeforeScores(hallOfFame, month - 1, boardName, address))
    if (std::find(before.begin(), before.end(), s) == before.end()) {
      before.push_back(s);
      more = true;
    }
  // A month before that was sent also goes again under a new board name, or when Both is asked
  // for.
  if (more || (sent != nullptr && (renamed || how == OwnPut::Both))) {
    KeepList(own, month - 1, NextSequence(state, now), BestOf(before, ThisMonthPlaces),
             StampOf(now));
    put.push_back(month - 1);
  }
  std::vector<LeagueScore> scores = OwnMonthScores(hallOfFame, month, boardName, address);
  const std::vector<LeagueScore>* held = ListOf(own, month);
  // With IfChanged a month goes only when its list differs from the one held, and an empty month
  // not yet recorded does not go. The other two put it even when it is empty or unchanged.
  if (how != OwnPut::IfChanged || (held == nullptr ? !scores.empty() : *held != scores)) {
    KeepList(own, month, NextSequence(state, now), std::move(scores), StampOf(now));
    put.push_back(month);
  }
  if (put.empty() && !clockBack) return put;
  if (LeagueBoard* held = FindBoard(state, address))
    *held = std::move(own);
  else
    state.Boards.push_back(std::move(own));
  return put;
}

// Reads the recorded lists, so PutOwnMonths has to come first. Built again from the same record
// the packet bears the same sequence, which a hub that has it answers with HeldAlready.
LeaguePacket OwnMonthPacket(const LeagueConfig& config, const LeagueState& state, int month) {
  LeaguePacket p;
  p.Kind = PacketKind::MemberMonth;
  p.LeagueId = config.LeagueId;
  p.From = config.Address;
  p.To = config.Hub;
  p.Month = month;
  if (const LeagueBoard* own = FindBoard(state, config.Address)) {
    p.BoardName = own->Name;
    if (const std::vector<LeagueScore>* list = ListOf(*own, month, &p.Sequence)) p.Scores = *list;
  }
  return p;
}

LeaguePacket TablePacket(const LeagueConfig& config, const LeagueState& state,
                         const FtnAddress& member, uint64_t sequence) {
  LeaguePacket p;
  p.Kind = PacketKind::HubTable;
  p.LeagueId = config.LeagueId;
  p.From = config.Address;
  p.To = member;
  p.Month = state.Month;
  p.Sequence = sequence;
  p.Table = state.Table;
  // Tells the member the newest of its lists that the hub holds; with no record of it the two
  // fields keep their defaults.
  if (const LeagueBoard* held = FindBoard(state, member)) {
    p.HeldMonth = held->Month;
    p.HeldSequence = held->Sequence;
  }
  return p;
}

LeagueView ViewOfLeague(const LeagueConfig& config, const LeagueState& state,
                        const LeagueNow& now) {
  if (config.IsHub) {
    // The hub's steps run on a copy, so that showing the page changes no state; the lines they
    // report are dropped here.
    LeagueState turned = state;
    std::vector<std::string> lines;
    HubMonth(turned, config, now, lines);
    DropRemovedBoards(turned, config, lines);
    NameBoards(turned, config);
    MergeBoards(turned);
    return LeagueView{turned.Month, turned.Table};
  }
  LeagueView view{state.Month == 0 ? now.Today : state.Month, state.Table};
  const LeagueBoard* own = FindBoard(state, config.Address);
  if (own == nullptr) return view;
  // This board's callers under the name the hub's table gives them.
  LeagueBoard mine = *own;
  // Takes the name from the board's rows in the hub's table; with no row there the board's own
  // name stays.
  for (const std::vector<LeagueScore>* list :
       {&view.Table.ThisMonth, &view.Table.LastMonth, &view.Table.Best})
    for (const LeagueScore& s : *list)
      if (SameBoard(s.BoardAddress, mine.Address)) mine.Name = s.Board;
  SetBoardOfScores(mine);
  if (const std::vector<LeagueScore>* list = ListOf(mine, view.Month)) {
    std::vector<LeagueScore>& shown = view.Table.ThisMonth;
    // The board's rows in the hub's table give way to its own list, so that a score already merged
    // does not show twice and a newer one shows before the hub's next table. Without a list of
    // that month the hub's rows stay.
    std::erase_if(shown,
                  [&](const LeagueScore& s) { return SameBoard(s.BoardAddress, mine.Address); });
    shown.insert(shown.end(), list->begin(), list->end());
    shown = BestOf(std::move(shown), ThisMonthPlaces);
  }
  // Only this board's list is at hand here, so the other boards' places come from the three the
  // hub sent.
  MergeLastMonth(view.Table, view.Month, {&mine});
  KeepNewBest(view.Table);
  return view;
}
