#include "platform/host/devices.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

DeviceId IdOfStat(const struct stat& st) {
  DeviceId id;
  id.Valid = true;
  if (S_ISCHR(st.st_mode)) {
    id.Char = true;
    id.Dev = st.st_rdev;
  } else {
    id.Dev = st.st_dev;
    id.Ino = st.st_ino;
  }
  return id;
}

}  // namespace

termios RawSettings(termios t, RawUse use) {
  t.c_iflag &= ~static_cast<tcflag_t>(
      // A break reads as a NUL byte: neither ignored nor a signal.
      IGNBRK | BRKINT |
      // A byte with a parity error arrives as it is, without a marking prefix.
      PARMRK |
      // The eighth bit is kept: code page 437 lives above 7Fh.
      ISTRIP |
      // CR and LF arrive as they were typed; the door tells Enter itself.
      INLCR | IGNCR | ICRNL |
      // Ctrl-S and Ctrl-Q are keys, never stop or start the output, and the
      // driver puts no stop or start byte of its own into the stream.
      IXON | IXOFF);
  // Bytes go out as written: no LF to CR LF or any other translation.
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(
      // The door echoes what it wants shown.
      ECHO | ECHONL |
      // Each byte is there at once, not when a line is complete.
      ICANON |
      // Ctrl-C, Ctrl-\ and Ctrl-Z are keys, not signals.
      ISIG |
      // Ctrl-V and Ctrl-O are keys too.
      IEXTEN);
  if (use == RawUse::SysopTerminal) {
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    // A read takes what is there and never waits, whatever the descriptor's
    // blocking mode; the idle wait's poll() does the waiting.
    t.c_cc[VMIN] = 0;
  } else {
    // On the non-blocking line a read with nothing there fails with EAGAIN;
    // with VMIN 0 it would give 0 bytes, which reads as the caller hanging up.
    t.c_cc[VMIN] = 1;
  }
  t.c_cc[VTIME] = 0;
  return t;
}

DeviceId DeviceOfFd(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return {};
  DeviceId id = IdOfStat(st);
  unsigned int real = 0;
  if (id.Char && isatty(fd) && ioctl(fd, TIOCGDEV, &real) == 0) id.Dev = static_cast<dev_t>(real);
  return id;
}

DeviceId DeviceOfPath(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return IdOfStat(st);
}

bool SameDevice(int fdA, int fdB) {
  return DeviceOfFd(fdA) == DeviceOfFd(fdB);
}
