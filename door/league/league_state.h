// What a board keeps of its league, in DERLEAG.DAT beside the hall of fame:
// on the hub every board's newest month and the table merged from them, on a
// member the hub's newest table and what this board last sent. Its files in
// the program's directory, the update lock every writer holds, and the
// league's log.
//
// DERLEAG.DAT: magic "DLS" 1Ah, version 2, the league's ID, the league's
// month, the sequence of the table (a member: the hub's table kept), when it
// came, the last sequence this board signed, the month and sequence of this
// board's own month the hub holds (a member), the table (three lists as in the
// hub's packet), then a 32-bit count of boards and each board: address, name,
// month, sequence, its scores (as in a member's packet), when they came, the
// sequence and moment of the last table queued to it, and the month, sequence
// and scores of its list of the month before; last, a new league ID seen once
// and waiting to be confirmed (empty when none). Version 1 (without the
// month before and the ID waiting) is still read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/league/league_data.h"
#include "platform/host/host_io.h"

inline constexpr std::size_t StateSizeLimit = 16 * 1024 * 1024;
inline constexpr std::size_t BoardsLimit = 65535;

// A board as the state holds it: on the hub each member that sent or was
// sent something, and the hub itself; on a member, only itself.
struct LeagueBoard {
  FtnAddress Address;
  std::string Name;
  int Month = 0;  // of the newest list taken (the hub) or sent (a member's own)
  uint64_t Sequence = 0;
  std::vector<LeagueScore> Scores;
  Stamp Taken;                // when that list came, or was made
  uint64_t SentSequence = 0;  // the hub: the last table queued to the board
  Stamp Sent;
  // The newest list of a month before Month (0: none kept): a late packet of
  // the month the league has just left still counts for last month's three.
  int PrevMonth = 0;
  uint64_t PrevSequence = 0;
  std::vector<LeagueScore> PrevScores;
  bool operator==(const LeagueBoard& o) const;
};

struct LeagueState {
  std::string LeagueId;
  int Month = 0;  // the league's month: the hub's; 0 before the first
  uint64_t TableSequence = 0;
  Stamp TableTaken;
  uint64_t OwnSequence = 0;  // the last sequence this board signed
  int HeldMonth = 0;         // a member: its own month as the hub holds it
  uint64_t HeldSequence = 0;
  LeagueTable Table;
  std::vector<LeagueBoard> Boards;
  // A league ID LEAGUE.CFG gave that is not this table's, seen by a toss or
  // a game (which do nothing under it): taken only by --league-send.
  std::string PendingId;
  bool operator==(const LeagueState& o) const;
};

std::string EncodeLeagueState(const LeagueState& state);
// False with what is wrong for bytes that are not a whole state.
bool DecodeLeagueState(std::string_view bytes, LeagueState& state, std::string& problem);

LeagueBoard* FindBoard(LeagueState& state, const FtnAddress& address);
const LeagueBoard* FindBoard(const LeagueState& state, const FtnAddress& address);

// The league's files in the program's directory dir (with its trailing "/").
struct LeagueFiles {
  std::string State;     // DERLEAG.DAT
  std::string Lock;      // DERLEAG.LCK, never renamed
  std::string Log;       // DERLEAG.LOG
  std::string Bulletin;  // DERLEAG.TXT
  std::string Spool;     // DERLEAG.SPL/: packets the mailer's lock kept back
  std::string Refused;   // DERLEAG.BAD/: packets refused, each with its reason beside it
  std::string SetAside;  // DERLEAG.OLD: the table of the league ID before the last change
};
LeagueFiles LeagueFilesIn(const std::string& dir);

// The update lock: every reader and writer of the state holds it, the game's
// end and the verbs alike, so a toss running while nodes play loses nothing.
// attempts tries, the time slice given away between them.
struct LeagueLock {
  LeagueLock(const LeagueFiles& files, int attempts);
  bool Held = false;
  OwnedFd Fd;
};

// Reads the state from path: a missing file is a new league's state of
// leagueId, and says so in missing. A state of another league ID is read as
// it is (the caller decides). False with the problem for a file that cannot
// be read or is damaged; it is then left as it is for the sysop.
bool LoadLeagueState(const std::string& path, std::string_view leagueId, LeagueState& state,
                     std::string& problem, bool& missing);
bool LoadLeagueState(const LeagueFiles& files, std::string_view leagueId, LeagueState& state,
                     std::string& problem, bool& missing);
// 0 or the errno.
int SaveLeagueState(const std::string& path, const LeagueState& state);
int SaveLeagueState(const LeagueFiles& files, const LeagueState& state);

// Adds dated lines to the league's log (created 0600): what was taken,
// refused, queued and why.
void LeagueLog(const LeagueFiles& files, const std::vector<std::string>& lines);
