/*
 * Checks which line settings survive a change to raw mode for each of two uses, and when two
 * descriptors or paths count as the same device. The settings are computed from a termios built in
 * memory, so no terminal is opened; the comparisons use real files, pipes and /dev/null.
 */
#include "platform/host/devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/scratch_dir.h"

namespace {

// Settings as a BBS may leave a line: cooked, seven bits with even parity,
// 2400 bps, software flow control both ways, and a few flags raw mode has no
// business with.
termios Found() {
  termios t{};
  t.c_iflag = BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | IGNBRK | IXON | IXOFF | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN;
  t.c_cflag = CS7 | PARENB | CREAD | HUPCL | CLOCAL;
  t.c_cc[VMIN] = 5;
  t.c_cc[VTIME] = 3;
  t.c_cc[VINTR] = 3;
  cfsetispeed(&t, B2400);
  cfsetospeed(&t, B2400);
  return t;
}

TEST(RawSettings, EachUseGetsItsFlags) {
  struct Case {
    RawUse Use;
    tcflag_t Iflag, Oflag, Lflag, Cflag;
    cc_t Vmin;
  };
  // IUTF8 is the only input flag that stays; those that drop, translate or strip bytes must go.
  const tcflag_t iflag = IUTF8;
  // ONLCR may stay, because it has no effect once OPOST is cleared.
  const tcflag_t oflag = ONLCR;
  const tcflag_t lflag = ECHOE | ECHOK;
  // The caller's line keeps its seven bits and parity, and a read waits for one byte. The sysop's
  // terminal is set to eight bits without parity, and a read returns at once even with nothing
  // typed.
  const Case cases[] = {
      {RawUse::CallersLine, iflag, oflag, lflag, CS7 | PARENB | CREAD | HUPCL | CLOCAL, 1},
      {RawUse::SysopTerminal, iflag, oflag, lflag, CS8 | CREAD | HUPCL | CLOCAL, 0},
  };
  for (const Case& c : cases) {
    const termios raw = RawSettings(Found(), c.Use);
    const int use = static_cast<int>(c.Use);
    EXPECT_EQ(raw.c_iflag, c.Iflag) << use;
    EXPECT_EQ(raw.c_oflag, c.Oflag) << use;
    EXPECT_EQ(raw.c_lflag, c.Lflag) << use;
    // Linux keeps the speed in c_cflag too, so those bits are masked here and checked through
    // cfgetospeed and cfgetispeed.
    EXPECT_EQ(raw.c_cflag & ~static_cast<tcflag_t>(CBAUD), c.Cflag) << use;
    EXPECT_EQ(raw.c_cc[VMIN], c.Vmin) << use;
    EXPECT_EQ(raw.c_cc[VTIME], 0) << use;
    EXPECT_EQ(raw.c_cc[VINTR], 3) << use;  // kept for when the settings come back
    EXPECT_EQ(cfgetospeed(&raw), static_cast<speed_t>(B2400)) << use;
    EXPECT_EQ(cfgetispeed(&raw), static_cast<speed_t>(B2400)) << use;
  }
}

TEST(SameDevice, OneMeaningForEveryKindOfDescriptor) {
  ScratchDir dir;
  WriteFileBytes(dir / "A", "");
  WriteFileBytes(dir / "B", "");
  int p[2], q[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(pipe(q), 0);
  const int fileA = open((dir / "A").c_str(), O_RDONLY);
  const int fileAgain = open((dir / "A").c_str(), O_RDWR);
  const int fileB = open((dir / "B").c_str(), O_RDONLY);
  const int null1 = open("/dev/null", O_RDONLY);
  const int null2 = open("/dev/null", O_WRONLY);
  struct Case {
    const char* What;
    int A, B;
    bool Same;
  };
  // Equal numbers are not enough: -1 and -1 name no device, so they are not the same one.
  const Case cases[] = {
      {"the two ends of one pipe", p[0], p[1], true},  {"two pipes", p[0], q[0], false},
      {"a file opened twice", fileA, fileAgain, true}, {"two files", fileA, fileB, false},
      {"one device opened twice", null1, null2, true}, {"a device and a pipe", null1, p[0], false},
      {"a closed descriptor", -1, -1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameDevice(c.A, c.B), c.Same) << c.What;
  EXPECT_EQ(DeviceOfPath(dir / "A"), DeviceOfFd(fileA));
  // A missing path equals nothing, not even itself.
  EXPECT_FALSE(DeviceOfPath(dir / "MISSING") == DeviceOfPath(dir / "MISSING"));
  for (int fd : {p[0], p[1], q[0], q[1], fileA, fileAgain, fileB, null1, null2}) close(fd);
}

}  // namespace
