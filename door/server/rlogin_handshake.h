// The rlogin handshake (RFC 1282) as the door server reads it, with no I/O:
// an empty string, the client user name, the server user name and the
// terminal's "type/speed", each ended by a zero byte. What a board puts in the
// fields (the caller's name with its [TAG], the password, a door code) is
// read from them here too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The RFC leaves the fields' lengths to the host. Boards send a few dozen
// bytes: a tag and a caller's name, a password, a terminal type and speed.
inline constexpr std::size_t RloginFieldLimit = 64;
// How long the whole handshake may take to arrive.
inline constexpr int RloginHandshakeSeconds = 10;
// The door's code, for boards that start one door by "xtrn=CODE" in the
// terminal field.
inline constexpr std::string_view RloginDoorCode = "DERRIKON";

enum class HandshakeState : uint8_t {
  Reading,  // more to come
  Whole,    // all four strings read
  Refused,  // Fault says why; nothing more is read
};
enum class HandshakeFault : uint8_t {
  None,
  NotRlogin,    // the first byte is not the empty string's zero
  TooLong,      // a field longer than RloginFieldLimit
  ControlByte,  // a control byte in a field (C0, DEL, or a C1 control as UTF-8)
};

struct RloginHandshake {
  HandshakeState State = HandshakeState::Reading;
  HandshakeFault Fault = HandshakeFault::None;
  uint8_t Field = 0;                  // the string being read: 0 the empty one, 1-3 the fields
  std::array<std::string, 3> Fields;  // client user, server user, terminal
};

// Takes bytes of the handshake: the number it took, which stops after the
// fourth zero or at the byte that refused it.
std::size_t HandshakeFeed(RloginHandshake& handshake, std::string_view bytes);
// The fewest bytes the handshake still takes (a zero for each string not yet
// ended): reading no more than this never reads past its end.
std::size_t HandshakeBytesWanted(const RloginHandshake& handshake);

// What a board's fields say.
struct BoardTagged {
  std::string Tag;   // empty: the name carries none
  std::string Name;  // the caller's name after the tag
};
// "[TAG]name": a tag of 1 to 8 letters and digits in brackets before the name.
BoardTagged SplitBoardTag(std::string_view field);
bool ValidBoardTag(std::string_view tag);
// The terminal field's type before "/speed"; a door code when the type is
// "xtrn=CODE" (case-blind), with found set.
std::string DoorCodeOf(std::string_view terminal, bool& found);
