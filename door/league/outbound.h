// Sending through the mailer: a packet is written whole into the league's
// spool in the program's directory, then moved into the mailer's BSO outbound
// and listed in the node's crash flow file ("^" before its path: the mailer
// deletes it once sent), under the node's busy lock. When the mailer holds
// the lock the packet stays in the spool, and the next send takes it along;
// nothing ever waits for the mailer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/league/league_config.h"
#include "door/league/league_state.h"
#include "door/league/packet.h"

// The steps of the league's work where a process may be killed ("spooled",
// "saved", "node locked", "listed", "moved", ...): a test's hook stops the
// process there to show what the next piece of work finds. No hook: nothing.
void SetLeagueStepHook(void (*hook)(std::string_view step));
void LeagueStep(std::string_view step);

// Where the outbound keeps a node's files: its folder (with a trailing "/")
// and the base of its flow and lock files. The configuration's Outbound is
// the folder of the hub's zone.
struct NodeOutbound {
  std::string Folder;
  std::string Base;
  std::string Flow() const { return Folder + Base + ".clo"; }
  std::string Busy() const { return Folder + Base + ".bsy"; }
};
NodeOutbound OutboundOf(const LeagueConfig& config, const FtnAddress& node);

// Writes the packet, signed with the board's key, into the spool under a new
// name: 0 or the errno, with the name given.
int SpoolPacket(const LeagueConfig& config, const LeagueFiles& files, const LeaguePacket& packet,
                std::string& name);

// Moves what the spool holds into the outbound: for each node only its
// newest packet of each kind (the older ones are snapshots it replaces, and
// go). Lines for the log: what was queued, and what waits and why.
std::vector<std::string> FlushSpool(const LeagueConfig& config, const LeagueFiles& files);

// What waits for the mailer: spooled packets, and league packets listed in
// the flow file of each node given that are still in the outbound (the
// mailer deletes each one it has carried).
struct WaitingPacket {
  std::string Path;
  FtnAddress To;
  int Month = 0;
  uint64_t Sequence = 0;  // 0: not a packet this door can read
  int64_t AgeSeconds = 0;
};
struct Waiting {
  std::vector<WaitingPacket> Spool;
  std::vector<WaitingPacket> Outbound;
};
Waiting WaitingPackets(const LeagueConfig& config, const LeagueFiles& files,
                       const std::vector<FtnAddress>& nodes);
// The highest sequence of this board's own packets in the spool: a process
// killed before it saved the state leaves one signed with a number the state
// does not hold yet.
uint64_t HighestSpooledSequence(const LeagueConfig& config, const LeagueFiles& files);
