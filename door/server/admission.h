// Whether the door server takes a connection, from its handshake, its peer's
// address and BOARDS.CFG, with no I/O; what the caller reads when it does
// not, and what the server's log says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/server/boards_config.h"
#include "door/server/rlogin_handshake.h"

enum class Refusal : uint8_t {
  None,
  NoBoards,      // no BOARDS.CFG
  ServerBroken,  // the server's own settings have a problem
  NotRlogin,     // the handshake's first byte
  TooLong,       // a field too long
  ControlByte,   // a control byte in a field
  Late,          // the handshake not whole within its time
  DoorCode,      // xtrn= names another door
  UnknownTag,    // [TAG] of no board listed
  UnknownBoard,  // no tag, and no board's password
  FieldOrder,    // the tag in the field the board's Order gives the password
  BoardBroken,   // the board's settings have a problem
  Address,       // the board may not call from the peer's address
  Password,      // the board's password is not the one given
  NoName,        // no caller's name
  ServerBusy,    // every node of the server busy
  BoardBusy,     // every node of the board busy
  NoNodeFile,    // the node locks' file cannot be opened
};

struct Admission {
  Refusal Why = Refusal::None;
  const ServedBoard* Board = nullptr;
  std::string Caller;  // as the board gave it, its tag taken off
  std::string Kept;    // "[TAG]name", cut to what the hall of fame keeps
  std::string Detail;  // for the log: the tag, the door code
};

// The connection's board and caller, or why it is refused. The password is
// compared with every listed board's in constant time.
Admission AdmitConnection(const BoardsConfig& config, const RloginHandshake& handshake,
                          std::string_view peer);
// The one line the caller reads (CR LF at its end), and the log's reason.
std::string RefusalLine(const Admission& admission, const BoardsConfig& config);
std::string RefusalReason(const Admission& admission);
