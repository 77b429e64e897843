// The rlogin entry on a connection: the handshake within its time (the fake
// clock's), the zero answer or the one line of a refusal, and the log.
#include "door/server/rlogin_entry.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/host/clock.h"
#include "platform/host/idle.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace std::string_literals;

// The fake clock counts nanoseconds; the times below are written as multiples of this.
constexpr int64_t Second = 1'000'000'000;

// A socket pair stands in for the network: Door goes to the code under test, and Board is the end
// the test plays. A Unix socket has no IP address, so a board with a From line refuses this caller
// and one without it takes it.
struct BoardConnection {
  int Door = -1, Board = -1;
  BoardConnection() {
    int fds[2];
    // An EXPECT, since ASSERT returns from its function and cannot be used in a constructor.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Door = fds[0];
    Board = fds[1];
  }
  ~BoardConnection() {
    close(Door);
    if (Board >= 0) close(Board);
  }
  // The board sends bytes at a moment of the fake clock.
  void SendAt(int64_t at, std::string bytes) {
    // The bytes are copied into the scheduled call, but the connection is held by pointer, so it
    // must still exist when the moment comes.
    FakeScheduleAt(at, [this, bytes] {
      ASSERT_EQ(write(Board, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    });
  }
  // Everything the door sent, up to its end of sending.
  std::string Received() {
    std::string all;
    char chunk[256];
    // Stops at 0, when the door has shut its side, and at -1, when nothing is waiting. It never
    // blocks, so it belongs after the door's answer, and a second call returns only what came
    // since.
    for (ssize_t n; (n = recv(Board, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;) all.append(chunk, n);
    return all;
  }
};

// The s suffix keeps the zeros inside the string. The escapes are octal, so a field that began
// with a digit from 0 to 7 would be swallowed by the zero before it.
const std::string Handshake = "\0[OPB]Anne Hollis\0s3cret\0ansi-bbs/38400\0"s;

TEST(RloginEntry, AWholeHandshakeInPiecesIsAnsweredWithOneZero) {
  ScratchDir dir;
  WriteFileBytes(dir / "BOARDS.CFG", "Board OPB\nPassword s3cret\nTime 45\n");
  BoardConnection c;
  // The first 7 bytes are the zero, "[OPB]" and the A of Anne, so the break falls inside the name
  // and the door has to wait for the rest.
  c.SendAt(1 * Second, Handshake.substr(0, 7));
  // The first keys of the game come in the same write as the end of the handshake; a door that
  // read as much as it could would lose them.
  c.SendAt(2 * Second, Handshake.substr(7) + "keys");
  const RloginAnswer a = AnswerRloginConnection(c.Door, dir / "");
  EXPECT_EQ(a.Why, Refusal::None);
  EXPECT_EQ(a.Kept, "[OPB]Anne Hollis");
  EXPECT_EQ(a.Minutes, 45);
  EXPECT_EQ(a.Node.Node, 1);
  EXPECT_EQ(c.Received(), "\0"s);
  // What came after the handshake is the game's: it was left in the connection.
  char rest[8] = {};
  // Read from the door's own end, as the game would: exactly the 4 bytes of "keys" are still
  // there.
  EXPECT_EQ(recv(c.Door, rest, sizeof rest, MSG_DONTWAIT), 4);
  EXPECT_EQ(std::string(rest, 4), "keys");
  EXPECT_NE(ReadFileBytes(dir / "DERSERV.LOG").find(" - node 1: [OPB]Anne Hollis\r\n"),
            std::string::npos);
}

TEST(RloginEntry, EachRefusalIsOneLineTheConnectionClosedAndALogLine) {
  struct Case {
    std::string Boards;  // empty: no BOARDS.CFG
    std::string Late;    // sent at 11 seconds, after the handshake's time
    std::string Line, Log;
  };
  // The board KC has the very password this caller sends, yet the tag decides and the caller is
  // refused as unknown. For the faulty From line the caller hears only that the settings have a
  // problem, while the log names the line and the word. For the late case, only whether Late is
  // empty counts: what is sent is the rest of Handshake.
  const Case cases[] = {
      {"", "", "This door server lists no boards yet: it takes no callers.", "no BOARDS.CFG"},
      {"Board OPB\nPassword other\n", "", "The password is wrong.", "board [OPB]: wrong password"},
      {"Board KC\nPassword s3cret\n", "", "This door server lists no board [OPB].",
       "unknown board [OPB]"},
      {"Board OPB\nPassword s3cret\nFrom 192.0.2.0/24\n", "",
       "Board [OPB] may not call this door server from this address.",
       "board [OPB]: address not allowed"},
      {"Board OPB\nPassword s3cret\nFrom 192.0.2.0/24 here\n", "",
       "This door server's settings for board [OPB] have a problem",
       "BOARDS.CFG, line 3: From: \"here\" is no IPv4 or IPv6 address"},
      {"Board OPB\nPassword s3cret\n", "x",
       "The rlogin handshake did not arrive whole within 10 seconds.",
       "the handshake not whole in time"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    if (!c.Boards.empty()) WriteFileBytes(dir / "BOARDS.CFG", c.Boards);
    BoardConnection b;
    // The clock starts again at 0 for each case, so the seconds below count from the call's
    // beginning.
    UseFakeClock(0);
    if (c.Late.empty()) {
      b.SendAt(Second, Handshake);
    } else {
      // These 10 bytes are the zero and "[OPB]Anne". The rest comes a second after the limit of
      // 10, and board and password are right, so time is the only ground for refusal.
      b.SendAt(Second, Handshake.substr(0, 10));
      b.SendAt(11 * Second, Handshake.substr(10));
    }
    const RloginAnswer a = AnswerRloginConnection(b.Door, dir / "");
    EXPECT_NE(a.Why, Refusal::None) << c.Line;
    // Refused at 10 seconds, and the connection drained by 12.
    if (!c.Late.empty()) {
      EXPECT_LT(ClockNowNs(), 13 * Second);
    }
    const std::string got = b.Received();
    IdleReset();
    // The zero goes out even to a refused caller, ahead of the line.
    EXPECT_EQ(got.substr(0, 1), "\0"s);
    EXPECT_NE(got.find(c.Line), std::string::npos) << got;
    EXPECT_TRUE(got.ends_with(".\r\n")) << got;
    // The door sends nothing more: its side of the connection is shut.
    char more = 0;
    // With everything already read by Received, 0 means the end of the stream; a connection that
    // was merely quiet would give -1.
    EXPECT_EQ(recv(b.Board, &more, 1, MSG_DONTWAIT), 0);
    const std::string log = ReadFileBytes(dir / "DERSERV.LOG");
    EXPECT_NE(log.find(c.Log), std::string::npos) << log;
    EXPECT_NE(log.find(" - "), std::string::npos) << log;
    // A refused caller never reaches the game, so no score file may appear.
    EXPECT_FALSE(PathExists(dir / "DERRBBS.DAT"));
  }
}

TEST(RloginEntry, ABoardThatHangsUpMidHandshakeIsLoggedAndGetsNoLine) {
  ScratchDir dir;
  WriteFileBytes(dir / "BOARDS.CFG", "Board OPB\nPassword s3cret\n");
  BoardConnection c;
  c.SendAt(Second, Handshake.substr(0, 5));
  // Only the sending side is shut, so the test can still read whatever the door might answer.
  FakeScheduleAt(2 * Second, [&c] { shutdown(c.Board, SHUT_WR); });
  const RloginAnswer a = AnswerRloginConnection(c.Door, dir / "");
  EXPECT_TRUE(a.Closed);
  // Not even the zero is sent, since the handshake never became whole.
  EXPECT_EQ(c.Received(), "");
  EXPECT_NE(ReadFileBytes(dir / "DERSERV.LOG").find("closed during the handshake"),
            std::string::npos);
}

}  // namespace

namespace {

TEST(RloginEntry, NodeLocksThatCannotBeOpenedRefuseTheCallerWithAReason) {
  ScratchDir dir;
  WriteFileBytes(dir / "BOARDS.CFG", "Board OPB\nPassword s3cret\n");
  // A directory of that name stands where the lock file should be, and it cannot be opened for
  // writing whatever rights the test runs with.
  MakeDirectory(dir / "DERNODES.LCK");
  BoardConnection c;
  c.SendAt(2 * Second, Handshake);
  const RloginAnswer a = AnswerRloginConnection(c.Door, dir / "");
  // The board and password are right, so this refusal comes from the later step of taking a node.
  EXPECT_EQ(a.Why, Refusal::NoNodeFile);
  // The caller is told only that the sysop can find out why; the file's name goes to the log. The
  // s suffix covers both joined literals, so the leading zero is kept.
  EXPECT_EQ(c.Received(),
            "\0This door server cannot give out nodes now: its sysop finds why in the server's "
            "log.\r\n"s);
  EXPECT_NE(ReadFileBytes(dir / "DERSERV.LOG").find("refused: DERNODES.LCK cannot be opened"),
            std::string::npos);
}

}  // namespace
