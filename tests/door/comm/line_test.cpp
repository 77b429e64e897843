// The comm layer over real host channels: a socket pair handed over as
// "fd:N", and a pseudo-terminal pair standing in for a serial line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "door/comm/comm.h"
#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "platform/channel.h"
#include "platform/console.h"
#include "platform/host_exit.h"
#include "platform/idle.h"
#include "tests/support/door_env.h"

namespace {

// Waits for the kernel to deliver bytes to a descriptor (a pseudo-terminal
// passes them on asynchronously); the door's own waits are not involved.
bool WaitBytes(int fd, int atLeast) {
  for (int i = 0; i < 200; ++i) {
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) == 0 && n >= atLeast) return true;
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 10);
  }
  return false;
}

std::string ReadAvailable(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

int EndsWith(auto&& action) {
  try {
    action();
  } catch (const ProgramExit& e) {
    return e.Code;
  }
  return -1;
}

struct Pty {
  int Master = -1;
  int Slave = -1;  // the test's own view of the line's settings
  std::string Path;
  Pty() {
    Master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(Master, 0);
    grantpt(Master);
    unlockpt(Master);
    Path = ptsname(Master);
    Slave = open(Path.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(Slave, 0);
  }
  ~Pty() {
    if (Master >= 0) close(Master);
    close(Slave);
  }
  termios Settings() const {
    termios t{};
    tcgetattr(Slave, &t);
    return t;
  }
};

struct RemoteDoor {
  explicit RemoteDoor(const std::string& channel, uint8_t flags = 0) {
    ResetDoorEnvironment();
    StartTimer();
    setenv("BKICOM1", channel.c_str(), 1);
    TheFossil = &HostChannelFossil();
    TheDoor.LocalOnly = false;
    TheDoor.CommFlags = flags;
  }
  // Every line is let go while the test's descriptors are still open.
  ~RemoteDoor() {
    ResetDoorEnvironment();
    unsetenv("BKICOM1");
  }
};

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b);
}

// ---------------------------------------------------------------------------
// The door's own driver on a serial device.

TEST(SerialLine, OpensRawPassesBytesAsTheyAreAndRestoresTheSettings) {
  Pty pty;
  termios found = pty.Settings();
  cfsetospeed(&found, B2400);
  cfsetispeed(&found, B2400);
  tcsetattr(pty.Slave, TCSANOW, &found);
  found = pty.Settings();
  ASSERT_TRUE(found.c_lflag & ECHO);
  RemoteDoor door(pty.Path);

  // A device is not a handed-over channel: the FOSSIL does not answer for it.
  ASSERT_EQ(OpenComm(), 0);
  EXPECT_EQ(TheComm.CommDriver, CommDriverKind::UartDriver);
  EXPECT_EQ(CommLabel(), " Internal Comm Active");
  EXPECT_TRUE(CarrierPresent());

  const termios raw = pty.Settings();
  EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
  EXPECT_FALSE(raw.c_oflag & OPOST);
  EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
  EXPECT_EQ(cfgetospeed(&raw), B2400);  // the speed the BBS left

  WriteAll(pty.Master, "hi\r\x03\x7f");
  ASSERT_TRUE(WaitBytes(TheUartLine.InFd, 5));
  std::string got;
  while (CommByteWaiting()) got.push_back(static_cast<char>(CommReadByte()));
  EXPECT_EQ(got, "hi\r\x03\x7f");
  EXPECT_EQ(ReadAvailable(pty.Master), "");  // nothing echoed

  for (char c : std::string("ok\r\n")) CommSendByte(static_cast<uint8_t>(c));
  IdleRunFlushers();  // what every wait does first
  EXPECT_EQ(ReadAvailable(pty.Master), "ok\r\n");

  CommSendByte('!');
  EXPECT_EQ(EndsWith([] { HostExit(0); }), 0);
  EXPECT_EQ(ReadAvailable(pty.Master), "!");  // sent at the end
  EXPECT_TRUE(SameSettings(pty.Settings(), found));
  EXPECT_FALSE(TheComm.VectorHooked);
}

