/*
 * Turns a handshake that has been read, the peer's address and the parsed settings into an
 * Admission, and an Admission into words. AdmitConnection checks the handshake first, then the
 * server's settings and the door asked for, then finds the board by tag or else by password, and
 * last applies that board's own rules. The first check that fails ends it with a reason and a
 * detail, from which RefusalLine makes the caller's text and RefusalReason the log's. Nothing is
 * kept between calls, but a taken Admission points into the BoardsConfig, which must outlive it.
 */
#include "door/server/admission.h"

#include "door/state/door_state.h"
#include "door/term/settings_file.h"
#include "platform/text/ascii.h"
#include "platform/text/printable.h"

namespace {

// Board, Caller and Kept stay at their defaults, so a refusal names its board through Detail
// alone.
Admission Refused(Refusal why, std::string detail = {}) {
  Admission a;
  a.Why = why;
  a.Detail = std::move(detail);
  return a;
}

bool AddressAllowed(const ServedBoard& board, std::string_view peer) {
  // Without a From line the peer is not even parsed, so a peer whose address cannot be read still
  // passes here; with one, such a peer is turned away below.
  if (board.From.empty()) return true;
  NetAddress address{};
  if (!ParseNetAddress(peer, address)) return false;
  for (const AddressRange& range : board.From)
    if (AddressInRange(address, range)) return true;
  return false;
}

// The fields the board's order gives: the caller's and the password's.
const std::string& NameField(const ServedBoard& b, const RloginHandshake& h) {
  // Both accessors return a reference into the handshake, not a copy: AdmitConnection compares
  // addresses to learn which field it was given.
  return b.Order == FieldOrder::Rfc ? h.Fields[0] : h.Fields[1];
}
const std::string& PasswordField(const ServedBoard& b, const RloginHandshake& h) {
  return b.Order == FieldOrder::Rfc ? h.Fields[1] : h.Fields[0];
}

// The board a tag names, case-blind.
const ServedBoard* BoardOfTag(const BoardsConfig& c, std::string_view tag) {
  for (const ServedBoard& b : c.Boards)
    if (AsciiSameBlind(b.Tag, tag)) return &b;
  return nullptr;
}

// Without a tag: the first board whose password was given, every board's
// compared whatever the outcome, so the time says nothing of which matched.
const ServedBoard* BoardOfPassword(const BoardsConfig& c, const RloginHandshake& h) {
  const ServedBoard* found = nullptr;
  for (const ServedBoard& b : c.Boards) {
    // A board without a password is passed over, so a caller reaches it by its tag alone. If two
    // boards share a password, the one listed first is taken.
    const bool same = b.HasPassword && SameDigest(DigestOfSecret(PasswordField(b, h)), b.Password);
    if (same && found == nullptr) found = &b;
  }
  return found;
}

}  // namespace

Admission AdmitConnection(const BoardsConfig& c, const RloginHandshake& h, std::string_view peer) {
  switch (h.Fault) {
    case HandshakeFault::NotRlogin:
      return Refused(Refusal::NotRlogin);
    case HandshakeFault::TooLong:
      return Refused(Refusal::TooLong);
    case HandshakeFault::ControlByte:
      return Refused(Refusal::ControlByte);
    case HandshakeFault::None:
      break;
  }
  // Asked after the faults, so that a handshake cut short by a fault is refused for that fault and
  // not as late.
  if (h.State != HandshakeState::Whole) return Refused(Refusal::Late);
  if (c.Broken) return Refused(Refusal::ServerBroken);
  bool coded = false;
  const std::string code = DoorCodeOf(h.Fields[2], coded);
  // The code counts only when the third field names a door; with coded false the connection goes
  // on whatever the field holds.
  if (coded && !AsciiSameBlind(code, RloginDoorCode))
    return Refused(Refusal::DoorCode, CleanText(code, RloginFieldLimit));

  // The tag is where the caller's name is, which the board's order says.
  const ServedBoard* board = nullptr;
  BoardTagged name;
  // Both fields are searched because the order is a setting of the board, which is unknown until
  // its tag is found. A tag that names no board ends the search at once, with no fallback to the
  // password.
  for (int field = 0; field < 2 && board == nullptr; ++field) {
    const BoardTagged tagged = SplitBoardTag(h.Fields[field]);
    if (tagged.Tag.empty()) continue;
    board = BoardOfTag(c, tagged.Tag);
    if (board == nullptr) return Refused(Refusal::UnknownTag, tagged.Tag);
    // Under Order rfc the name is Fields[0], so "[AB]Joe" arriving in Fields[1] is refused here.
    // Going on would take the caller's name for the password and the password for the name.
    if (&NameField(*board, h) != &h.Fields[field]) return Refused(Refusal::FieldOrder, board->Tag);
    name = tagged;
  }
  if (board == nullptr) {
    board = BoardOfPassword(c, h);
    if (board == nullptr) return Refused(Refusal::UnknownBoard);
    // No tag was found in either field, so the name is used whole, from the field that the matched
    // board's order gives.
    name.Name = NameField(*board, h);
  }
  // Must come before the address and password checks, as a broken board may lack what they rely
  // on: a From line that failed to parse adds no range, and AddressAllowed reads an empty list as
  // any address.
  if (board->Broken) return Refused(Refusal::BoardBroken, board->Tag);
  if (!AddressAllowed(*board, peer)) return Refused(Refusal::Address, board->Tag);
  // Decides for boards found by tag; one found by its password has already matched. A board
  // without a password asks for none.
  if (board->HasPassword && !SameDigest(DigestOfSecret(PasswordField(*board, h)), board->Password))
    return Refused(Refusal::Password, board->Tag);
  const std::string_view caller = TrimBlanks(name.Name);
  // Catches an empty name, one of blanks alone, and a tag with nothing after it.
  if (caller.empty()) return Refused(Refusal::NoName, board->Tag);

  Admission a;
  // A pointer to an element of c.Boards: adding boards to that configuration or destroying it
  // leaves the pointer dangling.
  a.Board = board;
  // The name kept below takes the tag as the settings spell it, not as the caller typed it, so
  // "[ab]Joe" and "[AB]Joe" come to the same kept name when the board is listed as AB.
  a.Caller = std::string(caller);
  // The name kept carries the board's tag, so that two boards' callers of
  // one name never share a place in the hall of fame or the league.
  StoreText(a.Kept, "[" + board->Tag + "]" + a.Caller, CallerTextCapacity);
  // Set on success too, so that a caller refused later because the board's nodes are busy still
  // has the tag for both texts.
  a.Detail = board->Tag;
  return a;
}

