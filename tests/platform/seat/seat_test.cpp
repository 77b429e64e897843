/*
 * Tests the seat, the Unix socket through which a sysop's watcher sees a running door's screen and
 * types into it. The first tests need no socket: they cover the message bytes, the reader that
 * puts cut messages together, and the rules for seat directories. The SeatDoor tests then play
 * both ends in one thread, so the door moves only when the test calls it, and a wait for its reply
 * has to run the door's idle wait. They look directly at the shared TheSeat, TheConsole and
 * TheKeyboard, which is why the environment is reset around each test. The last tests cover
 * finding, listing and choosing seats.
 */
#include "platform/seat/seat.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <string>
#include <vector>

#include "platform/console/keyboard.h"
#include "platform/console/sysop_terminal.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/host/trace.h"
#include "platform/seat/watch.h"
#include "platform/text/console.h"
#include "tests/platform/console/sysop_frame.h"
#include "tests/support/door_env.h"
#include "tests/support/scratch_dir.h"

namespace {

// Feeds everything in one call. A message that is not complete yet stays in the reader and is
// missing from the result.
std::vector<SeatIncoming> ReadAll(std::string_view bytes, SeatMessageReader& reader) {
  std::vector<SeatIncoming> got;
  SeatReaderFeed(reader, bytes, got);
  return got;
}

namespace {

// A socket file bound and closed again, as a door killed with SIGKILL leaves
// its seat: nobody listens on it.
bool LeaveDeadSocket(const std::string& path) {
  // Closing a bound Unix socket does not remove its file, so when OwnedFd closes this one on
  // return the name stays behind with no listener.
  OwnedFd dead(socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be shorter than sun_path: the copy has no bound of its own, and the zeroed
  // address supplies the ending zero.
  std::copy(path.begin(), path.end(), address.sun_path);
  return bind(dead.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

TEST(SeatWire, MessagesComeOutWholeHoweverTheBytesAreCut) {
  // The length field has two bytes, so one message holds at most 65535. The 70000 screen bytes
  // therefore go out as 65535 and 4465.
  const std::string stream = SeatMessage('I', "1\t2") + SeatMessage('E', "") +
                             SeatScreenBytes(std::string(70000, 'x')) + SeatMessage('R', "no");
  // The screen bytes are longer than one message holds: two of them.
  const std::vector<std::pair<char, std::size_t>> expected = {
      {'I', 3}, {'E', 0}, {'S', 65535}, {'S', 70000 - 65535}, {'R', 2}};
  // Cuts of one and two bytes split even the three-byte header, and the last size delivers the
  // whole stream in one call.
  for (const std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                std::size_t{4096}, stream.size()}) {
    SCOPED_TRACE(cut);
    SeatMessageReader reader;
    std::vector<SeatIncoming> got;
    for (std::size_t at = 0; at < stream.size(); at += cut)
      SeatReaderFeed(reader, std::string_view(stream).substr(at, cut), got);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Kind, expected[i].first);
      EXPECT_EQ(got[i].Payload.size(), expected[i].second);
    }
    // The stream ends on a message boundary, so a byte still held here would mean a wrong length
    // somewhere.
    EXPECT_TRUE(reader.Buffer.empty());
  }
}

TEST(SeatWire, TheBytesOfEachMessage) {
  // Kind, then the length with the high byte first: "0", a tab and 15 letters make 17, or 11h. The
  // literal is split because the digit 0 after \x11 would be read as part of the hex escape.
  EXPECT_EQ(SeatMessage('E', "0\tcarrier dropped"),
            std::string("E\x00\x11", 3) + "0\tcarrier dropped");
  // The payload is five bytes: columns 132 as 00 84h, rows 50 as 00 32h, and one byte for UTF-8.
  EXPECT_EQ(SeatAttachMessage(132, 50, true), std::string("A\x00\x05\x00\x84\x00\x32\x01", 8));
  // Two bytes a key, the character and then the scan code. A key without a character, such as F7,
  // has 0 in the first.
  EXPECT_EQ(SeatKeysMessage({{0, ScanF7}, {'y', 0x15}}), std::string("K\x00\x04\x00\x41y\x15", 7));
}

TEST(SeatWire, ALengthPastTheBoundBreaksTheReaderAtItsHeader) {
  SeatMessageReader reader;
  std::vector<SeatIncoming> got;
  // The header announces 0201h, or 513 bytes, one more than the limit of 512 passed in. The reader
  // has to give up there and keep none of the 600 bytes that follow.
  SeatReaderFeed(reader, std::string("K\x02\x01", 3) + std::string(600, 'k'), got, 512);
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(reader.Broken);
  EXPECT_TRUE(reader.Buffer.empty());
}

// Sound is the expected return value. The other fields are the state afterwards, which is checked
// for broken streams too, since what came before the break still counts.
struct WatcherFeedCase {
  const char* Name;
  std::string Bytes;
  bool Sound;
  std::vector<Keystroke> Keys;
  int Columns, Rows;
  bool Attached, Utf8;
};

TEST(SeatWire, WhatTheDoorTakesFromAWatcher) {
  const std::string ok = SeatAttachMessage(60, 20, true);
  // Order matters in these rows: after a bad version the attach that follows is ignored, so the
  // size stays 80 by 25, while an unknown kind after an attach leaves the attach in force. The
  // header K 02h 02h announces 514 bytes and is refused without waiting for them.
  const std::vector<WatcherFeedCase> cases = {
      {"attach", ok, true, {}, 60, 20, true, true},
      {"no size is the PC's", SeatAttachMessage(0, 0, false), true, {}, 80, 25, true, false},
      {"a huge size is bounded",
       SeatAttachMessage(60000, 9000, false),
       true,
       {},
       1000,
       1000,
       true,
       false},
      {"keys before attaching",
       SeatKeysMessage({{0, ScanF9}, {'a', 0x1E}}),
       true,
       {{0, ScanF9}, {'a', 0x1E}},
       80,
       25,
       false,
       false},
      {"an unknown kind", ok + SeatMessage('Z', "x"), false, {}, 60, 20, true, true},
      {"a version, then attach", SeatMessage('V', "1") + ok, true, {}, 60, 20, true, true},
      {"a version that is no number", SeatMessage('V', "1a") + ok, false, {}, 80, 25, false, false},
      {"a version below one", SeatMessage('V', "0") + ok, false, {}, 80, 25, false, false},
      {"a second version",
       SeatMessage('V', "1") + SeatMessage('V', "1"),
       false,
       {},
       80,
       25,
       false,
       false},
      {"an attach of the wrong length", SeatMessage('A', "1234"), false, {}, 80, 25, false, false},
      {"half a keystroke", SeatMessage('K', "abc"), false, {}, 80, 25, false, false},
      {"a message longer than a full K",
       std::string("K\x02\x02", 3),
       false,
       {},
       80,
       25,
       false,
       false},
      {"what came whole before a broken length is taken",
       SeatKeysMessage({{'a', 0x1E}}) + std::string("K\x02\x02", 3) + "kk",
       false,
       {{'a', 0x1E}},
       80,
       25,
       false,
       false},
      {"what comes after a broken message is not taken",
       SeatMessage('Z', "") + SeatKeysMessage({{'q', 0x10}}),
       false,
       {},
       80,
       25,
       false,
       false},
  };
  for (const WatcherFeedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Keyboard kb;
    SeatWatcherInput in;
    // The keyboard and the input state are new for each row, so keys or an attach from one row
    // cannot show up in the next.
    EXPECT_EQ(SeatWatcherFeed(in, c.Bytes, kb), c.Sound);
    EXPECT_EQ(std::vector<Keystroke>(kb.Queue.begin(), kb.Queue.end()), c.Keys);
    EXPECT_EQ(in.Columns, c.Columns);
    EXPECT_EQ(in.Rows, c.Rows);
    EXPECT_EQ(in.Attached, c.Attached);
    EXPECT_EQ(in.Utf8, c.Utf8);
    // At most one unfinished message may wait, so a watcher cannot make the door hold more than a
    // header and a full load of keys.
    EXPECT_LE(in.Reader.Buffer.size(), SeatHeaderSize + SeatMaxKeys * 2);
  }
}

TEST(SeatWire, AFloodOfKeysFillsTheKeyboardAndNoMore) {
  Keyboard kb;
  SeatWatcherInput in;
  const std::string flood = SeatKeysMessage(std::vector<Keystroke>(1000, {'x', 0x2D}));
  // Keys that find the queue full are dropped without an error: the feed still returns true, so
  // typing too fast does not cost a watcher its connection.
  EXPECT_TRUE(SeatWatcherFeed(in, flood, kb));
  EXPECT_EQ(kb.Queue.size(), KeyboardQueueSize);
}

TEST(SeatWire, InfoRoundTripsWithAnyCallerName) {
  SeatInfo info;
  info.Pid = 4242;
  info.Node = 3;
  info.MinutesLeft = -1;
  info.Since = 1700000000;
  info.Mode = "AN\tSI";
  info.Caller = "Tab\tin \x82name";
  const std::string payload = SeatInfoPayload(info);
  // A tab separates the fields, so the one inside Mode becomes a space. Caller comes last and
  // takes the rest of the payload, which lets it keep its own tab and its byte above 7Fh.
  EXPECT_EQ(payload, "4242\t3\t-1\t1700000000\tAN SI\tTab\tin \x82name");
  SeatInfo back;
  ASSERT_TRUE(SeatParseInfo(payload, back));
  EXPECT_EQ(back.Pid, 4242);
  EXPECT_EQ(back.Node, 3);
  EXPECT_EQ(back.MinutesLeft, -1);
  EXPECT_EQ(back.Since, 1700000000);
  EXPECT_EQ(back.Mode, "AN SI");
  EXPECT_EQ(back.Caller, info.Caller);
  // In turn: nothing at all, too few fields, a process id that is no number, and a number with a
  // letter after it.
  for (const char* bad : {"", "1\t2\t3\t4", "x\t1\t1\t1\tANSI\tA", "1\t1\t1\t1x\tANSI\tA"})
    EXPECT_FALSE(SeatParseInfo(bad, back)) << bad;
}

TEST(SeatPlace, TheDirectoriesOfThisUsersSeats) {
  EXPECT_EQ(SeatDirectory("/run/user/1000", 1000), "/run/user/1000/derrikon");
  // Only an absolute path counts, as the variable's definition has it.
  EXPECT_EQ(SeatDirectory("run/user", 1000), "/tmp/derrikon-1000");
  EXPECT_EQ(SeatDirectory("", 1000), "/tmp/derrikon-1000");
  EXPECT_EQ(SeatDirectory(nullptr, 7), "/tmp/derrikon-7");
  // The directory this environment gives comes first, then the other usual places. With no
  // variable set the /tmp directory is already the first choice and is not listed twice.
  EXPECT_EQ(SeatDirectories("/home/x/run", 7),
            (std::vector<std::string>{"/home/x/run/derrikon", "/run/user/7/derrikon",
                                      "/tmp/derrikon-7"}));
  EXPECT_EQ(SeatDirectories(nullptr, 7),
            (std::vector<std::string>{"/tmp/derrikon-7", "/run/user/7/derrikon"}));
}

TEST(SeatPlace, ADirectoryOthersCouldEnterOrThatIsNotOursIsRefused) {
  ScratchDir dir;
  const uid_t me = geteuid();
  std::string why;
  // The result is the directory's path, or an empty string with the reason in `why`.
  const std::string made = SeatPrepareDirectory(dir / "seats", me, why);
  ASSERT_EQ(made, dir / "seats") << why;
  struct stat st {};
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Made already: taken as it is.
  EXPECT_EQ(SeatPrepareDirectory(made, me, why), made);

  ASSERT_EQ(mkdir((dir / "open").c_str(), 0700), 0);
  // The mode is set by chmod because the one given to mkdir is cut down by the umask. 0750 lets
  // the group in, which is enough for a refusal.
  ASSERT_EQ(chmod((dir / "open").c_str(), 0750), 0);
  // The link leads to a directory that was accepted above, so it is refused for being a link and
  // not for its target.
  ASSERT_EQ(symlink(made.c_str(), (dir / "link").c_str()), 0);
  WriteFileBytes(dir / "file", "x");
  const std::vector<std::pair<std::string, std::string>> refused = {
      {dir / "open", " is open to other users"},
      {dir / "link", " is not a directory"},
      {dir / "file", " is not a directory"},
  };
  for (const auto& [path, reason] : refused) {
    EXPECT_EQ(SeatPrepareDirectory(path, me, why), "") << path;
    EXPECT_EQ(why, path + reason);
  }
  // Asking in the name of the next user id makes our own directory look like another user's, so
  // this needs no root.
  EXPECT_FALSE(SeatDirectorySafe(made, me + 1, why));
  EXPECT_EQ(why, made + " belongs to another user");
  EXPECT_TRUE(SeatPeerAllowed(me, me));
  // Root may watch any user's door; apart from root, only the door's own user may.
  EXPECT_TRUE(SeatPeerAllowed(0, me));
  EXPECT_FALSE(SeatPeerAllowed(me + 1, me));
}

// Handed to SeatOpenAt as the function that describes the door. It leaves Pid alone, and the
// fixture's first test finds the real process id in the message all the same.
SeatInfo Someone() {
  SeatInfo info;
  info.Node = 2;
  info.Caller = "Anne Hollis";
  info.Mode = "ANSI";
  info.MinutesLeft = 41;
  return info;
}

OwnedFd ConnectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::copy(path.begin(), path.end(), address.sun_path);
  // On failure the returned descriptor is not valid, which callers can test. On success the
  // connect returns once the kernel has queued the connection, before the door accepts it, so one
  // thread can play both ends.
  OwnedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    fd.Close();
  return fd;
}

// The door's side with the real clock and real sockets: each step waits in
// the idle wait, which returns as soon as the watcher's bytes are there.
struct SeatDoor : ::testing::Test {
  // Must stay above Path, whose initializer uses it: members are set up in the order they are
  // declared.
  ScratchDir Dir;
  std::string Path = Dir / "4242";

