// The league's packet: one file a board sends another through the mailer,
// signed by its sender. A member sends the hub its month (a snapshot of this
// month's list, never a change to one); the hub sends each member the
// league's table.
//
//   offset  size
//   0       4   magic "DLG" 1Ah
//   4       1   version, 1
//   5       1   kind: 1 a member's month, 2 the hub's table
//   6       1+n the league's ID (n 1-32)
//   .       8+  from: zone, net, node, point (16 bits each), domain (1+n, n 0-32)
//   .       8+  to: the same
//   .       3   the month: year (16 bits), month (1-12)
//   .       8   the sequence number: higher is newer, over every packet of the sender
//   .           kind 1: the board's name (1+n, n 0-40), the number of scores
//               (0-20) and each score: caller (1+n, n 0-40), amount (32 bits,
//               above 0), year (16 bits), month, day
//           kind 2: the month and sequence of the addressee's own month the
//               hub holds (3 and 8 bytes), then three lists, each a count
//               and its scores (this month's, 0-20; last month's, 0-3; the
//               all-time best, 0-1), a score as in kind 1 with the board's
//               name and address after the caller
//   end-64  64  Ed25519 signature of every byte before it
//
// Numbers are little-endian; a text is a length byte and that many bytes, none
// of them a control byte, nor a C1 control as UTF-8 writes it (C2h 80h-9Fh). Nothing may follow the
// lists. A packet is at most PacketSizeLimit bytes, which no true one comes near.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/league/league_data.h"
#include "platform/mail/signature.h"

inline constexpr std::size_t PacketSizeLimit = 16 * 1024;
inline constexpr uint8_t PacketVersion = 1;

enum class PacketKind : uint8_t { MemberMonth = 1, HubTable = 2 };

struct LeaguePacket {
  PacketKind Kind = PacketKind::MemberMonth;
  std::string LeagueId;
  FtnAddress From, To;
  int Month = 0;
  uint64_t Sequence = 0;
  // A member's month: its name and its list, in its own order. Decoding puts
  // the sender's name and address in every score.
  std::string BoardName;
  std::vector<LeagueScore> Scores;
  // The hub's table, and what it holds of the addressee.
  int HeldMonth = 0;
  uint64_t HeldSequence = 0;
  LeagueTable Table;
};

// The packet's bytes, signed with seed.
std::string EncodePacket(const LeaguePacket& packet, const KeySeed& seed);

// Reads a packet's structure (the signature is not checked here): false with
// what is wrong ("truncated", "damaged: ...", "not a league packet", ...).
bool DecodePacket(std::string_view bytes, LeaguePacket& packet, std::string& problem);
// Whether the packet's last 64 bytes are key's signature of the rest.
bool PacketSignedBy(std::string_view bytes, const PublicKey& key);

// A packet's file name: eight lower-case hexadecimal digits and ".dlg".
std::string PacketFileName(uint32_t number);
// Whether a name is one (either case): the only files of an inbound the
// league ever touches.
bool IsPacketFileName(std::string_view name);
// A packet as the mailer may leave it in the inbound: its name, or that name
// with the mailer's ".1", ".2" ... of a second arrival under the same name.
bool IsArrivedPacketName(std::string_view name);
