// Sending through the mailer: a packet is written whole into the league's
// spool in the program's directory, then moved into the mailer's BSO outbound
// and listed in the node's crash flow file ("^" before its path: the mailer
// deletes it once sent), under the node's busy lock. When the mailer holds
// the lock the packet stays in the spool, and the next send takes it along;
// nothing ever waits for the mailer.
#pragma once

#include <string>
#include <vector>

#include "door/league/league_config.h"
#include "door/league/league_state.h"
#include "door/league/packet.h"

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
// the flow file of each node given that are still in the outbound.
struct Waiting {
  std::vector<std::string> Spool;  // "name for 21:1/100"
  std::vector<std::pair<FtnAddress, int>> Outbound;
};
Waiting WaitingPackets(const LeagueConfig& config, const LeagueFiles& files,
                       const std::vector<FtnAddress>& nodes);
