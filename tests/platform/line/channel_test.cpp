#include "platform/line/channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

TEST(ChannelSetting, ReadsTheValueOfTheVariable) {
  constexpr LineProtocol Family = LineProtocol::ByFamily;
  struct Case {
    const char* Value;
    ChannelKind Kind;
    int Fd;
    const char* Path;
    LineProtocol Protocol = LineProtocol::ByFamily;
    const char* Host = "";
    uint16_t Port = 0;
  };
  const Case cases[] = {
      {nullptr, ChannelKind::Stdio, -1, ""},
      {"", ChannelKind::Stdio, -1, ""},
      {"stdio", ChannelKind::Stdio, -1, ""},
      {"fd:5", ChannelKind::Descriptor, 5, ""},
      {"fd:0", ChannelKind::Descriptor, 0, ""},
      {"fd:", ChannelKind::Invalid, -1, "fd:"},
      {"fd:5x", ChannelKind::Invalid, -1, "fd:5x"},
      {"fd:-1", ChannelKind::Invalid, -1, "fd:-1"},
      {"telnet:7", ChannelKind::Descriptor, 7, "", LineProtocol::Telnet},
      {"raw:7", ChannelKind::Descriptor, 7, "", LineProtocol::Raw},
      {"telnet:", ChannelKind::Invalid, -1, "telnet:"},
      {"raw:x", ChannelKind::Invalid, -1, "raw:x"},
      {"tcp:127.0.0.1:2323", ChannelKind::Connect, -1, "", Family, "127.0.0.1", 2323},
      {"tcp:bbs.example.org:23", ChannelKind::Connect, -1, "", Family, "bbs.example.org", 23},
      {"tcp:localhost:65535", ChannelKind::Connect, -1, "", Family, "localhost", 65535},
      {"tcp:[::1]:2323", ChannelKind::Connect, -1, "", Family, "::1", 2323},
      {"tcp:::1:2323", ChannelKind::Connect, -1, "", Family, "::1", 2323},
      {"tcp:[fe80::1%lo]:1", ChannelKind::Connect, -1, "", Family, "fe80::1%lo", 1},
      {"tcp:", ChannelKind::Invalid, -1, "tcp:"},
      {"tcp:host", ChannelKind::Invalid, -1, "tcp:host"},
      {"tcp::23", ChannelKind::Invalid, -1, "tcp::23"},
      {"tcp:host:", ChannelKind::Invalid, -1, "tcp:host:"},
      {"tcp:host:0", ChannelKind::Invalid, -1, "tcp:host:0"},
      {"tcp:host:65536", ChannelKind::Invalid, -1, "tcp:host:65536"},
      {"tcp:host:telnet", ChannelKind::Invalid, -1, "tcp:host:telnet"},
      {"tcp:[::1:23", ChannelKind::Invalid, -1, "tcp:[::1:23"},
      {"tcp:[]:23", ChannelKind::Invalid, -1, "tcp:[]:23"},
      {"/dev/ttyS0", ChannelKind::Device, -1, "/dev/ttyS0"},
      {"/dev/ttyUSB0", ChannelKind::Device, -1, "/dev/ttyUSB0"},
  };
  for (const Case& c : cases) {
    const ChannelSetting setting = ParseChannelSetting(c.Value);
    const std::string name = c.Value == nullptr ? "(unset)" : c.Value;
    EXPECT_EQ(setting.Kind, c.Kind) << name;
    EXPECT_EQ(setting.Fd, c.Fd) << name;
    EXPECT_EQ(setting.Path, c.Path) << name;
    EXPECT_EQ(setting.Protocol, c.Protocol) << name;
    EXPECT_EQ(setting.Host, c.Host) << name;
    EXPECT_EQ(setting.Port, c.Port) << name;
  }
}

TEST(ChannelSetting, ThePortNumberPicksTheVariable) {
  setenv("BKICOM3", "fd:7", 1);
  unsetenv("BKICOM1");
  EXPECT_EQ(ChannelForPort(3).Fd, 7);
  EXPECT_EQ(ChannelForPort(1).Kind, ChannelKind::Stdio);
  unsetenv("BKICOM3");
}

