// The sysop's terminal on a real pseudo-terminal: the slave plays the sysop's
// terminal, the test holds the master as the terminal emulator would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host_exit.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/sysop_terminal.h"
#include "tests/platform/sysop_frame.h"

namespace {

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

void ExpectRaw(int fd) {
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

bool WaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 5000) > 0;
}

class SysopPty : public ::testing::Test {
 protected:
  int Master = -1, Slave = -1;
  termios Found{};

  void SetUp() override {
    // The terminal's keys arrive on a real descriptor: the idle wait must poll it.
    UseRealClock();
    ASSERT_EQ(openpty(&Master, &Slave, nullptr, nullptr, nullptr), 0);
    // Settings of its own, so that putting back a default would not pass.
    ASSERT_EQ(tcgetattr(Slave, &Found), 0);
    Found.c_cc[VERASE] = 0x08;
    Found.c_cc[VMIN] = 3;
    Found.c_lflag |= ECHOCTL;
    Found.c_iflag |= IXOFF;
    ASSERT_EQ(tcsetattr(Slave, TCSANOW, &Found), 0);
    ASSERT_EQ(tcgetattr(Slave, &Found), 0);
  }

  void TearDown() override {
    SysopTerminalReset();
    IdleReset();
    ExitChainReset();
    if (Master >= 0) close(Master);
    close(Slave);
  }

