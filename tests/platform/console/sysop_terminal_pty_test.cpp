// The sysop's terminal on a real pseudo-terminal: the slave plays the sysop's
// terminal, the test holds the master as the terminal emulator would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console/keyboard.h"
#include "platform/console/sysop_terminal.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/text/console.h"
#include "tests/platform/console/sysop_frame.h"
#include "tests/support/program_end.h"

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
    EXPECT_EQ(EndCode([] { HostExit(0); }), 0);
  }

  void Resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(ioctl(Master, TIOCSWINSZ, &size), 0);
  }

  // The terminal stops reading: frames of a whole new screen each until the
  // terminal takes no more. Every flush returns, or the alarm ends the test.
  void Freeze() {
    for (int frame = 0; frame < 1000 && TheSysopTerminal.View.Queued.empty(); ++frame) {
      ConsoleGotoXY(TheConsole, 1, 1);
      for (int row = 1; row < ConsoleRows; ++row)
        ConsoleWrite(TheConsole, std::string(ConsoleColumns, static_cast<char>('A' + frame % 26)));
      SysopTerminalFlush();
    }
    ASSERT_FALSE(TheSysopTerminal.View.Queued.empty());
  }

  // Whatever the master holds now, without waiting.
  std::string ReadMasterNow() {
    std::string got;
    for (;;) {
      pollfd p{Master, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
      char buffer[65536];
      const ssize_t n = read(Master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
};

// Standard error pointed elsewhere for the length of a test.
struct StandardErrorTo {
  int Saved = dup(STDERR_FILENO);
  explicit StandardErrorTo(int fd) { dup2(fd, STDERR_FILENO); }
  ~StandardErrorTo() {
    dup2(Saved, STDERR_FILENO);
    close(Saved);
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
  // Then the main screen, with the console's last words left on it.
  const std::string leave = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
  const std::string words = "\x1b[0;37;40mBye\x1b[0m\r\n";
  ASSERT_GE(last.size(), leave.size() + words.size());
  EXPECT_EQ(last.substr(last.size() - leave.size() - words.size()), leave + words);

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
  EXPECT_TRUE(TheSysopTerminal.View.Gone);
  EXPECT_FALSE(TheSysopTerminal.Open);
}

TEST_F(SysopPty, AFailedWriteEndsInputAndDrawing) {
  ASSERT_TRUE(SysopTerminalOpen(-1, Slave));  // no keys read: only the writer can notice
  close(Master);
  Master = -1;
  ConsoleWrite(TheConsole, "x");
  SysopTerminalFlush();
  EXPECT_TRUE(TheSysopTerminal.View.Gone);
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

TEST_F(SysopPty, AResizeRedrawsTheWholePictureForTheNewSize) {
  Resize(80, 25);
  ASSERT_TRUE(SysopTerminalOpen(Slave, Slave));
  ConsoleGotoXY(TheConsole, 1, 25);
  ConsoleWrite(TheConsole, "status");
  IdleRunFlushers();
  ReadMasterAll();

  struct Step {
    int Columns, Rows;
    bool StatusLine;
  };
  // The same size again redraws too: a terminal may have reflowed what it showed.
  for (const Step& step : {Step{40, 10, false}, Step{132, 43, false}, Step{132, 43, false}}) {
    Resize(step.Columns, step.Rows);
    raise(SIGWINCH);  // held off until the wait
    IdleRunFlushers();
    EXPECT_EQ(ReadMasterAll(), "") << "drawn before the wait";
    // Drawn whole, from the terminal as the last frame left it (the cursor shown or not).
    SysopFrame whole = TheSysopTerminal.View.Last;
    whole.Drawn = false;
    HostPollInput();
    IdleRunFlushers();
    EXPECT_EQ(ReadMasterAll(), RenderFrame(whole, TheConsole, TheSysopTerminal.View.Utf8,
                                           {step.Columns, step.Rows, step.StatusLine}))
        << step.Columns << "x" << step.Rows;
  }
  // Remote play: the status line keeps a short terminal's last row.
  Resize(80, 24);
  raise(SIGWINCH);
  HostPollInput();
  SysopTerminalSetStatusLine(true);
  SysopFrame whole = TheSysopTerminal.View.Last;
  whole.Drawn = false;
  IdleRunFlushers();
  const std::string frame = ReadMasterAll();
  EXPECT_EQ(frame, RenderFrame(whole, TheConsole, TheSysopTerminal.View.Utf8, {80, 24, true}));
  EXPECT_NE(frame.find("\x1b[24;1Hstatus"), std::string::npos);
}

TEST_F(SysopPty, TheConsolesBellRingsTheTerminal) {
  ASSERT_TRUE(SysopTerminalOpen(Slave, Slave));
  ReadMasterAll();
  ConsoleWrite(TheConsole, "\a");  // before the first frame: rung with it
  IdleRunFlushers();
  const std::string first = ReadMasterAll();
  EXPECT_EQ(first.substr(0, FullFramePrefix.size()), FullFramePrefix);
  EXPECT_EQ(first.back(), '\a');
  ConsoleWrite(TheConsole, "\a");
  IdleRunFlushers();
  EXPECT_EQ(ReadMasterAll(), "\a");
}

TEST_F(SysopPty, AFrozenTerminalLosesFramesNeverTheDoorAndGetsThePictureWhenItReadsAgain) {
  alarm(30);
  UseRealClock();
  ASSERT_TRUE(SysopTerminalOpen(Slave, Slave));
  Freeze();
  const std::size_t waiting = TheSysopTerminal.View.Queued.size();
  // Meanwhile no frame is made: nothing piles up.
  ConsoleGotoXY(TheConsole, 1, 25);
  ConsoleWrite(TheConsole, "latest");
  for (int i = 0; i < 10; ++i) IdleRunFlushers();
  EXPECT_EQ(TheSysopTerminal.View.Queued.size(), waiting);
  EXPECT_FALSE(TheSysopTerminal.View.Gone);
  EXPECT_FALSE(TheKeyboard.InputEnded);

  // The terminal reads again: the wait sends what waited, then the picture as it stands.
  std::string got;
  for (int i = 0; i < 200; ++i) {
    got += ReadMasterNow();
    HostIdleWait(ClockNowNs() + 20'000'000);
    if (TheSysopTerminal.View.Queued.empty() &&
        TheSysopTerminal.View.Last.Changes == TheConsole.Changes)
      break;
  }
  got += ReadMasterAll();
  EXPECT_TRUE(TheSysopTerminal.View.Queued.empty());
  EXPECT_TRUE(std::ranges::equal(TheSysopTerminal.View.Last.Cells, TheConsole.Cells));
  EXPECT_NE(got.find("latest"), std::string::npos);
  alarm(0);
}

TEST_F(SysopPty, TheEndOnAFrozenTerminalIsBoundedAndStillPutsItBack) {
  alarm(30);
  ASSERT_TRUE(SysopTerminalOpen(Slave, Slave));
  Freeze();
  ConsoleWrite(TheConsole, "Carrier Dropped.");
  UseFakeClock(0);
  EndProgram();
  // A fake clock moves to each deadline instead of waiting: the end gave the
  // terminal at most the two bounds.
  EXPECT_LE(ClockNowNs(), 700'000'000);
  UseRealClock();
  termios after{};
  ASSERT_EQ(tcgetattr(Slave, &after), 0);
  EXPECT_TRUE(SameSettings(after, Found));
  // What the terminal never took was discarded; the way back to its main
  // screen is what it reads now.
  const std::string got = ReadMasterNow();
  EXPECT_NE(got.find("\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l"), std::string::npos);
  alarm(0);
}

TEST_F(SysopPty, AReportForThisTerminalIsItsLastWordAndIsNotWrittenTwice) {
  ASSERT_TRUE(SysopTerminalOpen(Slave, Slave));
  ConsoleWrite(TheConsole, "Run-time error: cannot read X: gone\r\n");
  IdleRunFlushers();
  ReadMasterAll();
  SetExitTerminator(ThrowProgramExit);
  {
    const StandardErrorTo err(Slave);
    EXPECT_EQ(EndCode([] { HostExitWithReport(1, "Run-time error: cannot read X: gone"); }), 1);
  }
  EXPECT_EQ(ReadMasterAll(),
            "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049lRun-time error: cannot read X: gone\r\n");
}

// While the local side writes to standard output itself the console is not
// what the screen shows: what the local stream drew is left on the main
// screen instead, in its colors, from where the console left off.
TEST_F(SysopPty, WhatTheLocalStreamDrewStaysOnTheMainScreenAtTheEnd) {
  std::fflush(stdout);
  const int savedOut = dup(STDOUT_FILENO);
  dup2(Slave, STDOUT_FILENO);
  std::string handOver, end;
  int written = -1;
  {
    ASSERT_TRUE(SysopTerminalOpen(Slave, STDOUT_FILENO));
    ConsoleWrite(TheConsole, "pick a mode: ");
    IdleRunFlushers();
    ReadMasterAll();
    SysopTerminalSetMirroring(false);
    written = StdoutWrite("1\r\n\x1b[2J\x1b[2;3H\x1b[00;32;01mPlease wait.\r\n");
    handOver = ReadMasterAll();
    ConsoleWrite(TheConsole, "not shown");
    EndProgram();
    end = ReadMasterAll();
  }
  dup2(savedOut, STDOUT_FILENO);
  close(savedOut);
  EXPECT_EQ(written, 0);
  EXPECT_NE(handOver.find("Please wait."), std::string::npos);
  EXPECT_EQ(
      end,
      "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l\x1b[0;37;40m  \x1b[0;92;40mPlease wait.\x1b[0m\r\n");
}

TEST_F(SysopPty, AReportForStandardErrorElsewhereLeavesTheConsolesLastWords) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_TRUE(SysopTerminalOpen(Slave, Slave));
  ConsoleWrite(TheConsole, "Error!");
  IdleRunFlushers();
  ReadMasterAll();
  SetExitTerminator(ThrowProgramExit);
  {
    const StandardErrorTo err(p[1]);
    EndCode([] { HostExitWithReport(1, "Error!"); });
  }
  EXPECT_EQ(ReadMasterAll(), "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l\x1b[0;37;40mError!\x1b[0m\r\n");
  close(p[1]);
  char buffer[64];
  const ssize_t n = read(p[0], buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "Error!\n");
  close(p[0]);
}

TEST_F(SysopPty, StandardOutputOnAFrozenTerminalNeverWaits) {
  alarm(30);
  // In a child, since standard output becomes the terminal.
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(Slave, STDOUT_FILENO);
    if (!SysopTerminalOpen(Slave, STDOUT_FILENO)) _exit(1);
    SysopTerminalSetMirroring(false);
    const std::string line(100, 'x');
    std::size_t sent = 0;
    int err = 0;
    while (err == 0 && sent < 2 * StdoutQueueLimit) {
      err = StdoutWrite(line);
      sent += line.size();
    }
    // Taken without waiting until the terminal leaves too much untaken.
    if (err != EAGAIN) _exit(2);
    if (TheSysopTerminal.View.Queued.size() > StdoutQueueLimit) _exit(3);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  alarm(0);
}

TEST_F(SysopPty, KeysWithoutAScreenUntilTheirEnd) {
  // A pipe of keys: read as they come, its end is the end of input.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_TRUE(SysopKeysOpen(p[0]));
  EXPECT_FALSE(SysopKeysOpen(p[0]));  // already open
  EXPECT_FALSE(SysopTerminalOpen(Slave, Slave));
  ASSERT_EQ(write(p[1], "q\r", 2), 2);
  HostPollInput();
  ASSERT_EQ(TheKeyboard.Queue.size(), 2u);
  EXPECT_EQ(TheKeyboard.Queue[0].Char, 'q');
  EXPECT_FALSE(TheKeyboard.InputEnded);
  close(p[1]);
  HostPollInput();
  EXPECT_TRUE(TheKeyboard.InputEnded);
  // Nothing was ever drawn, and the end draws nothing either.
  ConsoleWrite(TheConsole, "x");
  IdleRunFlushers();
  EndProgram();
  EXPECT_FALSE(TheSysopTerminal.Open);
  EXPECT_EQ(ReadMasterAll(), "");
  close(p[0]);

  // Nothing at all: the end at once.
  KeyboardReset(TheKeyboard);
  SysopTerminalReset();
  const int null = open("/dev/null", O_RDONLY);
  ASSERT_TRUE(SysopKeysOpen(null));
  HostPollInput();
  EXPECT_TRUE(TheKeyboard.InputEnded);
  EndProgram();
  close(null);

  // A terminal of keys alone is raw while the door runs, as it was afterwards.
  KeyboardReset(TheKeyboard);
  SysopTerminalReset();
  ASSERT_TRUE(SysopKeysOpen(Slave));
  ExpectRaw(Slave);
  ASSERT_EQ(write(Master, "k", 1), 1);
  ASSERT_TRUE(WaitReadable(Slave));
  HostPollInput();
  ASSERT_EQ(TheKeyboard.Queue.size(), 1u);
  EndProgram();
  termios after{};
  ASSERT_EQ(tcgetattr(Slave, &after), 0);
  EXPECT_TRUE(SameSettings(after, Found));
  EXPECT_EQ(ReadMasterAll(), "");
}

}  // namespace
