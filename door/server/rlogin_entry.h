// The rlogin entry (derrikon --rlogin): one connection on standard input and
// output, as inetd and a systemd Accept=yes socket give it. Its handshake is
// read within RloginHandshakeSeconds, judged against BOARDS.CFG in the
// program's directory and given a node; then the caller plays as on any
// socket line, or reads one line that says why not, and the connection
// closes. Every connection is a line in the server's log, DERSERV.LOG, with
// the peer's address.
#pragma once

#include <string>

#include "door/server/admission.h"
#include "door/server/server_nodes.h"

// What the entry made of a connection.
struct RloginAnswer {
  Refusal Why = Refusal::None;
  std::string Peer;  // the peer's address, or "-" when the connection has none
  std::string Kept;  // the caller's name as the door keeps it
  std::string Tag;
  int Minutes = 0;
  bool Closed = false;  // the connection ended before its handshake was whole
  NodeHold Node;
};

// A line of the server's log in dir: the date and time, the peer's address
// and text (made printable).
void AppendServerLog(const std::string& dir, const std::string& peer, const std::string& text);

// Reads and judges the connection on fd, with dir's BOARDS.CFG: the zero byte
// that starts the session and a log line when it is taken; when it is
// refused, the line that says why, the log's line, and the connection closed
// for sending and read to its end (within a bound) so the line arrives.
RloginAnswer AnswerRloginConnection(int fd, const std::string& dir);

// The entry: the connection on standard input answered; a refusal ends the
// program with code 1; a caller taken is put in the door state, with the
// connection as COM1 spoken as rlogin, and the door's start-up finished.
void RloginStartup();