TEST(SerialLine, TheRingTakesWhatArrivesAndDropsBeyond1024) {
  Pty pty;
  RemoteDoor door(pty.Path, NoFossil);
  ASSERT_EQ(OpenComm(), 0);
  std::string bytes;
  for (int i = 0; i < 1030; ++i) bytes.push_back(static_cast<char>('A' + i % 26));
  WriteAll(pty.Master, bytes);
  ASSERT_TRUE(WaitBytes(TheUartLine.InFd, 1030));
  EXPECT_TRUE(CommByteWaiting());
  EXPECT_EQ(TheComm.RxCount, 1024);
  std::string got;
  while (CommByteWaiting()) got.push_back(static_cast<char>(CommReadByte()));
  EXPECT_EQ(got, bytes.substr(0, 1024));

  WriteAll(pty.Master, "typed ahead");
  ASSERT_TRUE(WaitBytes(TheUartLine.InFd, 11));
  CommPurgeInput();
  EXPECT_FALSE(CommByteWaiting());
}

TEST(SerialLine, AClosedLineIsADroppedCarrier) {
  Pty pty;
  RemoteDoor door(pty.Path, NoFossil);
  ASSERT_EQ(OpenComm(), 0);
  EXPECT_TRUE(CarrierPresent());
  close(pty.Master);
  pty.Master = -1;
  EXPECT_FALSE(CarrierPresent());
  EXPECT_TRUE(TheDoor.CarrierLost);
}

TEST(SerialLine, HangUpHoldsTheLineDownFor36Ticks) {
  Pty pty;
  RemoteDoor door(pty.Path, NoFossil);
  ASSERT_EQ(OpenComm(), 0);
  CommSendByte('z');
  HangUp();
  TimerPump();
  EXPECT_GE(TheMultitasker.TickCount, 36);
  EXPECT_LT(TheMultitasker.TickCount, 38);
  EXPECT_TRUE(TheDoor.CarrierLost);
  EXPECT_EQ(ReadAvailable(pty.Master), "z");  // what was sent before went first
}

TEST(SerialLine, AStalledLineEndsTheProgramAfterAMinute) {
  Pty pty;
  RemoteDoor door(pty.Path, NoFossil);
  ASSERT_EQ(OpenComm(), 0);
  // Nobody reads the other end: the kernel's buffer fills, then the door's.
  const int code = EndsWith([] {
    for (int i = 0; i < (1 << 22); ++i) CommSendByte('.');
  });
  EXPECT_EQ(code, 0);
  // A pseudo-terminal may take a few more bytes late; the minute runs from the last one.
  EXPECT_GE(TheMultitasker.InactivityTicks, 1092);
  EXPECT_LT(TheMultitasker.InactivityTicks, 1095);
  EXPECT_NE(ConsoleRowText(TheConsole, 1).find("No input for 2 minutes."), std::string::npos);
}

TEST(SerialLine, ADeviceThatCannotBeOpenedLeavesNoCarrier) {
  RemoteDoor door("/nonexistent/ttyS9", NoFossil);
  ASSERT_EQ(OpenComm(), 0);
  EXPECT_FALSE(TheUartLine.Open);
  EXPECT_FALSE(CarrierPresent());
  CommSendByte('x');  // goes nowhere, and does not wait
}

// ---------------------------------------------------------------------------
// A handed-over channel in the FOSSIL driver's part.

struct SocketPair {
  int Door = -1, Caller = -1;
  SocketPair() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Door = sv[0];
    Caller = sv[1];
  }
  ~SocketPair() {
    close(Door);
    if (Caller >= 0) close(Caller);
  }
};

