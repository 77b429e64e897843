#include "door/league/league_rules.h"

#include <algorithm>

#include "door/state/door_files.h"
#include "platform/text/ascii.h"

namespace {

// Days from 2000-03-01 (a year that starts after its leap day), so that
// every later date counts up without a table of months.
int64_t DaysSince2000(int year, int month, int day) {
  if (month <= 2) --year;
  const int64_t era = year >= 0 ? year / 400 : (year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 730425;  // 730425: 0000-03-01 to 2000-03-01
}

uint64_t SecondsSince2000(const LocalDateTime& t) {
  const int64_t days = DaysSince2000(t.Year, t.Month, t.Day);
  const int64_t seconds = days * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
  return seconds > 0 ? static_cast<uint64_t>(seconds) : 0;
}

void KeepNewBest(LeagueTable& table) {
  if (table.ThisMonth.empty()) return;
  if (table.Best.empty() || table.ThisMonth.front().Amount > table.Best.front().Amount)
    table.Best = {table.ThisMonth.front()};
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

const LeagueMember* FindMember(const LeagueConfig& config, const FtnAddress& address) {
  for (const LeagueMember& m : config.Members)
    if (SameBoard(m.Address, address)) return &m;
  return nullptr;
}

Verdict Refuse(std::string reason) {
  return Verdict{false, std::move(reason)};
}

Verdict Older(const LeaguePacket& p, uint64_t held) {
  Verdict v = Refuse("replayed or older: sequence " + std::to_string(p.Sequence) +
                     ", and the table holds " + std::to_string(held) + " of " + MonthText(p.Month));
  v.HeldAlready = p.Sequence == held;
  return v;
}

}  // namespace

uint64_t NextSequence(LeagueState& state, const LocalDateTime& now) {
  state.OwnSequence = std::max(state.OwnSequence + 1, SecondsSince2000(now));
  return state.OwnSequence;
}

std::vector<LeagueScore> OwnMonthScores(const ScoreTable& table, int month,
                                        const std::string& boardName, const FtnAddress& address) {
  std::vector<LeagueScore> scores;
  for (int i = 1; i <= ThisMonthSlots; ++i) {
    const ScoreEntry& e = table.Slot[i];
    if (e.Amount <= 0 || e.Month < 1 || e.Month > 12 || e.Day < 1 || e.Day > 31 ||
        MonthOf(e.Year, e.Month) != month)
      continue;
    scores.push_back(LeagueScore{CleanText(EntryName(e), CallerNameCapacity), boardName, address,
                                 e.Amount, e.Year, static_cast<uint8_t>(e.Month),
                                 static_cast<uint8_t>(e.Day)});
  }
  return scores;
}

bool ChangeLeagueMonth(LeagueState& state, int today) {
  if (state.Month != 0 && today <= state.Month) return false;
  TurnMonth(state.Table);
  state.Month = today;
  return true;
}

bool DropRemovedBoards(LeagueState& state, const LeagueConfig& config) {
  const auto removed = [&](const LeagueBoard& b) {
    return !SameBoard(b.Address, config.Address) && FindMember(config, b.Address) == nullptr;
  };
  const std::size_t before = state.Boards.size();
  std::erase_if(state.Boards, removed);
  if (state.Boards.size() == before) return false;
  MergeBoards(state);
  return true;
}

void MergeBoards(LeagueState& state) {
  std::vector<LeagueScore> all;
  for (const LeagueBoard& b : state.Boards)
    if (b.Month == state.Month) all.insert(all.end(), b.Scores.begin(), b.Scores.end());
  state.Table.ThisMonth = BestOf(std::move(all), ThisMonthPlaces);
  KeepNewBest(state.Table);
}

Verdict JudgePacket(const LeagueConfig& config, const LeagueState& state, std::string_view bytes,
                    int today, LeaguePacket& p) {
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
  if (p.Month < state.Month)
    return Refuse("stale: of " + MonthText(p.Month) + ", and the league is in " +
                  MonthText(state.Month));
  if (p.Month > today)
    return Refuse("future-dated: of " + MonthText(p.Month) + ", and this board's clock is in " +
                  MonthText(today));
  if (config.IsHub) {
    for (const LeagueScore& s : p.Scores)
      if (MonthOf(s.Year, s.Month) != p.Month)
        return Refuse("damaged: a score dated outside the packet's month");
    const LeagueBoard* held = FindBoard(state, p.From);
    if (held != nullptr && held->Month == p.Month && p.Sequence <= held->Sequence)
      return Older(p, held->Sequence);
  } else if (p.Month == state.Month && p.Sequence <= state.TableSequence) {
    return Older(p, state.TableSequence);
  }
  return Verdict{true, {}};
}

void TakePacket(const LeagueConfig& config, LeagueState& state, const LeaguePacket& p,
                const Stamp& now) {
  if (!config.IsHub) {
    state.Month = p.Month;
    state.TableSequence = p.Sequence;
    state.TableTaken = now;
    state.Table = p.Table;
    state.HeldMonth = p.HeldMonth;
    state.HeldSequence = p.HeldSequence;
    return;
  }
  const LeagueMember* member = FindMember(config, p.From);
  LeagueBoard* board = FindBoard(state, p.From);
  if (board == nullptr) {
    state.Boards.push_back(LeagueBoard{});
    board = &state.Boards.back();
    board->Address = member->Address;
  }
  board->Name = p.BoardName.empty() ? member->Name : p.BoardName;
  board->Month = p.Month;
  board->Sequence = p.Sequence;
  board->Taken = now;
  board->Scores = p.Scores;
  for (LeagueScore& s : board->Scores) {
    s.Board = board->Name;
    s.BoardAddress = board->Address;
  }
}

void PutOwnMonth(const LeagueConfig& config, LeagueState& state, const std::string& boardName,
                 const std::vector<LeagueScore>& scores, int month, const LocalDateTime& now) {
  LeagueBoard* own = FindBoard(state, config.Address);
  if (own == nullptr) {
    state.Boards.push_back(LeagueBoard{});
    own = &state.Boards.back();
    own->Address = config.Address;
  }
  own->Name = boardName;
  own->Month = month;
  own->Sequence = NextSequence(state, now);
  own->Taken = StampOf(now);
  own->Scores = scores;
  for (LeagueScore& s : own->Scores) {
    s.Board = boardName;
    s.BoardAddress = config.Address;
  }
  if (config.IsHub) MergeBoards(state);
}

LeaguePacket OwnMonthPacket(const LeagueConfig& config, const LeagueState& state) {
  LeaguePacket p;
  p.Kind = PacketKind::MemberMonth;
  p.LeagueId = config.LeagueId;
  p.From = config.Address;
  p.To = config.Hub;
  if (const LeagueBoard* own = FindBoard(state, config.Address)) {
    p.Month = own->Month;
    p.Sequence = own->Sequence;
    p.BoardName = own->Name;
    p.Scores = own->Scores;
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
  if (const LeagueBoard* held = FindBoard(state, member)) {
    p.HeldMonth = held->Month;
    p.HeldSequence = held->Sequence;
  }
  return p;
}

LeagueView ViewOfLeague(const LeagueConfig& config, const LeagueState& state, int today) {
  LeagueView view{state.Month, state.Table};
  const LeagueBoard* own = FindBoard(state, config.Address);
  const auto ownList = [&] {
    if (own == nullptr || own->Month != view.Month) return;
    std::vector<LeagueScore>& list = view.Table.ThisMonth;
    std::erase_if(list,
                  [&](const LeagueScore& s) { return SameBoard(s.BoardAddress, own->Address); });
    list.insert(list.end(), own->Scores.begin(), own->Scores.end());
    list = BestOf(std::move(list), ThisMonthPlaces);
    KeepNewBest(view.Table);
  };
  ownList();
  if (view.Month == 0 || today > view.Month) {
    TurnMonth(view.Table);
    view.Month = today;
    ownList();
  }
  return view;
}
