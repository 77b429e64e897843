// The league's rules, on the state alone (no files): which packet is taken
// and which refused, how the hub merges the boards' months into the table,
// how the month changes, and the table a board shows its callers.
//
// Every list a board sends is its whole month, with a sequence number higher
// than any it signed before: the newest per board and month wins, so a
// packet that arrives twice, late or out of order changes nothing, and the
// next one repairs one that was lost.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/league/league_config.h"
#include "door/league/league_state.h"
#include "door/league/packet.h"
#include "door/shell/hall_of_fame.h"

// The sequence number of this board's next packet: above the last one, and
// never below the seconds of now since 2000, so that a board whose state was
// lost still sends packets newer than its old ones.
uint64_t NextSequence(LeagueState& state, const LocalDateTime& now);

// This month's list of the board's own hall of fame as the league carries it:
// the scores of slots 1-20 dated in month, their names made printable.
std::vector<LeagueScore> OwnMonthScores(const ScoreTable& table, int month,
                                        const std::string& boardName, const FtnAddress& address);

// The hub's month change, as the board's own table makes it: once the hub's
// clock is in a later month, this month's top three become last month's (when
// it had any scores) and the list starts empty. True when the state changed.
bool ChangeLeagueMonth(LeagueState& state, int today);
// The hub drops the boards its list no longer names (itself excepted): their
// scores leave this month's table. True when one went.
bool DropRemovedBoards(LeagueState& state, const LeagueConfig& config);
// The hub's table from its boards: this month's top twenty of every board's
// list of this month, and the all-time best when this month's first beats it.
void MergeBoards(LeagueState& state);

// A packet judged: Taken, or the reason it is refused.
struct Verdict {
  bool Taken = false;
  std::string Reason;
  // The very packet the state holds already (one sequence never signs two
  // packets): taken by a toss stopped before it removed it, not a replay.
  bool HeldAlready = false;
};
// Judges a packet that came for this board against the configuration and
// the state (today the month of this board's clock), and decodes it into
// packet. Refused: damaged, truncated or oversized; another league's; for
// another board; of the wrong kind for this board's part; from a board not
// in the list, or not the hub; not signed by the key this board's
// configuration holds for its sender; of a month before the league's
// (stale) or after this board's clock's (future-dated); not newer than the
// one held for its board and month.
Verdict JudgePacket(const LeagueConfig& config, const LeagueState& state, std::string_view bytes,
                    int today, LeaguePacket& packet);
// Takes a packet JudgePacket took: on the hub a member's month (MergeBoards
// then makes the table, once for all the packets of a toss), on a member the
// hub's table.
void TakePacket(const LeagueConfig& config, LeagueState& state, const LeaguePacket& packet,
                const Stamp& now);

// This board's own month: on the hub merged into the table at once, on a
// member kept as what it sends. The packet to the hub, for a member (nothing
// to send for the hub, whose table goes to every member instead).
void PutOwnMonth(const LeagueConfig& config, LeagueState& state, const std::string& boardName,
                 const std::vector<LeagueScore>& scores, int month, const LocalDateTime& now);
LeaguePacket OwnMonthPacket(const LeagueConfig& config, const LeagueState& state);
// The hub's table for one member, with what the hub holds of that member's month.
LeaguePacket TablePacket(const LeagueConfig& config, const LeagueState& state,
                         const FtnAddress& member, uint64_t sequence);

// The table as this board shows it on a day of month today: the league's
// (the hub's), turned to today's month the way the hub will turn it when this
// board's clock is ahead, with this board's own list in place of the one the
// table holds of it (its own is never older).
struct LeagueView {
  int Month = 0;
  LeagueTable Table;
};
LeagueView ViewOfLeague(const LeagueConfig& config, const LeagueState& state, int today);