  // What the door wrote to the terminal, up to and including `end`.
  std::string ReadMasterUntil(std::string_view end) {
    std::string got;
    while (got.find(end) == std::string::npos) {
      if (!WaitReadable(Master)) break;
      char buffer[4096];
      const ssize_t n = read(Master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  // Everything the door wrote since the last read: a marker written behind it
  // shows where it ends.
  std::string ReadMasterAll() {
    const std::string marker = "<end>";
    EXPECT_EQ(write(Slave, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
    std::string got = ReadMasterUntil(marker);
    EXPECT_GE(got.size(), marker.size());
    return got.substr(0, got.size() - marker.size());
  }

  void EndProgram() {
    SetExitTerminator(ThrowProgramExit);
    try {
      HostExit(0);
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.Code, 0);
    }
  }
};

TEST_F(SysopPty, RawModeKeysAndRestorationAtExit) {
  ASSERT_TRUE(SysopTerminalOpen(Slave, Slave));
  ExpectRaw(Slave);
  EXPECT_TRUE(ExitHookInstalled(SysopTerminalRestore));
  EXPECT_EQ(ReadMasterAll(), "\x1b[?1049h");

  ASSERT_EQ(write(Master, "ab", 2), 2);
  ASSERT_TRUE(WaitReadable(Slave));
  HostPollInput();
  ASSERT_EQ(TheKeyboard.Queue.size(), 2u);
  EXPECT_EQ(TheKeyboard.Queue[0].Char, 'a');
  EXPECT_EQ(TheKeyboard.Queue[1].Char, 'b');
  EXPECT_FALSE(TheKeyboard.InputEnded);
  // Raw mode: nothing was echoed.
  EXPECT_EQ(ReadMasterAll(), "");

  ConsoleGotoXY(TheConsole, 1, 25);
  ConsoleWrite(TheConsole, "Bye");
  EndProgram();
  const std::string last = ReadMasterAll();
  // The first frame, drawn by the exit, carries the last text.
  EXPECT_EQ(last.substr(0, FullFramePrefix.size()), FullFramePrefix);
  EXPECT_NE(last.find("\x1b[25;1HBye"), std::string::npos);
  const std::string leave = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
  ASSERT_GE(last.size(), leave.size());
  EXPECT_EQ(last.substr(last.size() - leave.size()), leave);

  termios after{};
  ASSERT_EQ(tcgetattr(Slave, &after), 0);
  EXPECT_TRUE(SameSettings(after, Found));
  EXPECT_FALSE(TheSysopTerminal.Open);
}

TEST_F(SysopPty, FlusherDrawsOnlyChanges) {
  ASSERT_TRUE(SysopTerminalOpen(Slave, Slave));
  ReadMasterAll();
  IdleRunFlushers();
  const std::string first = ReadMasterAll();
  EXPECT_EQ(first.substr(0, FullFramePrefix.size()), FullFramePrefix);
  IdleRunFlushers();
  EXPECT_EQ(ReadMasterAll(), "");
  ConsoleGotoXY(TheConsole, 4, 3);
  ConsoleWrite(TheConsole, "x");
  IdleRunFlushers();
  EXPECT_EQ(ReadMasterAll(), "\x1b[3;4H\x1b[0;37;40mx");
}

TEST_F(SysopPty, MirroringOffLeavesTheScreenToStandardOutput) {
  ASSERT_TRUE(SysopTerminalOpen(Slave, Slave));
  IdleRunFlushers();
  ReadMasterAll();

  TheConsole.Attr = 0x1E;
  ConsoleWrite(TheConsole, "shown");
  SysopTerminalSetMirroring(false);
  // The pending change is drawn first, then autowrap and the console's colors
  // are handed over.
  EXPECT_EQ(ReadMasterAll(), "\x1b[1;1H\x1b[0;93;44mshown\x1b[?7h\x1b[0;93;44m");

  ConsoleWrite(TheConsole, "hidden");
  IdleRunFlushers();
  EXPECT_EQ(ReadMasterAll(), "");

  SysopTerminalSetMirroring(true);
  IdleRunFlushers();
  const std::string redraw = ReadMasterAll();
  EXPECT_EQ(redraw.substr(0, FullFramePrefix.size()), FullFramePrefix);
  EXPECT_NE(redraw.find("shownhidden"), std::string::npos);
}

TEST_F(SysopPty, ClosingTheTerminalEndsInput) {
  ASSERT_TRUE(SysopTerminalOpen(Slave, Slave));
  close(Master);
  Master = -1;
  ASSERT_TRUE(WaitReadable(Slave));
  HostPollInput();
  EXPECT_TRUE(TheKeyboard.InputEnded);
  // The exit hooks still run without a terminal to write to.
  ConsoleWrite(TheConsole, "gone");
  EndProgram();
  EXPECT_TRUE(TheSysopTerminal.Gone);
  EXPECT_FALSE(TheSysopTerminal.Open);
}

TEST_F(SysopPty, AFailedWriteEndsInputAndDrawing) {
  ASSERT_TRUE(SysopTerminalOpen(-1, Slave));  // no keys read: only the writer can notice
  close(Master);
  Master = -1;
  ConsoleWrite(TheConsole, "x");
  SysopTerminalFlush();
  EXPECT_TRUE(TheSysopTerminal.Gone);
  EXPECT_TRUE(TheKeyboard.InputEnded);
}

TEST_F(SysopPty, KeysFromAnotherTerminalAreRawAndRestoredToo) {
  int master2 = -1, slave2 = -1;
  ASSERT_EQ(openpty(&master2, &slave2, nullptr, nullptr, nullptr), 0);
  termios found2{};
  ASSERT_EQ(tcgetattr(slave2, &found2), 0);
  ASSERT_TRUE(SysopTerminalOpen(slave2, Slave));
  ExpectRaw(Slave);
  ExpectRaw(slave2);
  EndProgram();
  termios after{}, after2{};
  ASSERT_EQ(tcgetattr(Slave, &after), 0);
  ASSERT_EQ(tcgetattr(slave2, &after2), 0);
  EXPECT_TRUE(SameSettings(after, Found));
  EXPECT_TRUE(SameSettings(after2, found2));
  close(master2);
  close(slave2);
}

TEST_F(SysopPty, NoTerminalNoChange) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_FALSE(SysopTerminalOpen(p[0], p[1]));
  EXPECT_FALSE(SysopTerminalOpen(Slave, -1));
  EXPECT_FALSE(TheSysopTerminal.Open);
  EXPECT_FALSE(ExitHookInstalled(SysopTerminalRestore));
  close(p[0]);
  close(p[1]);

  ASSERT_TRUE(SysopTerminalOpen(Slave, Slave));
  EXPECT_FALSE(SysopTerminalOpen(Slave, Slave));  // already open
}

}  // namespace
