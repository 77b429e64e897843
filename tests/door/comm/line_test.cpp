// The comm layer over real host channels: a socket pair handed over as
// "fd:N", and a pseudo-terminal pair standing in for a serial line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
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
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/line/channel.h"
#include "platform/line/telnet.h"
#include "platform/text/console.h"
#include "tests/support/door_env.h"
#include "tests/support/fd_bytes.h"
#include "tests/support/program_end.h"

namespace {

using namespace std::string_literals;

void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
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
  EXPECT_EQ(EndCode([] { HostExit(0); }), 0);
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
  const int code = EndCode([] {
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
  EXPECT_EQ(EndCode([] { HostExit(0); }), 0);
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

// A key and the caller hanging up right behind it: the wait that takes the
// key in sees the hang-up too, so the questions asked after it, answered
// from that look, find both.
TEST(HandedOverChannel, AWaitSeesTheHangUpBehindAKey) {
  SocketPair sp;
  RemoteDoor door("fd:" + std::to_string(sp.Door));
  ASSERT_EQ(OpenComm(), 0);
  UseRealClock();
  WriteAll(sp.Caller, "Q");
  shutdown(sp.Caller, SHUT_WR);
  IdleTrustLooks(true);
  HostIdleWait(ClockNowNs() + 5'000'000'000);
  EXPECT_TRUE(CommByteWaiting());
  EXPECT_FALSE(CarrierPresent());
  EXPECT_EQ(CommReadByte(), 'Q');
  IdleTrustLooks(false);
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
  const int code = EndCode([] {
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
  return (TheFossil->Status(TheDoor.FossilPort) & FossilStatusTxRoom) != 0;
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
    EXPECT_EQ(EndCode([] { CommSendByte('!'); }), c.Ends ? 0 : -1);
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
  ASSERT_TRUE(WaitBytes(sp.Door, flood.size()));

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
  EXPECT_EQ(EndCode([] { HostExit(0); }), 0);
  EXPECT_TRUE(SameSettings(pty.Settings(), found));
}

// ---------------------------------------------------------------------------
// Telnet on a handed-over TCP socket, and the connection the door makes.

// A listening socket on the loopback address of a family; Port is 0 when the
// host has no such loopback (a machine without IPv6).
struct Listener {
  int Fd = -1;
  uint16_t Port = 0;
  explicit Listener(int family = AF_INET) {
    Fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) return;
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&address);
      in->sin_family = AF_INET;
      in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *in;
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_loopback;
      length = sizeof *in6;
    }
    if (bind(Fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(Fd, 4) != 0) return;
    getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &length);
    Port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                   : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  }
  ~Listener() {
    if (Fd >= 0) close(Fd);
  }
  // The next connection, waited for a little.
  int Accept() const {
    pollfd p{Fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return -1;
    return accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
};

// Both ends of a TCP connection over the loopback, as a board holds its
// caller's: Door is the end the board hands over.
struct TcpPair {
  int Door = -1, Caller = -1;
  explicit TcpPair(int family = AF_INET) {
    Listener listener(family);
    if (listener.Port == 0) return;
    Caller = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getsockname(listener.Fd, reinterpret_cast<sockaddr*>(&address), &length);
    EXPECT_EQ(connect(Caller, reinterpret_cast<sockaddr*>(&address), length), 0);
    Door = listener.Accept();
  }
  ~TcpPair() {
    if (Door >= 0) close(Door);
    if (Caller >= 0) close(Caller);
  }
};

// What a caller's side sends and what the door takes and sends back, on a
// channel that speaks telnet and on one that does not.
constexpr char TelnetRequest[] =
    "\xff\xfd\x01"
    "a\xff\xff"
    "b\r\n"
    "c\xff\xf1";
constexpr char TelnetData[] =
    "a\xff"
    "b\r"
    "c";
constexpr char TelnetAnswer[] = "\xff\xfb\x01";

TEST(TelnetLine, TheChannelAndTheSocketFamilyDecideTheProtocol) {
  struct Case {
    const char* Label;
    const char* Form;  // "%N" for the descriptor
    int Kind;          // 0: TCP over IPv4, 1: TCP over IPv6, 2: a Unix socket pair, 3: a terminal
    bool Telnet;
  };
  const Case cases[] = {
      {"fd: on TCP", "fd:%N", 0, true},
      {"fd: on TCP over IPv6", "fd:%N", 1, true},
      {"fd: on a Unix socket", "fd:%N", 2, false},
      {"fd: on a terminal", "fd:%N", 3, false},
      {"telnet: on a Unix socket", "telnet:%N", 2, true},
      {"raw: on TCP", "raw:%N", 0, false},
      {"telnet: on TCP", "telnet:%N", 0, true},
  };
  for (const uint8_t flags : {uint8_t{0}, uint8_t{NoFossil}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Label) + (flags == 0 ? ", FOSSIL" : ", own driver"));
      TcpPair tcp(c.Kind == 1 ? AF_INET6 : AF_INET);
      if (c.Kind == 1 && tcp.Door < 0) continue;  // no IPv6 loopback here
      SocketPair unix;
      Pty pty;
      int doorFd = c.Kind <= 1 ? tcp.Door : c.Kind == 2 ? unix.Door : pty.Slave;
      int callerFd = c.Kind <= 1 ? tcp.Caller : c.Kind == 2 ? unix.Caller : pty.Master;
      ASSERT_GE(doorFd, 0);
      std::string form = c.Form;
      form.replace(form.find("%N"), 2, std::to_string(doorFd));
      {
        RemoteDoor door(form, flags);
        ASSERT_EQ(OpenComm(), 0);
        if (flags == 0) {
          EXPECT_EQ(CommLabel(),
                    " Linux descriptor " + std::to_string(doorFd) + (c.Telnet ? ", telnet" : ""));
        }
        const std::string sent = TelnetRequest;
        WriteAll(callerFd, sent);
        ASSERT_TRUE(WaitBytes(doorFd, sent.size()));
        std::string got;
        while (CommByteWaiting()) got.push_back(static_cast<char>(CommReadByte()));
        EXPECT_EQ(got, c.Telnet ? std::string(TelnetData) : sent);

        for (const char ch : std::string("x\xffy")) CommSendByte(static_cast<uint8_t>(ch));
        IdleRunFlushers();
        EXPECT_EQ(ReadAvailable(callerFd),
                  c.Telnet ? std::string(TelnetAnswer) + "x\xff\xffy" : std::string("x\xffy"));
      }
    }
  }
}

// One stream with every kind of command, arriving a byte at a time, the door
// reading after each: the same data and answers as all at once.
TEST(TelnetLine, CommandsSplitAcrossReadsAtEveryByte) {
  const std::string stream =
      "a\xff\xfa\x18\x00x\xff\xffy\xff\xf0"
      "b\r\x00"
      "c\r\n"
      "d\xff\xf1\xff\xfb\x1f"
      "e\xff\xfd\x03\xff\xff"s;
  for (const uint8_t flags : {uint8_t{0}, uint8_t{NoFossil}}) {
    SCOPED_TRACE(flags == 0 ? "FOSSIL" : "own driver");
    TcpPair tcp;
    RemoteDoor door("fd:" + std::to_string(tcp.Door), flags);
    ASSERT_EQ(OpenComm(), 0);
    std::string got;
    for (const char ch : stream) {
      WriteAll(tcp.Caller, std::string(1, ch));
      ASSERT_TRUE(WaitBytes(tcp.Door, 1));
      while (CommByteWaiting()) got.push_back(static_cast<char>(CommReadByte()));
    }
    EXPECT_EQ(got, "ab\rc\rde\xff");
    IdleRunFlushers();
    EXPECT_EQ(ReadAvailable(tcp.Caller), "\xff\xfe\x1f\xff\xfb\x03");
  }
}

// Requests are not keys: the door waiting for a key goes on waiting, and the
// watchdog's count is not touched by what the line answers.
TEST(TelnetLine, CommandsAreNeitherKeysNorActivity) {
  for (const uint8_t flags : {uint8_t{0}, uint8_t{NoFossil}}) {
    SCOPED_TRACE(flags == 0 ? "FOSSIL" : "own driver");
    TcpPair tcp;
    RemoteDoor door("fd:" + std::to_string(tcp.Door), flags);
    ASSERT_EQ(OpenComm(), 0);
    TheMultitasker.InactivityTicks = 500;
    WriteAll(tcp.Caller, "\xff\xf1\xff\xfd\x18\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\xff\xf6"s);
    ASSERT_TRUE(WaitBytes(tcp.Door, 16));
    EXPECT_FALSE(CommByteWaiting());
    EXPECT_EQ(TheMultitasker.InactivityTicks, 500);
    IdleRunFlushers();
    EXPECT_EQ(ReadAvailable(tcp.Caller), "\xff\xfc\x18");
    EXPECT_EQ(TheMultitasker.InactivityTicks, 500);
  }
}

TEST(TelnetLine, TheCallerHangingUpIsADroppedCarrier) {
  TcpPair tcp;
  RemoteDoor door("fd:" + std::to_string(tcp.Door));
  ASSERT_EQ(OpenComm(), 0);
  WriteAll(tcp.Caller, "\xff\xfd\x01");
  close(tcp.Caller);
  tcp.Caller = -1;
  EXPECT_FALSE(CarrierPresent());
  EXPECT_TRUE(TheDoor.CarrierLost);
}

// BKICOM1=tcp:HOST:PORT: the door connects and uses the stream as it is.
TEST(ConnectedLine, TheDoorConnectsAndTheStreamIsRaw) {
  struct Case {
    const char* Label;
    int Family;
    const char* Host;  // as written in the setting
    const char* Shown;
  };
  const Case cases[] = {
      {"IPv4 literal", AF_INET, "127.0.0.1", "127.0.0.1"},
      {"IPv6 literal", AF_INET6, "[::1]", "::1"},
      {"a name", AF_INET, "localhost", "localhost"},
  };
  for (const uint8_t flags : {uint8_t{0}, uint8_t{NoFossil}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Label) + (flags == 0 ? ", FOSSIL" : ", own driver"));
      Listener board(c.Family);
      if (board.Port == 0) continue;  // no such loopback here
      const std::string port = std::to_string(board.Port);
      RemoteDoor door(std::string("tcp:") + c.Host + ":" + port, flags);
      ASSERT_EQ(OpenComm(), 0);
      if (flags == 0) {
        EXPECT_EQ(CommLabel(),
                  std::string(" Linux TCP connection to ") + c.Shown + " port " + port);
      }
      const int relay = board.Accept();
      ASSERT_GE(relay, 0);
      EXPECT_TRUE(CarrierPresent());
      WriteAll(relay, "k\xff\xfd\x01\r\n");
      std::string got;
      for (int i = 0; i < 100 && got.size() < 6; ++i) {
        while (CommByteWaiting()) got.push_back(static_cast<char>(CommReadByte()));
        pollfd none{-1, 0, 0};
        poll(&none, 1, 5);  // a moment for the loopback to deliver
      }
      EXPECT_EQ(got, "k\xff\xfd\x01\r\n");
      for (const char ch : std::string("o\xffk")) CommSendByte(static_cast<uint8_t>(ch));
      HangUp();
      EXPECT_EQ(ReadAvailable(relay), "o\xffk");
      char b;
      EXPECT_EQ(read(relay, &b, 1), 0);  // the door hung up: end of file
      EXPECT_FALSE(CarrierPresent());
      close(relay);
    }
  }
}

// Runs action with standard error going to a file, and gives what it wrote.
std::string StandardErrorOf(auto&& action) {
  char name[] = "/tmp/derrikon-stderr-XXXXXX";
  const int file = mkstemp(name);
  unlink(name);
  const int saved = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  action();
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text(4096, '\0');
  const ssize_t n = pread(file, text.data(), text.size(), 0);
  close(file);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

TEST(ConnectedLine, ARefusedConnectionIsALineThatCannotBeOpened) {
  uint16_t port = 0;
  {
    Listener gone;  // a port that was just free, and is closed again
    port = gone.Port;
  }
  for (const uint8_t flags : {uint8_t{0}, uint8_t{NoFossil}, uint8_t{FossilRequired}}) {
    SCOPED_TRACE(static_cast<int>(flags));
    RemoteDoor door("tcp:127.0.0.1:" + std::to_string(port), flags);
    uint8_t code = 0;
    const std::string text = StandardErrorOf([&] { code = OpenComm(); });
    if (flags == FossilRequired) {
      EXPECT_EQ(code, 31);  // no FOSSIL driver answered
      EXPECT_EQ(text, "");
      continue;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text, "COM1: cannot open a connection to 127.0.0.1 port " + std::to_string(port) +
                        ": Connection refused\n");
    EXPECT_FALSE(CarrierPresent());
    CommSendByte('x');  // goes nowhere, and does not wait
  }
}

TEST(ConnectedLine, AnInvalidSettingNamesTheForms) {
  RemoteDoor door("tcp:bbs.example.org");
  const std::string text = StandardErrorOf([] { EXPECT_EQ(OpenComm(), 0); });
  EXPECT_EQ(text,
            "COM1: cannot open \"tcp:bbs.example.org\" (use stdio, fd:N, telnet:N, raw:N, "
            "tcp:HOST:PORT or a device path): Invalid argument\n");
  EXPECT_FALSE(CarrierPresent());
}

}  // namespace