TEST(HandedOverChannel, ADescriptorIsTheFossilsPort) {
  SocketPair sp;
  const int flags = fcntl(sp.Door, F_GETFL);
  RemoteDoor door("fd:" + std::to_string(sp.Door));
  ASSERT_EQ(OpenComm(), 0);
  EXPECT_EQ(TheComm.CommDriver, CommDriverKind::FossilDriver);
  EXPECT_EQ(CommLabel(), " Linux descriptor " + std::to_string(sp.Door));
  EXPECT_TRUE(CarrierPresent());

  CommSendByte('a');
  CommSendByte('b');
  EXPECT_EQ(ReadAvailable(sp.Caller), "");  // held until the door waits
  IdleRunFlushers();
  EXPECT_EQ(ReadAvailable(sp.Caller), "ab");

  // A full buffer goes out without a wait.
  for (std::size_t i = 0; i <= LineTxCapacity; ++i) CommSendByte('x');
  EXPECT_EQ(ReadAvailable(sp.Caller), std::string(LineTxCapacity, 'x'));

  WriteAll(sp.Caller, "yz");
  EXPECT_TRUE(CommByteWaiting());
  EXPECT_EQ(CommReadByte(), 'y');
  EXPECT_EQ(CommReadByte(), 'z');
  EXPECT_EQ(CommReadByte(), 0);

  WriteAll(sp.Caller, "type-ahead");
  CommPurgeInput();
  EXPECT_FALSE(CommByteWaiting());

  CommSendByte('q');
  EXPECT_EQ(EndsWith([] { HostExit(0); }), 0);
  EXPECT_EQ(ReadAvailable(sp.Caller), "xq");
  EXPECT_EQ(fcntl(sp.Door, F_GETFL), flags);
}

TEST(HandedOverChannel, TheCallerGoingIsADroppedCarrier) {
  SocketPair sp;
  RemoteDoor door("fd:" + std::to_string(sp.Door));
  ASSERT_EQ(OpenComm(), 0);
  WriteAll(sp.Caller, "Q");
  close(sp.Caller);
  sp.Caller = -1;
  EXPECT_FALSE(CarrierPresent());
  EXPECT_TRUE(TheDoor.CarrierLost);
  CommSendByte('x');  // into the void, without waiting
}

TEST(HandedOverChannel, HangUpShutsTheSocketDownAfterWhatWasSent) {
  SocketPair sp;
  RemoteDoor door("fd:" + std::to_string(sp.Door));
  ASSERT_EQ(OpenComm(), 0);
  for (char c : std::string("bye")) CommSendByte(static_cast<uint8_t>(c));
  HangUp();
  EXPECT_EQ(ReadAvailable(sp.Caller), "bye");
  char b;
  EXPECT_EQ(read(sp.Caller, &b, 1), 0);  // end of file: the call is over
  EXPECT_FALSE(CarrierPresent());
}