  void SetUp() override {
    // Comes first, so that whatever it puts back, the clock, the exit and the seat set up below
    // stay in force.
    ResetDoorEnvironment();
    UseRealClock();
    // Makes the door's exit throw ProgramExit, so that a test can go on and look at what the door
    // left behind.
    SetExitTerminator(ThrowProgramExit);
    ASSERT_TRUE(SeatOpenAt(Path, Someone));
  }
  void TearDown() override { ResetDoorEnvironment(); }

  // One pass of the door: the idle wait (at most a tenth of a second).
  static void DoorWaits() { HostIdleWait(ClockNowNs() + 100'000'000); }

  // Messages that reach the watcher within a second, until one of kind `until`.
  static std::vector<SeatIncoming> Receive(int fd, SeatMessageReader& reader, char until) {
    // Messages that arrive in the same read after the wanted one are returned too, which is why
    // tests check the count or the last entry. If the time runs out, the result is simply what
    // came so far.
    std::vector<SeatIncoming> got;
    const int64_t end = ClockNowNs() + 1'000'000'000;
    while (ClockNowNs() < end &&
           std::none_of(got.begin(), got.end(), [&](const auto& m) { return m.Kind == until; })) {
      // Has to run in each pass: the door accepts, reads and draws only while it waits, and
      // nothing else in this thread would make it answer.
      DoorWaits();
      pollfd p{fd, POLLIN, 0};
      // A timeout of zero, because the waiting was already done in the door's idle wait.
      if (poll(&p, 1, 0) <= 0) continue;
      char buffer[65536];
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      // Zero means that the door closed the connection, so no more can come.
      if (n <= 0) break;
      SeatReaderFeed(reader, std::string_view(buffer, static_cast<std::size_t>(n)), got);
    }
    return got;
  }

