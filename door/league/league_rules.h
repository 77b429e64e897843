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

// The league's clocks. Each board dates its scores and its months by its own
// local clock; what every board shares is UTC, and no zone is more than 14
// hours from it. A month counts as come for the league once some board's
// right clock can be in it: a day ahead of UTC, which leaves the zones' 14
// hours and 10 hours of a clock running fast.
inline constexpr int64_t LeagueClockTolerance = 24 * 3600;

struct LeagueNow {
  LocalDateTime Local;  // this board's clock
  int Today = 0;        // its month
  int Latest = 0;       // the latest month a board can be in now: UTC plus the tolerance
};
LeagueNow LeagueNowOf(const LocalDateTime& local, int32_t utcOffset);
LeagueNow LeagueClockNow();

// The board's own lists from its hall of fame as the league carries them,
// their names made printable: the scores of slots 1-20 dated in month; for
// the month before, those of slots 1-20 while the board's table has not
// turned, else the top three it keeps of it in slots 21-23.
std::vector<LeagueScore> OwnMonthScores(const ScoreTable& table, int month,
                                        const std::string& boardName, const FtnAddress& address);
std::vector<LeagueScore> OwnMonthBeforeScores(const ScoreTable& table, int month,
                                              const std::string& boardName,
                                              const FtnAddress& address);

// A board's list of month, or nullptr when none is kept (with its sequence).
const std::vector<LeagueScore>* ListOf(const LeagueBoard& board, int month,
                                       uint64_t* sequence = nullptr);

// The hub's month, as its clock sets it: once the clock is in a later month,
// this month's top three become last month's (when it had any scores) and the
// list starts empty. A month held that is past the latest month a clock can
// be in now, and that no member's list is of, was made by a clock that ran
// ahead: the month goes back to the clock's, and the lists made by that clock
// go. Lines for the log say what was done.
enum class MonthChange : uint8_t { None, Turned, ClockError };
MonthChange HubMonth(LeagueState& state, const LeagueConfig& config, const LeagueNow& now,
                     std::vector<std::string>& lines);
// The month held as a clock error (HubMonth would set it back): for --league.
bool MonthIsClockError(const LeagueState& state, const LeagueConfig& config, const LeagueNow& now);
// The hub drops the boards its list no longer names (itself excepted): their
// scores leave every list of the table. True when one went.
bool DropRemovedBoards(LeagueState& state, const LeagueConfig& config,
                       std::vector<std::string>& lines);
// The name beside a member's callers: the hub's Member line's; the name the
// board gave itself only when the line has none and no other board of the
// league uses it; else the board's address.
std::string MemberBoardName(const LeagueConfig& config, const LeagueState& state,
                            const FtnAddress& address, const std::string& claimed);
// Every member's name as MemberBoardName gives it, in its lists and the table.
void NameBoards(LeagueState& state, const LeagueConfig& config);
// The hub's table from its boards: this month's top twenty of every board's
// list of this month; last month's three from every board's list of last
// month (a late packet counts) where it holds one; the all-time best when one
// of them beats it.
void MergeBoards(LeagueState& state);
// What the table lost that the one before held (a list shorter, or a place
// lower), in words; empty when nothing. The month the same on both.
std::string TablePoorer(const LeagueTable& before, const LeagueTable& after);

// A packet judged: Taken, or the reason it is refused.
struct Verdict {
  bool Taken = false;
  std::string Reason;
  // The very packet the state holds already (one sequence never signs two
  // packets): taken by a toss stopped before it removed it, not a replay.
  bool HeldAlready = false;
  // Older than the packet of its board and month the state holds: a replay,
  // unless that one is still in the inbound beside it (see TossInbound).
  bool Older = false;
};
// Judges a packet that came for this board against the configuration and
// the state, and decodes it into packet. Refused: damaged, truncated or
// oversized; another league's; for another board; of the wrong kind for this
// board's part; from a board not in the list, or not the hub; not signed by
// the key this board's configuration holds for its sender; of a month before
// the one the league has just left (the hub), or before the table held (a
// member) (stale); of a month no clock can be in yet (future-dated); not newer
// than the one held for its board and month.
Verdict JudgePacket(const LeagueConfig& config, const LeagueState& state, std::string_view bytes,
                    const LeagueNow& now, LeaguePacket& packet);
// Takes a packet JudgePacket took: on the hub a member's month, beside its
// list of the month before or after (MergeBoards then makes the table, once
// for all the packets of a toss), on a member the hub's table.
void TakePacket(const LeagueConfig& config, LeagueState& state, const LeaguePacket& packet,
                const Stamp& now);

// This board's own lists, of month and of the month before, into its own
// board: this month's when it changed, the month before's when
// the hall of fame holds a score of it not yet sent (a send that did not get
// the lock, a game that ended at midnight). Each one put gets a new sequence
// number; the months put, oldest first.
enum class OwnPut : uint8_t {
  IfChanged,
  ThisMonth,  // this month's always
  Both,       // this month's and the month before's (when there is one) always
};
std::vector<int> PutOwnMonths(LeagueState& state, const FtnAddress& address,
                              const std::string& boardName, const ScoreTable& hallOfFame, int month,
                              const LocalDateTime& now, OwnPut put);
// A member's packet of its own list of month to the hub.
LeaguePacket OwnMonthPacket(const LeagueConfig& config, const LeagueState& state, int month);
// The hub's table for one member, with what the hub holds of that member's month.
LeaguePacket TablePacket(const LeagueConfig& config, const LeagueState& state,
                         const FtnAddress& member, uint64_t sequence);

// The table as this board shows it now: the league's, in the hub's month (on
// the hub turned as its next piece of work will turn it), with this board's
// own lists in place of the ones the table holds of it (its own are never
// older).
struct LeagueView {
  int Month = 0;
  LeagueTable Table;
};
LeagueView ViewOfLeague(const LeagueConfig& config, const LeagueState& state, const LeagueNow& now);
