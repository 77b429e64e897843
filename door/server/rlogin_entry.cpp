/*
 * Takes one rlogin connection from its first byte to either a seated caller or a refusal.
 * AnswerRloginConnection gathers the handshake, judges it against the boards' configuration, takes
 * a node, and then writes a lone zero byte or a zero byte followed by the reason for refusal.
 * RloginStartup runs this on standard input and copies the result into TheDoor before it hands the
 * connection over. The order matters: a node is taken only once admission has passed, and the
 * reading must stop exactly at the end of the handshake, because what follows belongs to the
 * session.
 */
#include "door/server/rlogin_entry.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "door/league/league_data.h"
#include "door/mtask/multitasker.h"
#include "door/startup/startup.h"
#include "door/state/door_state.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/host_io.h"
#include "platform/host/idle.h"
#include "platform/host/trace.h"
#include "platform/line/channel.h"
#include "platform/line/tcp_connect.h"
#include "platform/mail/mail_files.h"

namespace {

constexpr int64_t SecondNs = 1'000'000'000;
// How long a refused connection's line may take to go out, and its other
// side to end: a socket closed with input unread is reset, and the reset may
// overtake the line.
constexpr int64_t RefusalSendNs = 5 * SecondNs;
constexpr int64_t RefusalDrainNs = 2 * SecondNs;
// The drain ends at this count or at RefusalDrainNs, whichever comes first. The count is tested
// between reads, so the last read may pass it by less than one chunk.
constexpr std::size_t RefusalDrainBytes = 64 * 1024;

// The watch is there only to wake the idle wait; the loop that waits does the reading itself.
void NothingToDo(int, short) {}

enum class Received : uint8_t { Bytes, Nothing, Ended };

// What fd holds now, or a wait of the idle wait until it holds something or
// the deadline.
Received ReceiveOrWait(int fd, char* buffer, std::size_t count, std::size_t& got,
                       int64_t deadlineNs) {
  const int err = ReceiveNow(fd, buffer, count, got);
  // A successful read of no bytes is the peer's end of stream, so the count asked for must never
  // be zero.
  if (err == 0) return got > 0 ? Received::Bytes : Received::Ended;
  if (err != EAGAIN) return Received::Ended;
  // Nothing is returned even when input ended the wait: the caller's loop looks at its own
  // deadline and then reads again.
  if (ClockNowNs() < deadlineNs) HostIdleWait(deadlineNs);
  return Received::Nothing;
}

// Ends in one of three ways: h is decided, closed is set, or the deadline passes with h still
// Reading and closed still false.
void ReadHandshake(int fd, RloginHandshake& h, bool& closed) {
  const int64_t deadline = ClockNowNs() + RloginHandshakeSeconds * SecondNs;
  IdleWatchFd(fd, POLLIN, NothingToDo);
  // Four bytes are the most HandshakeBytesWanted asks for, one zero for each string; if that grew,
  // this buffer would have to grow with it.
  std::array<char, 4> chunk{};
  while (h.State == HandshakeState::Reading && ClockNowNs() < deadline) {
    std::size_t got = 0;
    // Asking only for the zeros still owed leaves the session's first bytes in the socket. With
    // Field at 2 it asks for 2 bytes: if both are zeros, the handshake ends exactly there.
    const Received r = ReceiveOrWait(fd, chunk.data(), HandshakeBytesWanted(h), got, deadline);
    if (r == Received::Ended) {
      closed = true;
      break;
    }
    if (r == Received::Bytes) HandshakeFeed(h, std::string_view(chunk.data(), got));
  }
  IdleUnwatchFd(fd);
}

void DrainToEnd(int fd) {
  const int64_t deadline = ClockNowNs() + RefusalDrainNs;
  IdleWatchFd(fd, POLLIN, NothingToDo);
  std::array<char, 4096> chunk{};
  std::size_t drained = 0;
  while (drained < RefusalDrainBytes && ClockNowNs() < deadline) {
    std::size_t got = 0;
    const Received r = ReceiveOrWait(fd, chunk.data(), chunk.size(), got, deadline);
    if (r == Received::Ended) break;
    drained += got;
  }
  IdleUnwatchFd(fd);
}

void LogProblems(const std::string& dir, const std::string& peer, const BoardsConfigRead& read) {
  for (const ConfigProblem& p : read.Problems)
    AppendServerLog(dir, peer, ProblemText(read.Path, p));
}

// ServerBusy leaves through the last return, so a value the switch does not name is refused too
// and never taken for None.
Refusal NodeRefusal(NodeResult result) {
  switch (result) {
    case NodeResult::Taken:
      return Refusal::None;
    case NodeResult::BoardBusy:
      return Refusal::BoardBusy;
    case NodeResult::NoFile:
      return Refusal::NoNodeFile;
    case NodeResult::ServerBusy:
      break;
  }
  return Refusal::ServerBusy;
}

}  // namespace