  // Joins the screen messages, since one picture may be split over several, and skips the other
  // kinds.
  static std::string Screen(const std::vector<SeatIncoming>& messages) {
    std::string out;
    for (const SeatIncoming& m : messages)
      if (m.Kind == 'S') out += m.Payload;
    return out;
  }
};

TEST_F(SeatDoor, AWatcherIsToldWhoPlaysThenSeesTheConsoleAndSendsKeys) {
  struct stat st {};
  ASSERT_EQ(stat(Path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Written before anyone watches, so the watcher can only learn of it from the full picture.
  ConsoleWrite(TheConsole, "Enter move > ");
  OwnedFd watcher = ConnectTo(Path);
  ASSERT_TRUE(watcher.Valid());
  SeatMessageReader reader;
  std::vector<SeatIncoming> got = Receive(watcher.Get(), reader, 'V');
  ASSERT_EQ(got.size(), 2u);
  SeatInfo info;
  ASSERT_EQ(got[0].Kind, 'I');
  ASSERT_TRUE(SeatParseInfo(got[0].Payload, info));
  EXPECT_EQ(info.Pid, static_cast<long>(getpid()));
  EXPECT_EQ(info.Caller, "Anne Hollis");
  EXPECT_EQ(info.Node, 2);
  // Then the version of the words it speaks.
  EXPECT_EQ(got[1].Payload, std::to_string(SeatWireVersion));

  // Nothing is drawn until the watcher says its size; then the whole picture,
  // byte for byte what the renderer makes for that size, in one message.
  const SysopLayout layout{60, 20, false};
  // Eight bytes are the three of the header and the five of the payload. The temporary string
  // lives until the call is over, so its pointer is good.
  ASSERT_EQ(send(watcher.Get(), SeatAttachMessage(60, 20, false).data(), 8, 0), 8);
  got = Receive(watcher.Get(), reader, 'S');
  // A frame that has drawn nothing yet makes the renderer give the whole picture, which is what a
  // new watcher must get.
  SysopFrame fresh;
  EXPECT_EQ(Screen(got), RenderFrame(fresh, TheConsole, false, layout));
  EXPECT_EQ(got.size(), 1u);

  // Then only what changed.
  ConsoleWrite(TheConsole, "3");
  got = Receive(watcher.Get(), reader, 'S');
  // The prompt fills 13 columns of the first row, so the digit lands in column 14: a move, the
  // colors and one character.
  EXPECT_EQ(Screen(got), "\x1b[1;14H\x1b[0;37;40m3");

  // Its keys are the sysop's keys.
  const std::string keys = SeatKeysMessage({{0, ScanF7}, {'c', 0x2E}});
  ASSERT_EQ(send(watcher.Get(), keys.data(), keys.size(), 0), static_cast<ssize_t>(keys.size()));
  // Waits until both keys have come, for about a second at most.
  for (int i = 0; i < 10 && TheKeyboard.Queue.size() < 2; ++i) DoorWaits();
  EXPECT_EQ(std::vector<Keystroke>(TheKeyboard.Queue.begin(), TheKeyboard.Queue.end()),
            (std::vector<Keystroke>{{0, ScanF7}, {'c', 0x2E}}));
}

TEST_F(SeatDoor, TheEndGivesTheLastPictureAndHowTheDoorEndedAndRemovesTheSeat) {
  OwnedFd watcher = ConnectTo(Path);
  SeatMessageReader reader;
  // The first picture is read before the text is written, so that later screen bytes hold nothing
  // but the change.
  Receive(watcher.Get(), reader, 'I');
  send(watcher.Get(), SeatAttachMessage(80, 25, true).data(), 8, 0);
  Receive(watcher.Get(), reader, 'S');

  ConsoleWrite(TheConsole, "Carrier Dropped.");
  TraceEndReason("carrier dropped");
  EXPECT_THROW(HostExit(0), ProgramExit);
  // The door has ended by now, but what it sent is still in the socket and can be read.
  std::vector<SeatIncoming> got = Receive(watcher.Get(), reader, 'E');
  ASSERT_GE(got.size(), 2u);
  // Only the changed cells: the blank between the words was blank already.
  EXPECT_EQ(Screen(got), "\x1b[1;1H\x1b[0;37;40mCarrier\x1b[1;9HDropped.");
  EXPECT_EQ(got.back().Kind, 'E');
  // The exit code given to HostExit, a tab, and the reason noted by TraceEndReason.
  EXPECT_EQ(got.back().Payload, "0\tcarrier dropped");
  EXPECT_FALSE(PathExists(Path));
  char byte;
  EXPECT_EQ(recv(watcher.Get(), &byte, 1, 0), 0);  // and the connection is closed
}

TEST_F(SeatDoor, AWatcherThatStopsReadingCostsAFrameAtMostAndCatchesUpWhole) {
  OwnedFd watcher = ConnectTo(Path);
  SeatMessageReader reader;
  Receive(watcher.Get(), reader, 'I');
  send(watcher.Get(), SeatAttachMessage(80, 25, false).data(), 8, 0);
  DoorWaits();
  // Whole new screens until the socket takes no more; the door never waits.
  std::size_t most = 0;
  // The letter changes with each frame, so each one rewrites the rows and has something to send.
  // Nobody reads meanwhile, and 2000 frames are there to fill the socket's buffer.
  for (int frame = 0; frame < 2000; ++frame) {
    ConsoleGotoXY(TheConsole, 1, 1);
    for (int row = 1; row < ConsoleRows; ++row)
      ConsoleWrite(TheConsole, std::string(ConsoleColumns, static_cast<char>('A' + frame % 26)));
    SeatFlush();
    // Being slow is no reason to be dropped: the watcher must still be there after each frame.
    ASSERT_EQ(TheSeat.Watchers.size(), 1u);
    most = std::max(most, TheSeat.Watchers[0]->View.Queued.size());
  }
  EXPECT_GT(most, 0u);          // it did stop taking frames
  EXPECT_LT(most, 64u * 1024);  // and no more than one waits in the door
  // Reading again, it gets the picture as it stands.
  std::vector<SeatIncoming> got;
  const int64_t end = ClockNowNs() + 2'000'000'000;
  // Refers into the door's own list, so it is good only while the door keeps this watcher.
  const ConsoleViewer& view = TheSeat.Watchers[0]->View;
  // Both conditions are needed: the queue can be empty while the last picture sent is an old one,
  // and the newest picture can be made up while its bytes still wait.
  while (ClockNowNs() < end &&
         !(view.Queued.empty() && std::ranges::equal(view.Last.Cells, TheConsole.Cells))) {
    // No message has the kind '?', so this reads for a whole second and throws the messages away;
    // only the door's own view is compared.
    Receive(watcher.Get(), reader, '?');
  }
  EXPECT_TRUE(view.Queued.empty());
  EXPECT_TRUE(std::ranges::equal(view.Last.Cells, TheConsole.Cells));
}

TEST_F(SeatDoor, AWatcherThatBreaksTheRulesOrGoesIsLetGoAndTheDoorGoesOn) {
  // An unknown kind, a length of 65535 that is past the bound, and an empty string that stands for
  // closing without a word.
  for (const std::string& bytes :
       {SeatMessage('Z', "garbage"), std::string("K\xff\xff", 3), std::string()}) {
    OwnedFd watcher = ConnectTo(Path);
    SeatMessageReader reader;
    Receive(watcher.Get(), reader, 'I');
    ASSERT_EQ(TheSeat.Watchers.size(), 1u);
    if (bytes.empty()) {
      watcher.Close();  // killed
    } else {
      send(watcher.Get(), bytes.data(), bytes.size(), 0);
    }
    // The door notices on one of its next waits, so it gets up to ten of them.
    for (int i = 0; i < 10 && !TheSeat.Watchers.empty(); ++i) DoorWaits();
    EXPECT_TRUE(TheSeat.Watchers.empty());
    EXPECT_TRUE(TheKeyboard.Queue.empty());
  }
  // Only the watchers went; the seat itself is still open for the next one.
  EXPECT_TRUE(TheSeat.Open);
}

// A watcher of another installation is told in words why it cannot watch; a
// watcher from before versions were said speaks version 1 and is drawn.
TEST_F(SeatDoor, AWatcherOfAnotherVersionIsToldSoAndOneThatSaysNoneIsDrawn) {
  OwnedFd other = ConnectTo(Path);
  SeatMessageReader reader;
  Receive(other.Get(), reader, 'V');
  // Both messages go out in one send, so the door has the attach at hand when it refuses the
  // version and must still draw nothing.
  const std::string versionTwo = SeatMessage('V', "2") + SeatAttachMessage(80, 25, false);
  ASSERT_EQ(send(other.Get(), versionTwo.data(), versionTwo.size(), 0),
            static_cast<ssize_t>(versionTwo.size()));
  std::vector<SeatIncoming> got = Receive(other.Get(), reader, 'R');
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().Kind, 'R');
  const std::string pid = std::to_string(getpid());
  // The sentence holds the door's version as a fixed 1, so raising SeatWireVersion means changing
  // this text as well.
  EXPECT_EQ(got.back().Payload,
            "the door speaks version 1 of the seat's words and this watcher version 2: they are "
            "programs of different installations; watch with the door's own: /proc/" +
                pid + "/exe --watch " + pid);
  EXPECT_EQ(Screen(got), "");
  // The refusal is followed by the door closing its end and dropping the watcher from the list.
  for (int i = 0; i < 10 && !TheSeat.Watchers.empty(); ++i) DoorWaits();
  EXPECT_TRUE(TheSeat.Watchers.empty());

  // This one answers the door's version with an attach alone and must get a picture.
  OwnedFd old = ConnectTo(Path);
  SeatMessageReader oldReader;
  Receive(old.Get(), oldReader, 'V');
  ASSERT_EQ(send(old.Get(), SeatAttachMessage(80, 25, false).data(), 8, 0), 8);
  EXPECT_NE(Screen(Receive(old.Get(), oldReader, 'S')), "");
  EXPECT_TRUE(TheSeat.Open);
}

// In local play's standard-output modes the text goes to the watchers as it
// goes to standard output; back in direct video they get the whole picture.
TEST_F(SeatDoor, TheLocalStandardOutputTextReachesTheWatchers) {
  OwnedFd watcher = ConnectTo(Path);
  SeatMessageReader reader;
  Receive(watcher.Get(), reader, 'I');
  send(watcher.Get(), SeatAttachMessage(80, 25, false).data(), 8, 0);
  Receive(watcher.Get(), reader, 'S');

  // With mirroring off the console's picture is no longer drawn, and the text of StdoutWrite takes
  // its place.
  SysopTerminalSetMirroring(false);
  // Standard output goes to /dev/null for the one write, so that the escape sequences do not reach
  // the test's own report. It is put back before the result is checked, or a failure message would
  // be lost as well.
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  const int err = StdoutWrite("\x1b[2JHello");
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(null);
  EXPECT_EQ(err, 0);
  std::vector<SeatIncoming> got = Receive(watcher.Get(), reader, 'S');
  // The hand-over (autowrap on, the console's colors) and then the text, with
  // the home an erase of the screen gets.
  EXPECT_EQ(Screen(got), "\x1b[?7h\x1b[0;37;40m\x1b[2J\x1b[HHello");

  SysopTerminalSetMirroring(true);
  got = Receive(watcher.Get(), reader, 'S');
  // Searching backwards from position 0 can match only at the start, so this asks whether the text
  // begins with a full frame.
  EXPECT_EQ(Screen(got).rfind(FullFramePrefix, 0), 0u);
}

TEST_F(SeatDoor, AnotherUserIsRefusedAndTheDoorNoticesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  // The directory is open here, as the door's own never is, so that the
  // check of the peer's credentials is what stands in the way.
  ASSERT_EQ(chmod(Dir.Path.c_str(), 0711), 0);
  ASSERT_EQ(chmod(Path.c_str(), 0666), 0);
  // The child cannot use the test's checks, so it sends the bytes it received back through this
  // pipe.
  int answer[2];
  ASSERT_EQ(pipe(answer), 0);
  const pid_t child = fork();
  // The child leaves through _exit on each path, so it runs no destructors and does not remove the
  // parent's scratch directory. The codes 2 and 3 tell a failed change of user from a failed
  // connect.
  if (child == 0) {
    close(answer[0]);
    // The group goes first: once the user id is given up, the process may no longer change its
    // group.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    OwnedFd fd = ConnectTo(Path);
    if (!fd.Valid()) _exit(3);
    char buffer[256];
    const ssize_t n = recv(fd.Get(), buffer, sizeof buffer, 0);
    if (n > 0) [[maybe_unused]]
      ssize_t w = write(answer[1], buffer, static_cast<std::size_t>(n));
    _exit(0);
  }
  // With the parent's write end closed, a child that wrote nothing gives an end of file below
  // instead of a read that blocks.
  close(answer[1]);
  int status = 0;
  // The child waits for an answer only this process can give, so the door must keep running. A
  // blocking waitpid here would leave both waiting; this gives up after about five seconds.
  for (int i = 0; i < 50 && waitpid(child, &status, WNOHANG) == 0; ++i) DoorWaits();
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  char buffer[256];
  const ssize_t n = read(answer[0], buffer, sizeof buffer);
  close(answer[0]);
  ASSERT_GT(n, 0);
  SeatMessageReader reader;
  const std::vector<SeatIncoming> got =
      ReadAll(std::string_view(buffer, static_cast<std::size_t>(n)), reader);
  // The refusal is the only message: another user does not even learn who is playing.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Kind, 'R');
  EXPECT_EQ(got[0].Payload, "this door runs as another user: only that user and root may watch it");
  EXPECT_TRUE(TheSeat.Watchers.empty());
}

TEST(SeatOpening, AStaleSocketIsReplacedAndALiveOneIsNeverTaken) {
  ResetDoorEnvironment();
  ScratchDir dir;
  const std::string path = dir / "4242";
  // Left by a door that was killed: a socket file nobody listens on.
  ASSERT_TRUE(LeaveDeadSocket(path));
  ASSERT_TRUE(PathExists(path));
  EXPECT_TRUE(SeatOpenAt(path, Someone));
  EXPECT_TRUE(TheSeat.Open);
  // Takes the listening socket out of the seat, so that the reset below cannot close it and it
  // stays alive until the end of the test.
  const OwnedFd listener = std::move(TheSeat.Listener);
  SeatReset();  // forgets the seat; its socket stays with `listener`
  // Somebody (the seat let go above) listens there: never taken, never removed.
  EXPECT_FALSE(SeatOpenAt(path, Someone));
  EXPECT_TRUE(PathExists(path));
  // Nor is a path that is no socket.
  unlink(path.c_str());
  WriteFileBytes(path, "mine");
  // An ordinary file under that name is refused and keeps its contents; only a dead socket gives
  // way.
  EXPECT_FALSE(SeatOpenAt(path, Someone));
  EXPECT_EQ(ReadFileBytes(path), "mine");
  ResetDoorEnvironment();
}

TEST(SeatListing, WhatTheSysopReads) {
  std::vector<SeatFound> seats(3);
  seats[0].Answered = true;
  seats[0].Info = Someone();
  seats[0].Info.Pid = 31337;
  // A start time of 0, a time left of -1 and a node that was not set are each shown as a dash.
  seats[0].Info.Since = 0;
  seats[1].Answered = true;
  seats[1].Info.Pid = 4;
  seats[1].Info.Caller = "\x8e\x9a";  // code page 437 letters with dots
  seats[1].Info.Mode = "local";
  seats[1].Info.MinutesLeft = -1;
  // Answered is left unset here, so only the process id is known and the rest of the row says so.
  seats[2].Info.Pid = 99;
  // With true the names come out as UTF-8. The two letters then take four bytes but are padded as
  // two characters, so the columns still line up.
  EXPECT_EQ(SeatListing(seats, true),
            "NODE  PID      CALLER           MODE     LEFT  PLAYING SINCE\n"
            "2     31337    Anne Hollis      ANSI     41    -\n"
            "-     4        \u00c4\u00dc               local    -     -\n"
            "-     99       (not answering)\n");
  // Without UTF-8 a letter outside ASCII becomes one question mark, which keeps the width the
  // same.
  EXPECT_NE(SeatListing(seats, false).find("\n-     4        ??               local    -"),
            std::string::npos);
  EXPECT_EQ(SeatListing({}, true), "No door of this user is running.\n");
}

TEST(SeatListing, ANumberNamesANodeFirstThenAProcess) {
  std::vector<SeatFound> seats(3);
  for (std::size_t i = 0; i < seats.size(); ++i) seats[i].Answered = true;
  seats[0].Info.Node = 1;
  seats[0].Info.Pid = 500;
  seats[1].Info.Node = 2;
  seats[1].Info.Pid = 1;
  seats[2].Info.Node = 2;
  seats[2].Info.Pid = 600;
  std::string why;
  // The number 1 is the node of the first seat and the process id of the second; the node wins.
  EXPECT_EQ(PickSeat(seats, 1, why), &seats[0]);
  EXPECT_EQ(PickSeat(seats, 600, why), &seats[2]);
  // Two doors on one node give no seat rather than the first found, and the message asks for the
  // process id, which tells them apart.
  EXPECT_EQ(PickSeat(seats, 2, why), nullptr);
  EXPECT_EQ(why, "several doors are on node 2: name one by its process id");
  EXPECT_EQ(PickSeat(seats, 4194999, why), nullptr);
  EXPECT_EQ(why, "no door of this user runs on node 4194999 or as process 4194999");
}

TEST(SeatListing, RootFindsTheOtherUsersDirectoriesByTheirNumbers) {
  ScratchDir tmp, run;
  // Only a name that is the prefix and a whole number counts, so "x1", an empty number and another
  // prefix are passed over. Number 0 is left out because it is the asking user's own.
  for (const char* name : {"derrikon-1000", "derrikon-0", "derrikon-x1", "other-5", "derrikon-"})
    ASSERT_EQ(mkdir((tmp / name).c_str(), 0700), 0);
  for (const char* name : {"1000", "1001", "0", "seat"})
    ASSERT_EQ(mkdir((run / name).c_str(), 0700), 0);
  const std::string& t = tmp.Path;
  const std::string& r = run.Path;
  std::vector<std::pair<std::string, uid_t>> expected = {
      {r + "/1000/derrikon", 1000}, {r + "/1001/derrikon", 1001}, {t + "/derrikon-1000", 1000}};
  // The scratch paths differ from run to run, so the expected list is sorted here. The result is
  // compared as it comes, so the routine itself must return it sorted.
  std::sort(expected.begin(), expected.end());
  // No derrikon directory was made under the run directories, yet their paths are listed: whether
  // they exist is left to a later step.
  EXPECT_EQ(OtherUsersSeatDirectories(t, r, 0), expected);
}

// The routine the verb itself uses: root looks in every user's directories,
// anyone else in their own only.
TEST(SeatListing, RootWatchesEveryUsersDirectoriesOthersTheirOwn) {
  ScratchDir tmp, run;
  ASSERT_EQ(mkdir((tmp / "derrikon-1000").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((run / "1001").c_str(), 0700), 0);
  using Dirs = std::vector<std::pair<std::string, uid_t>>;
  // Both sides are sorted before they are compared, so this test leaves the order open.
  const auto sorted = [](Dirs dirs) {
    std::sort(dirs.begin(), dirs.end());
    return dirs;
  };
  // The user's own places come from the first two arguments, and only the search for other users
  // goes through the two scratch directories.
  EXPECT_EQ(sorted(WatchedSeatDirectories("/run/user/0", 0, tmp.Path, run.Path)),
            sorted(Dirs{{"/run/user/0/derrikon", 0},
                        {"/tmp/derrikon-0", 0},
                        {run / "1001/derrikon", 1001},
                        {tmp / "derrikon-1000", 1000}}));
  // The same directories of other users are there, but a user other than 0 gets just their own
  // two.
  EXPECT_EQ(sorted(WatchedSeatDirectories("/run/user/1000", 1000, tmp.Path, run.Path)),
            sorted(Dirs{{"/run/user/1000/derrikon", 1000}, {"/tmp/derrikon-1000", 1000}}));
}

TEST(SeatListing, TheWordsAtTheDoorsEnd) {
  SeatInfo door;
  door.Pid = 77;
  door.Node = 3;
  EXPECT_EQ(EndLine(door, "0\tthe sysop hung up (F9)"),
            "the door on node 3 (process 77) ended: the sysop hung up (F9), exit code 0.");
  // Node 0 means that there is none, so the sentence leaves it out and names only the process.
  door.Node = 0;
  EXPECT_EQ(EndLine(door, "143\tsignal 15 (SIGTERM)"),
            "the door (process 77) ended: signal 15 (SIGTERM), exit code 143.");
}

TEST(SeatListing, SeatsOfEndedDoorsAreRemovedAndUnsafeDirectoriesSaidAndSkipped) {
  ScratchDir dir;
  // A directory open to others would be skipped, so its mode has to be right before the first
  // search.
  ASSERT_EQ(chmod(dir.Path.c_str(), 0700), 0);
  // A socket left by a process that no longer exists (beyond any process id).
  const std::string stale = dir / "4194999";
  ASSERT_TRUE(LeaveDeadSocket(stale));
  // The name is not a process id, so the clean-up must leave this file where it is.
  WriteFileBytes(dir / "notes.txt", "not a seat");
  std::string warnings;
  const std::string& base = dir.Path;
  EXPECT_TRUE(FindSeats({base}, geteuid(), warnings).empty());
  EXPECT_EQ(warnings, "");
  EXPECT_FALSE(PathExists(stale));
  EXPECT_TRUE(PathExists(dir / "notes.txt"));

  ASSERT_EQ(chmod(dir.Path.c_str(), 0755), 0);
  // Once others may enter, the directory is skipped with a warning instead of searched. The caller
  // still gets an empty list, so the reason is found only in `warnings`.
  EXPECT_TRUE(FindSeats({base}, geteuid(), warnings).empty());
  EXPECT_EQ(warnings,
            "derrikon: " + base + " is open to other users; the doors there are not listed\n");
}

}  // namespace