TEST(ChannelSetting, AHandedOverDescriptorIsItsPortsLineOnly) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  unsetenv("BKICOM1");
  unsetenv("BKICOM2");
  HandOverDescriptor(2, sv[0]);
  EXPECT_EQ(ChannelForPort(1).Kind, ChannelKind::Stdio);
  EXPECT_EQ(ChannelForPort(2).Kind, ChannelKind::Descriptor);
  EXPECT_EQ(ChannelForPort(2).Fd, sv[0]);
  setenv("BKICOM2", "/dev/ttyS1", 1);  // set later, it still wins
  EXPECT_EQ(ChannelForPort(2).Kind, ChannelKind::Device);
  unsetenv("BKICOM2");
  HandOverDescriptor(1, sv[1]);  // one line handed over at a time
  EXPECT_EQ(ChannelForPort(2).Kind, ChannelKind::Stdio);
  EXPECT_EQ(ChannelForPort(1).Fd, sv[1]);
  ForgetHandedOverDescriptor();
  EXPECT_EQ(ChannelForPort(1).Kind, ChannelKind::Stdio);
  close(sv[0]);
  close(sv[1]);
}

// On a telnet line a byte of the door's is taken only with room for two, so
// that a doubled FFh never leaves half of itself behind: whatever the caller
// finally reads is exactly the bytes taken, each FFh twice.
TEST(TelnetLineBuffer, ADoubledFfhIsTakenWholeOrNotAtAll) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int small = 4096;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  HostLine line;
  std::string why;
  ASSERT_TRUE(LineOpenChannel(
      line, ParseChannelSetting(("telnet:" + std::to_string(sv[0])).c_str()), nullptr, why));
  ASSERT_TRUE(line.Telnet);
  std::string taken;
  for (int i = 0;; ++i) {
    const uint8_t b = i % 3 == 0 ? 'x' : 0xFF;  // the caller reads nothing meanwhile
    if (!LineQueue(line, b)) break;
    taken.push_back(static_cast<char>(b));
    ASSERT_LE(line.TxLength, LineTxCapacity);
  }
  EXPECT_FALSE(LineTxRoom(line));
  EXPECT_GE(line.TxLength, LineTxCapacity - 1);  // full, to within the one byte that fits no pair

  // A request arriving now: its answer does not fit whole, and is dropped
  // rather than held; the data behind it still comes through.
  const std::size_t before = line.TxLength;
  ASSERT_EQ(write(sv[1], "\xff\xfd\x1fq", 4), 4);
  uint8_t data[16];
  ASSERT_EQ(LineRead(line, data, sizeof data), 1u);
  EXPECT_EQ(data[0], 'q');
  EXPECT_EQ(line.TxLength, before);

  // Behind the door's telnet offer, which the line sent first.
  std::string expected(TelnetOfferBytes.begin(), TelnetOfferBytes.end());
  for (const char c : taken) expected.append(c == '\xff' ? 2 : 1, c);
  std::string received;
  char buffer[8192];
  while (received.size() < expected.size()) {
    LineFlush(line);
    const ssize_t n = read(sv[1], buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    received.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(received, expected);
  EXPECT_EQ(line.TxLength, 0u);
  LineClose(line, 0);
  close(sv[0]);
  close(sv[1]);
}

// The transmit buffer costs a waiting line nothing until the door sends, and
// the UTF-8 size only once the caller's terminal takes UTF-8; bytes waiting
// when it grows go out first, as queued.
TEST(LineTxBuffer, ComesWithTheFirstByteAndGrowsForUtf8KeepingWhatWaits) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  HostLine line;
  std::string why;
  ASSERT_TRUE(LineOpenChannel(line, ParseChannelSetting(("fd:" + std::to_string(sv[0])).c_str()),
                              nullptr, why));
  EXPECT_EQ(line.TxCapacity, 0u);
  for (const uint8_t b : {uint8_t{'a'}, uint8_t{'b'}, uint8_t{0xDB}})
    ASSERT_TRUE(LineQueue(line, b));
  EXPECT_EQ(line.TxCapacity, LineTxCapacity);
  line.Charset.Utf8 = true;  // the answers to the question showed a UTF-8 terminal
  ASSERT_TRUE(LineQueue(line, 0xDB));
  EXPECT_EQ(line.TxCapacity, LineTxUtf8Capacity);
  LineFlush(line);
  char buffer[64];
  const ssize_t n = read(sv[1], buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "ab\xDB\xE2\x96\x88");
  LineClose(line, 0);
  close(sv[0]);
  close(sv[1]);
}

