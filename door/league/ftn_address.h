// A board's FTN address, zone:net/node[.point][@domain], and where the BSO
// outbound keeps a node's files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t DomainCapacity = 32;

struct FtnAddress {
  uint16_t Zone = 0, Net = 0, Node = 0, Point = 0;
  std::string Domain;  // lower case; empty when not given
};

// Parses text as a whole: false, with what is wrong in problem, for anything
// else. Zone 1-65535; net, node and point 0-65535; a domain of letters,
// digits, "-", "_" and "." (at most 32).
bool ParseFtnAddress(std::string_view text, FtnAddress& address, std::string& problem);
// "21:1/101", "21:1/101.5@testnet": the point only when it is not 0.
std::string FtnAddressText(const FtnAddress& address);
// The same board: the numbers equal, and the domains equal (case-blind) or
// one of them not given, as a board may be named with or without its network.
bool SameBoard(const FtnAddress& a, const FtnAddress& b);

// The node's files in a BSO outbound, relative to the outbound folder of
// defaultZone: "00010065" for 1/101, "00010065.pnt/00000005" for its point
// 5, each in "PATH.015/" instead when the node's zone (21) is another.
struct BsoPlace {
  std::string ZoneFolder;   // "" for the default zone's own folder, ".015" otherwise
  std::string PointFolder;  // "" for a node, "00010065.pnt" for a point
  std::string Base;         // "00010065" or "00000005"
};
BsoPlace BsoPlaceOf(const FtnAddress& address, uint16_t defaultZone);