// Only text goes through CleanText; peer is written as it is given and must already be fit for one
// line of the log.
void AppendServerLog(const std::string& dir, const std::string& peer, const std::string& text) {
  const std::string when = StampText(StampOf(ClockLocalNow()));
  AppendLine(dir + std::string(DoorFileName(DoorFileId::ServerLog)),
             when + " " + peer + " " + CleanText(text, 4096), "\r\n");
}

RloginAnswer AnswerRloginConnection(int fd, const std::string& dir) {
  RloginAnswer answer;
  answer.Peer = PeerAddressText(fd);
  if (answer.Peer.empty()) answer.Peer = "-";
  RloginHandshake h;
  ReadHandshake(fd, h, answer.Closed);
  // A peer that has gone cannot read a refusal, so only the log is told. A handshake that timed
  // out is not this case: Closed is false and it goes on to AdmitConnection still marked Reading.
  if (answer.Closed && h.State == HandshakeState::Reading) {
    AppendServerLog(dir, answer.Peer, "closed during the handshake");
    return answer;
  }
  const BoardsConfigRead boards = ReadBoardsConfig(dir);
  Admission a = AdmitConnection(boards.Config, h, answer.Peer);
  // The handshake's own faults first: without the file the rest is the same.
  const bool faulted = h.Fault != HandshakeFault::None || h.State != HandshakeState::Whole;
  if (!boards.Found && !faulted) {
    a = Admission{};
    a.Why = Refusal::NoBoards;
  }
  // Board is used here without a test, so an Admission whose Why is None must carry one.
  if (a.Why == Refusal::None) {
    const NodeResult taken =
        TakeNode(dir + std::string(DoorFileName(DoorFileId::NodeLocks)), boards.Config.Nodes,
                 a.Board->Tag, a.Board->Nodes, answer.Node);
    a.Why = NodeRefusal(taken);
  }
  answer.Why = a.Why;
  if (a.Board != nullptr) {
    answer.Tag = a.Board->Tag;
    answer.Minutes = a.Board->Minutes;
  }
  if (a.Why == Refusal::None) {
    answer.Kept = a.Kept;
    // The session starts with one zero byte.
    WriteAll(fd, std::string_view("\0", 1), ClockNowNs() + RefusalSendNs);
    AppendServerLog(dir, answer.Peer, "node " + std::to_string(answer.Node.Node) + ": " + a.Kept);
    return answer;
  }
  if (a.Why == Refusal::ServerBroken || a.Why == Refusal::BoardBroken)
    LogProblems(dir, answer.Peer, boards);
  AppendServerLog(dir, answer.Peer, "refused: " + RefusalReason(a));
  // The length 1 is needed: built from the literal alone, the string would stop at the zero and be
  // empty.
  WriteAll(fd, std::string("\0", 1) + RefusalLine(a, boards.Config), ClockNowNs() + RefusalSendNs);
  // Only the sending side is closed, so that DrainToEnd can still read what the peer has sent.
  ShutdownSending(fd);
  DrainToEnd(fd);
  return answer;
}

void RloginStartup() {
  RloginAnswer answer = AnswerRloginConnection(STDIN_FILENO, TheMultitasker.ProgramDir);
  // Closed needs its own test, because a connection that ended early leaves Why at None.
  if (answer.Why != Refusal::None || answer.Closed) {
    TraceEndReason(answer.Closed ? "rlogin connection closed during its handshake"
                                 : "rlogin connection refused");
    HostExit(1);
  }
  // The node's locks are the process's until it ends.
  static NodeHold held;
  // Moved out of answer, which is destroyed when this function returns.
  held = std::move(answer.Node);
  TheDoor.CallerName = answer.Kept;
  TheDoor.CallerNameKnown = true;
  TheDoor.NodeNumber = held.Node;
  // The sysop's status line names the node beside the caller and their board.
  TheDoor.CallerDetail = "node " + std::to_string(held.Node);
  TheDoor.CallerDetailKnown = true;
  TheDoor.TimeLimitKnown = true;
  TheDoor.TimeLimitMinutes = static_cast<int16_t>(answer.Minutes);
  TheDoor.LocalOnly = false;
  TheDoor.FossilPort = 0;
  HandOverRloginConnection(1);
  DoorStartupForCaller();
}
