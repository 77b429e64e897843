/*
 * Reads the rlogin opening as a state machine that can be fed in pieces of any size, and takes
 * apart what boards pack into its fields. All progress is kept in the RloginHandshake, so a string
 * may be split across calls to HandshakeFeed. SplitBoardTag and DoorCodeOf work on plain text and
 * keep no state.
 */
#include "door/server/rlogin_handshake.h"

#include <algorithm>

#include "platform/text/ascii.h"

namespace {

// c after the field's bytes so far: a C0 control, DEL, or the second byte of
// a C1 control as UTF-8 writes it (C2h, then 80h-9Fh: CSI is C2h 9Bh), which
// a UTF-8 terminal obeys when the name is shown.
bool ControlByte(const std::string& field, char c) {
  const auto b = static_cast<uint8_t>(c);
  if (b < 0x20 || b == 0x7F) return true;
  // 80h-9Fh is refused only straight after C2h: C3h 89h passes, and so does a 9Bh that opens a
  // field.
  return b >= 0x80 && b <= 0x9F && !field.empty() && static_cast<uint8_t>(field.back()) == 0xC2;
}

void Refuse(RloginHandshake& h, HandshakeFault fault) {
  h.State = HandshakeState::Refused;
  h.Fault = fault;
}

bool LetterOrDigit(char c) {
  return IsAsciiDigit(c) || (AsciiUpper(c) >= 'A' && AsciiUpper(c) <= 'Z');
}

}  // namespace

std::size_t HandshakeFeed(RloginHandshake& h, std::string_view bytes) {
  std::size_t taken = 0;
  while (h.State == HandshakeState::Reading && taken < bytes.size()) {
    const char c = bytes[taken++];
    if (h.Field == 0) {
      if (c != '\0') {
        Refuse(h, HandshakeFault::NotRlogin);
        break;
      }
      h.Field = 1;
      continue;
    }
    if (c == '\0') {
      // Field counts the zeros seen: the empty string's makes it 1, the terminal's makes it 4.
      if (++h.Field == 4) h.State = HandshakeState::Whole;
      continue;
    }
    std::string& field = h.Fields[h.Field - 1];
    if (ControlByte(field, c)) {
      Refuse(h, HandshakeFault::ControlByte);
    } else if (field.size() == RloginFieldLimit) {
      // A field of exactly 64 bytes passes; a 65th byte before the zero refuses it.
      Refuse(h, HandshakeFault::TooLong);
    } else {
      field.push_back(c);
    }
  }
  return taken;
}

std::size_t HandshakeBytesWanted(const RloginHandshake& h) {
  return h.State == HandshakeState::Reading ? 4u - h.Field : 0u;
}

bool ValidBoardTag(std::string_view tag) {
  return !tag.empty() && tag.size() <= 8 && std::all_of(tag.begin(), tag.end(), LetterOrDigit);
}

BoardTagged SplitBoardTag(std::string_view field) {
  BoardTagged split;
  const std::size_t close = field.find(']');
  // "[AB]Joe" gives the tag AB and the name Joe, while "[A-B]Joe" stays whole as the name. Since
  // '[' comes first, close is at least 1 and close - 1 cannot wrap.
  if (field.starts_with('[') && close != std::string_view::npos &&
      ValidBoardTag(field.substr(1, close - 1))) {
    split.Tag = std::string(field.substr(1, close - 1));
    field.remove_prefix(close + 1);
  }
  split.Name = std::string(field);
  return split;
}

std::string DoorCodeOf(std::string_view terminal, bool& found) {
  const std::string_view type = terminal.substr(0, terminal.find('/'));
  constexpr std::string_view Prefix = "xtrn=";
  // found is needed beside the result: a bare "xtrn=" sets it and returns an empty code.
  found = type.size() >= Prefix.size() && AsciiSameBlind(type.substr(0, Prefix.size()), Prefix);
  return found ? std::string(type.substr(Prefix.size())) : std::string();
}
