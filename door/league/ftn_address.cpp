/*
 * Reads, writes and compares FTN addresses and turns them into BSO outbound names. ParseFtnAddress
 * consumes its text from the front: its helpers either remove what they recognise or leave the
 * text alone and return false. Text left over at the end makes the whole address invalid. The
 * other functions work on the parsed numbers, and nothing is kept between calls.
 */
#include "door/league/ftn_address.h"

#include <cstdio>

#include "platform/text/ascii.h"

namespace {

// A decimal number of at most five digits up to max, taken from the front of text.
bool TakeNumber(std::string_view& text, uint32_t max, uint16_t& value) {
  // A sixth digit is read only to be refused, so v stays at 999999 or below and cannot wrap:
  // "65535" passes, "65536" fails on max and "000021" on its length.
  std::size_t n = 0;
  uint32_t v = 0;
  while (n < text.size() && n < 6 && IsAsciiDigit(text[n])) v = v * 10 + (text[n++] - '0');
  if (n == 0 || n > 5 || v > max) return false;
  value = static_cast<uint16_t>(v);
  text.remove_prefix(n);
  return true;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

bool DomainChar(char c) {
  return IsAsciiDigit(c) || (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z') || c == '-' ||
         c == '_' || c == '.';
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  // The width is a minimum: zone 21 in 3 digits gives "015", zone 4096 gives "1000".
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

}  // namespace

bool ParseFtnAddress(std::string_view text, FtnAddress& address, std::string& problem) {
  const std::string shown(text);
  problem = "\"" + shown + "\" is not an FTN address (zone:net/node[.point][@domain])";
  // Filled apart from the result, so the caller's address keeps its old value when a part fails.
  FtnAddress a;
  if (!TakeNumber(text, 65535, a.Zone) || a.Zone == 0 || !TakeChar(text, ':') ||
      !TakeNumber(text, 65535, a.Net) || !TakeChar(text, '/') || !TakeNumber(text, 65535, a.Node))
    return false;
  if (TakeChar(text, '.') && !TakeNumber(text, 65535, a.Point)) return false;
  if (TakeChar(text, '@')) {
    if (text.empty() || text.size() > DomainCapacity) return false;
    for (char c : text) {
      if (!DomainChar(c)) return false;
      a.Domain.push_back(AsciiLower(c));
    }
    text = {};
  }
  if (!text.empty()) return false;
  problem.clear();
  address = a;
  return true;
}

std::string FtnAddressText(const FtnAddress& a) {
  std::string text =
      std::to_string(a.Zone) + ":" + std::to_string(a.Net) + "/" + std::to_string(a.Node);
  if (a.Point != 0) text += "." + std::to_string(a.Point);
  if (!a.Domain.empty()) text += "@" + a.Domain;
  return text;
}

bool SameBoard(const FtnAddress& a, const FtnAddress& b) {
  if (a.Zone != b.Zone || a.Net != b.Net || a.Node != b.Node || a.Point != b.Point) return false;
  // A missing domain matches any other, so 21:1/101 equals both 21:1/101@a and 21:1/101@b, though
  // those two differ.
  return a.Domain.empty() || b.Domain.empty() || AsciiSameBlind(a.Domain, b.Domain);
}

BsoPlace BsoPlaceOf(const FtnAddress& a, uint16_t defaultZone) {
  BsoPlace place;
  if (a.Zone != defaultZone) place.ZoneFolder = "." + Hex(a.Zone, 3);
  const std::string node = Hex(a.Net, 4) + Hex(a.Node, 4);
  if (a.Point == 0) {
    place.Base = node;
  } else {
    place.PointFolder = node + ".pnt";
    place.Base = Hex(a.Point, 8);
  }
  return place;
}