TEST(HandedOverChannel, AStalledSocketEndsTheProgramAfterAMinute) {
  SocketPair sp;
  int small = 4096;
  setsockopt(sp.Door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(sp.Caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  RemoteDoor door("fd:" + std::to_string(sp.Door));
  ASSERT_EQ(OpenComm(), 0);
  const int code = EndsWith([] {
    for (int i = 0; i < (1 << 22); ++i) CommSendByte('.');
  });
  EXPECT_EQ(code, 0);
  EXPECT_GE(TheMultitasker.InactivityTicks, 1093);  // counted from 1, the byte that waits
  EXPECT_LT(TheMultitasker.InactivityTicks, 1096);
  EXPECT_NE(ConsoleRowText(TheConsole, 1).find("No input for 2 minutes."), std::string::npos);
}

// A descriptor from the drop file (DOOR32.SYS line 2) is COM1's line while
// BKICOM1 is unset, in either driver; BKICOM1 set names the line instead.
TEST(HandedOverChannel, TheDropFilesDescriptorIsTheLineUnlessBkicomNamesOne) {
  struct Case {
    const char* Label;
    uint8_t Flags;
    bool NamedInEnvironment;
    const char* DriverLabel;  // the driver's label, "%N" for the descriptor used
  };
  const Case cases[] = {
      {"FOSSIL", 0, false, " Linux descriptor %N"},
      {"own driver", NoFossil, false, " Internal Comm Active"},
      {"FOSSIL, BKICOM1 set", 0, true, " Linux descriptor %N"},
      {"own driver, BKICOM1 set", NoFossil, true, " Internal Comm Active"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    SocketPair handed, named;
    ResetDoorEnvironment();
    StartTimer();
    if (c.NamedInEnvironment)
      setenv("BKICOM1", ("fd:" + std::to_string(named.Door)).c_str(), 1);
    else
      unsetenv("BKICOM1");
    TheFossil = &HostChannelFossil();
    TheDoor.LocalOnly = false;
    TheDoor.CommFlags = c.Flags;
    TheDoor.CommHandleGiven = true;
    TheDoor.CommHandle = handed.Door;
    ASSERT_EQ(OpenComm(), 0);
    const SocketPair& line = c.NamedInEnvironment ? named : handed;
    const SocketPair& other = c.NamedInEnvironment ? handed : named;
    std::string label = c.DriverLabel;
    if (const auto at = label.find("%N"); at != std::string::npos)
      label.replace(at, 2, std::to_string(line.Door));
    EXPECT_EQ(CommLabel(), label);
    EXPECT_TRUE(CarrierPresent());

    for (char ch : std::string("go")) CommSendByte(static_cast<uint8_t>(ch));
    IdleRunFlushers();
    EXPECT_EQ(ReadAvailable(line.Caller), "go");
    EXPECT_EQ(ReadAvailable(other.Caller), "");
    WriteAll(line.Caller, "k");
    ASSERT_TRUE(WaitBytes(line.Door, 1));
    EXPECT_TRUE(CommByteWaiting());
    EXPECT_EQ(CommReadByte(), 'k');

    ResetCommState();
    TheFossil = nullptr;
    unsetenv("BKICOM1");
  }
}

// ---------------------------------------------------------------------------
// A line the caller does not read: both drivers.

// A socket pair whose buffers fill after a few kilobytes.
struct SmallSocketPair : SocketPair {
  SmallSocketPair() {
    const int small = 4096;
    setsockopt(Door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(Caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
};

// Room for one more byte in the driver's transmit buffer.
bool DriverHasRoom() {
  if (TheComm.CommDriver == CommDriverKind::UartDriver) return LineTxRoom(TheUartLine);
  return (TheFossil->Status(TheDoor.FossilPort) & 0x2000) != 0;
}

// Sends until the next byte would have to wait for the caller.
void FillUntilStalled() {
  while (DriverHasRoom()) CommSendByte('.');
}

// Everything the caller's end holds now, without waiting.
std::string TakeAll(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// A byte waits for a stalled line a minute at most. The door's own driver
// gives up when the count (1 with the byte) reaches 1092 ticks, the FOSSIL
// path when it passes 1092; a line that takes bytes again the tick before
// gets the byte through.
TEST(StalledLine, TheMinuteEndsAtItsTickOnEitherDriver) {
  struct Case {
    const char* Name;
    uint8_t Flags;
    int64_t TakesAgainAtTick;
    bool Ends;
  };
  const Case cases[] = {
      {"own driver, the tick before", NoFossil, 1090, false},
      {"own driver, at the minute", NoFossil, 1091, true},
      {"FOSSIL, the tick before", 0, 1092, false},
      {"FOSSIL, at the minute", 0, 1093, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SmallSocketPair sp;
    RemoteDoor door("fd:" + std::to_string(sp.Door), c.Flags);
    ASSERT_EQ(OpenComm(), 0);
    ASSERT_EQ(TheComm.CommDriver,
              c.Flags == NoFossil ? CommDriverKind::UartDriver : CommDriverKind::FossilDriver);
    FillUntilStalled();
    std::string received;
    FakeScheduleAt(AtTick(c.TakesAgainAtTick), [&] { received += TakeAll(sp.Caller); });
    EXPECT_EQ(EndsWith([] { CommSendByte('!'); }), c.Ends ? 0 : -1);
    if (c.Ends) {
      EXPECT_NE(ConsoleRowText(TheConsole, 1).find("No input for 2 minutes."), std::string::npos);
      continue;
    }
    for (int round = 0; round < 100 && !received.ends_with('!'); ++round) {
      IdleRunFlushers();
      received += TakeAll(sp.Caller);
    }
    EXPECT_TRUE(received.ends_with(".!"));
  }
}

// A caller who floods the line while a send waits: the FOSSIL's receive
// buffer takes 4096 bytes and the kernel holds the rest. Meanwhile the line's
// input is not watched, so the wait sleeps until the clock (or room to send)
// instead of waking at once, again and again, for bytes nobody takes.
TEST(StalledLine, AFloodingCallerDoesNotWakeAWaitingSend) {
  SmallSocketPair sp;
  int large = 1 << 16;
  setsockopt(sp.Door, SOL_SOCKET, SO_RCVBUF, &large, sizeof large);
  setsockopt(sp.Caller, SOL_SOCKET, SO_SNDBUF, &large, sizeof large);
  RemoteDoor door("fd:" + std::to_string(sp.Door));
  ASSERT_EQ(OpenComm(), 0);
  std::string flood;
  for (int i = 0; i < 12000; ++i) flood.push_back(static_cast<char>('a' + i % 26));
  WriteAll(sp.Caller, flood);
  ASSERT_TRUE(WaitBytes(sp.Door, static_cast<int>(flood.size())));

  FillUntilStalled();
  short watchedWhileWaiting = -1;
  uint32_t waitsBefore = 0;
  FakeScheduleAt(AtTick(10), [&] {
    watchedWhileWaiting = IdleWatchedEvents(sp.Door);
    waitsBefore = TheMultitasker.MultitaskerCalls;
  });
  FakeScheduleAt(AtTick(20), [&] { TakeAll(sp.Caller); });
  CommSendByte('!');
  EXPECT_EQ(watchedWhileWaiting, POLLOUT);
  // One wait a tick.
  EXPECT_EQ(TheMultitasker.MultitaskerCalls - waitsBefore, 10u);

  // Nothing the caller typed was lost; once there is room again the line's
  // input is watched again.
  std::string got;
  while (CommByteWaiting()) got.push_back(static_cast<char>(CommReadByte()));
  EXPECT_EQ(got, flood);
  EXPECT_TRUE(IdleWatchedEvents(sp.Door) & POLLIN);
}

// Without BKICOM1 the call is on standard input and output; run in a child,
// whose standard I/O is one end of a socket pair.
TEST(HandedOverChannel, StandardIoIsTheDefault) {
  SocketPair sp;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(sp.Door, STDIN_FILENO);
    dup2(sp.Door, STDOUT_FILENO);
    ResetDoorEnvironment();
    unsetenv("BKICOM1");
    TheFossil = &HostChannelFossil();
    TheDoor.LocalOnly = false;
    int result = 0;
    if (OpenComm() != 0) result = 1;
    if (CommLabel() != " Linux standard I/O channel") result = 2;
    for (char c : std::string("hi\r\n")) CommSendByte(static_cast<uint8_t>(c));
    IdleRunFlushers();
    WaitBytes(STDIN_FILENO, 1);
    if (CommReadByte() != 'k') result = 3;
    _exit(result);
  }
  // The door purges what came before it opened the port: answer only after its greeting.
  ASSERT_TRUE(WaitBytes(sp.Caller, 4));
  EXPECT_EQ(ReadAvailable(sp.Caller), "hi\r\n");
  WriteAll(sp.Caller, "k");
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HandedOverChannel, ATerminalIsPutInRawModeAndRestored) {
  Pty pty;
  const termios found = pty.Settings();
  ASSERT_TRUE(found.c_lflag & ECHO);
  RemoteDoor door("fd:" + std::to_string(pty.Slave));
  ASSERT_EQ(OpenComm(), 0);
  EXPECT_EQ(TheComm.CommDriver, CommDriverKind::FossilDriver);
  EXPECT_FALSE(pty.Settings().c_lflag & (ECHO | ICANON | ISIG));
  WriteAll(pty.Master, "k\r");
  ASSERT_TRUE(WaitBytes(pty.Slave, 2));
  EXPECT_EQ(CommReadByte(), 'k');
  EXPECT_EQ(CommReadByte(), '\r');
  EXPECT_EQ(ReadAvailable(pty.Master), "");  // the key is not echoed by the terminal
  for (char c : std::string("\r\n")) CommSendByte(static_cast<uint8_t>(c));
  IdleRunFlushers();
  EXPECT_EQ(ReadAvailable(pty.Master), "\r\n");  // no output translation
  EXPECT_EQ(EndsWith([] { HostExit(0); }), 0);
  EXPECT_TRUE(SameSettings(pty.Settings(), found));
}

}  // namespace