std::string RefusalLine(const Admission& a, const BoardsConfig& c) {
  // Built for every reason but meaningful only where Detail holds a tag; for DoorCode it holds the
  // door's code, and that case uses Detail directly.
  const std::string board = "[" + a.Detail + "]";
  std::string line;
  switch (a.Why) {
    case Refusal::None:
      // A taken connection gets an empty string, without even the CR LF.
      return {};
    case Refusal::NoBoards:
      line = "This door server lists no boards yet: it takes no callers.";
      break;
    case Refusal::ServerBroken:
      line = "This door server's settings have a problem: its sysop finds it in the server's log.";
      break;
    case Refusal::NotRlogin:
      line = "This is a door server: it speaks rlogin.";
      break;
    case Refusal::TooLong:
      line = "A field of the rlogin handshake is longer than " + std::to_string(RloginFieldLimit) +
             " bytes.";
      break;
    case Refusal::ControlByte:
      line = "A field of the rlogin handshake holds a control byte.";
      break;
    case Refusal::Late:
      line = "The rlogin handshake did not arrive whole within " +
             std::to_string(RloginHandshakeSeconds) + " seconds.";
      break;
    case Refusal::DoorCode:
      line = "This door server has no door " + a.Detail + ": its door is " +
             std::string(RloginDoorCode) + ".";
      break;
    case Refusal::UnknownTag:
      line = "This door server lists no board " + board + ".";
      break;
    case Refusal::UnknownBoard:
      line = "This door server knows no board by this name and password.";
      break;
    case Refusal::FieldOrder:
      line = "Board " + board +
             " sends the caller's name in the field this door server takes for the password "
             "(see its Order).";
      break;
    case Refusal::BoardBroken:
      line = "This door server's settings for board " + board +
             " have a problem: its sysop finds it in the server's log.";
      break;
    case Refusal::Address:
      line = "Board " + board + " may not call this door server from this address.";
      break;
    case Refusal::Password:
      line = "The password is wrong.";
      break;
    case Refusal::NoName:
      line = "The rlogin handshake names no caller.";
      break;
    case Refusal::ServerBusy:
      line = "All " + std::to_string(c.Nodes) +
             " nodes of this door server are busy: try again later.";
      break;
    case Refusal::BoardBusy:
      // AdmitConnection does not give this reason itself. Whoever sets it should leave Board and
      // Detail as the admission filled them, or the line says 0 nodes and names no board.
      line = "All " + std::to_string(a.Board != nullptr ? a.Board->Nodes : 0) + " nodes of board " +
             board + " are busy: try again later.";
      break;
    case Refusal::NoNodeFile:
      line = "This door server cannot give out nodes now: its sysop finds why in the server's log.";
      break;
  }
  return line + "\r\n";
}

std::string RefusalReason(const Admission& a) {
  switch (a.Why) {
    case Refusal::None:
      return "taken";
    case Refusal::NoBoards:
      return "no " + std::string(DoorFileName(DoorFileId::BoardsConfig));
    case Refusal::ServerBroken:
      return "the server's settings have a problem";
    case Refusal::NotRlogin:
      return "not an rlogin handshake";
    case Refusal::TooLong:
      return "a handshake field too long";
    case Refusal::ControlByte:
      return "a control byte in the handshake";
    case Refusal::Late:
      return "the handshake not whole in time";
    case Refusal::DoorCode:
      return "door code " + a.Detail;
    case Refusal::UnknownTag:
      return "unknown board [" + a.Detail + "]";
    case Refusal::UnknownBoard:
      return "no tag and no board's password";
    case Refusal::FieldOrder:
      return "board [" + a.Detail + "]: the fields in the other order";
    case Refusal::BoardBroken:
      return "board [" + a.Detail + "]: its settings have a problem";
    case Refusal::Address:
      return "board [" + a.Detail + "]: address not allowed";
    case Refusal::Password:
      // The log names the board, while the caller's line says only that the password is wrong.
      return "board [" + a.Detail + "]: wrong password";
    case Refusal::NoName:
      return "board [" + a.Detail + "]: no caller's name";
    case Refusal::ServerBusy:
      return "every node busy";
    case Refusal::BoardBusy:
      return "board [" + a.Detail + "]: every node of the board busy";
    case Refusal::NoNodeFile:
      return std::string(DoorFileName(DoorFileId::NodeLocks)) + " cannot be opened";
  }
  // Reached only by a value outside the enumeration, since each reason returns above.
  return {};
}
