/*
 * Turns a league packet into signed bytes and back, and makes and recognizes packet file names.
 * Encoding and decoding go through the same fields in the same order, so a change to one needs the
 * same change in the other. Decoding checks form only: who signed the bytes is a separate
 * question, put to PacketSignedBy with the sender's key.
 */
#include "door/league/packet.h"

#include <algorithm>
#include <cstdio>

#include "platform/text/ascii.h"

namespace {

constexpr std::string_view Magic("DLG\x1A", 4);
// The magic, one byte each for version and kind, and the signature: at this size cutting the
// signature off cannot underflow.
constexpr std::size_t SmallestPacket = Magic.size() + 2 + SignatureSize;

}  // namespace

std::string EncodePacket(const LeaguePacket& p, const KeySeed& seed) {
  ByteWriter w;
  w.Bytes.append(Magic);
  w.U8(PacketVersion);
  w.U8(static_cast<uint32_t>(p.Kind));
  w.Text(p.LeagueId);
  w.Address(p.From);
  w.Address(p.To);
  w.Month(p.Month);
  w.U64(p.Sequence);
  if (p.Kind == PacketKind::MemberMonth) {
    w.Text(p.BoardName);
    w.Scores(p.Scores, false);
  } else {
    w.Month(p.HeldMonth);
    w.U64(p.HeldSequence);
    w.Table(p.Table);
  }
  // The signature covers everything before it, magic and version included, so it must be appended
  // last.
  w.Bytes += SignDetached(w.Bytes, seed);
  return w.Bytes;
}

// On false, p may be partly filled and must not be used.
bool DecodePacket(std::string_view bytes, LeaguePacket& p, std::string& problem) {
  p = LeaguePacket();
  if (bytes.size() > PacketSizeLimit) {
    problem = "oversized: " + std::to_string(bytes.size()) + " bytes (at most " +
              std::to_string(PacketSizeLimit) + ")";
    return false;
  }
  // Compares only as many bytes as there are: "DL" or an empty input passes here and is called
  // truncated below.
  if (bytes.substr(0, Magic.size()) != Magic.substr(0, bytes.size())) {
    problem = "not a league packet";
    return false;
  }
  if (bytes.size() < SmallestPacket) {
    problem = "truncated";
    return false;
  }
  ByteReader r(bytes.substr(0, bytes.size() - SignatureSize));
  r.At = Magic.size();
  r.NoUtf8C1 = true;
  const uint32_t version = r.U8();
  if (version != PacketVersion) {
    problem = "of version " + std::to_string(version) + ", which this door does not know";
    return false;
  }
  const uint32_t kind = r.U8();
  if (kind != 1 && kind != 2) {
    problem = "damaged: a packet of kind " + std::to_string(kind);
    return false;
  }
  p.Kind = static_cast<PacketKind>(kind);
  p.LeagueId = r.Text(LeagueIdCapacity, "a league ID");
  // Reading goes on after a fault, which is looked at once at the end; asking Ok() first keeps the
  // earlier fault as the reason.
  if (r.Ok() && !ValidLeagueId(p.LeagueId)) r.Fail("a league ID that is none");
  p.From = r.Address("a sender");
  p.To = r.Address("an addressee");
  p.Month = r.Month("the month");
  p.Sequence = r.U64();
  if (p.Kind == PacketKind::MemberMonth) {
    p.BoardName = r.Text(BoardNameCapacity, "a board's name");
    p.Scores = r.Scores(ThisMonthPlaces, false, "a month");
    // The rows take their board from the packet's own header.
    for (LeagueScore& s : p.Scores) {
      s.Board = p.BoardName;
      s.BoardAddress = p.From;
    }
  } else {
    p.HeldMonth = r.Month("the month held");
    p.HeldSequence = r.U64();
    p.Table = r.Table();
  }
  if (r.Ok() && !r.AtEnd()) r.Fail("bytes after the lists");
  if (!r.Ok()) {
    // A packet cut short ends in what should have been its signature.
    problem = r.Fault();
    return false;
  }
  return true;
}

bool PacketSignedBy(std::string_view bytes, const PublicKey& key) {
  if (bytes.size() < SignatureSize) return false;
  const std::size_t body = bytes.size() - SignatureSize;
  return VerifyDetached(bytes.substr(0, body), bytes.substr(body), key);
}

std::string PacketFileName(uint32_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "%08x.dlg", number);
  return name;
}

bool IsPacketFileName(std::string_view name) {
  if (name.size() != 12 || !AsciiSameBlind(name.substr(8), ".dlg")) return false;
  for (char c : name.substr(0, 8))
    if (!IsAsciiHexDigit(c)) return false;
  return true;
}

bool IsArrivedPacketName(std::string_view name) {
  if (name.size() <= 12) return IsPacketFileName(name);
  // For a name of 13 characters this is empty, not out of range: "0000002a.dlg.7" passes,
  // "0000002a.dlg." does not.
  const std::string_view number = name.substr(13);
  return name[12] == '.' && IsPacketFileName(name.substr(0, 12)) && !number.empty() &&
         number.size() <= 9 && std::all_of(number.begin(), number.end(), IsAsciiDigit);
}