TEST(SameDevice, ComparesDevicesNotDescriptors) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  grantpt(master);
  unlockpt(master);
  const std::string path = ptsname(master);
  const int a = open(path.c_str(), O_RDWR | O_NOCTTY);
  const int b = open(path.c_str(), O_RDWR | O_NOCTTY);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_TRUE(SameDevice(a, b));
  EXPECT_FALSE(SameDevice(a, sv[0]));
  EXPECT_FALSE(SameDevice(sv[0], sv[1]));
  const int d = dup(sv[0]);
  EXPECT_TRUE(SameDevice(sv[0], d));
  for (int fd : {master, a, b, sv[0], sv[1], d}) close(fd);
}

// Runs check in a child process that is a session leader with a fresh
// pseudo-terminal as its controlling terminal, as a door started on a
// sysop's screen is; the child's exit status is check's result.
int InSessionWithTerminal(int (*check)(int ctty, const std::string& path)) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return -1;
  grantpt(master);
  unlockpt(master);
  const std::string path = ptsname(master);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int ctty = open(path.c_str(), O_RDWR);  // becomes the controlling terminal
    _exit(ctty < 0 ? 99 : check(ctty, path));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FindSysopTerminal, RemotePlayUsesTheControllingTerminalWhenItIsNotTheCallers) {
  // The caller on a socket: the sysop's screen is the controlling terminal.
  EXPECT_EQ(InSessionWithTerminal([](int ctty, const std::string&) {
              int sv[2];
              socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
              setenv("BKICOM1", ("fd:" + std::to_string(sv[0])).c_str(), 1);
              const SysopTerminalFds fds = FindSysopTerminal(false, 1);
              if (fds.In < 0 || fds.Out != fds.In) return 1;
              return SameDevice(fds.In, ctty) ? 0 : 2;
            }),
            0);
  // The caller on standard I/O that is the controlling terminal: none.
  EXPECT_EQ(InSessionWithTerminal([](int ctty, const std::string&) {
              dup2(ctty, 0);
              dup2(ctty, 1);
              unsetenv("BKICOM1");
              return FindSysopTerminal(false, 1).In == -1 ? 0 : 1;
            }),
            0);
  // The caller's device named by its path is the controlling terminal: none.
  EXPECT_EQ(InSessionWithTerminal([](int, const std::string& path) {
              setenv("BKICOM2", path.c_str(), 1);
              return FindSysopTerminal(false, 2).In == -1 ? 0 : 1;
            }),
            0);
  // Local play: standard input and output when they are a terminal.
  EXPECT_EQ(InSessionWithTerminal([](int ctty, const std::string&) {
              dup2(ctty, 0);
              dup2(ctty, 1);
              const SysopTerminalFds fds = FindSysopTerminal(true, 1);
              return fds.In == 0 && fds.Out == 1 ? 0 : 1;
            }),
            0);
}

TEST(FindSysopTerminal, ATerminalOfAnotherJobIsNeverTaken) {
  // The door as a job of a shell on the sysop's terminal, in a process group of
  // its own: in the background, as `./board &` leaves it, or brought to the
  // foreground. Exit status: 0 as expected, 1 otherwise.
  for (const bool foreground : {false, true}) {
    static bool inForeground;
    inForeground = foreground;
    EXPECT_EQ(InSessionWithTerminal([](int ctty, const std::string&) {
                const pid_t job = fork();
                if (job == 0) {
                  setpgid(0, 0);
                  signal(SIGTTOU, SIG_IGN);
                  if (inForeground) tcsetpgrp(ctty, getpgrp());
                  dup2(ctty, 0);
                  dup2(ctty, 1);
                  int sv[2];
                  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
                  setenv("BKICOM1", ("fd:" + std::to_string(sv[0])).c_str(), 1);
                  const SysopTerminalFds remote = FindSysopTerminal(false, 1);
                  const SysopTerminalFds local = FindSysopTerminal(true, 1);
                  const bool taken = remote.Out >= 0 && local.In == 0 && local.Out == 1;
                  const bool none =
                      remote.In == -1 && remote.Out == -1 && local.In == -1 && local.Out == -1;
                  _exit((inForeground ? taken : none) ? 0 : 1);
                }
                int status = 0;
                waitpid(job, &status, 0);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
              }),
              0)
        << (foreground ? "foreground" : "background");
  }
}

TEST(FindSysopTerminal, NoTerminalMeansNoScreenAndLocalKeysFromStandardInput) {
  // A child with no controlling terminal and no terminal on standard I/O.
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    const SysopTerminalFds remote = FindSysopTerminal(false, 1);
    const SysopTerminalFds local = FindSysopTerminal(true, 1);
    const bool ok = remote.In == -1 && remote.Out == -1 && local.In == 0 && local.Out == -1;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
