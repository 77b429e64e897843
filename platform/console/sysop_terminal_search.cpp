// Where the sysop's terminal is: never the caller's line, never a terminal
// the door is not in the foreground of.
#include <fcntl.h>
#include <unistd.h>

#include "platform/host/devices.h"
#include "platform/host/host_io.h"
#include "platform/line/channel.h"

namespace {

// A terminal belongs to the job in its foreground. A door started as a
// background job (`./board &`) must never take it: job control would stop
// the door, and the caller would wait on a dead line.
bool InForegroundOf(int fd) {
  const pid_t foreground = tcgetpgrp(fd);
  return foreground >= 0 && foreground == getpgrp();
}

}  // namespace

SysopTerminalFds FindSysopTerminal(bool localPlay, int comPort) {
  if (localPlay) {
    // The sysop's keys come from standard input whatever it is (a script of
    // keys, say); without a terminal to draw on, they come alone.
    if (isatty(STDOUT_FILENO) && InForegroundOf(STDOUT_FILENO))
      return {STDIN_FILENO, STDOUT_FILENO, {}};
    if (isatty(STDIN_FILENO) && !InForegroundOf(STDIN_FILENO)) return {};
    return {STDIN_FILENO, -1, {}};
  }
  OwnedFd tty = OpenFile("/dev/tty", O_RDWR);
  if (!tty.Valid() || !InForegroundOf(tty.Get())) return {};
  const DeviceId mine = DeviceOfFd(tty.Get());
  const ChannelSetting setting = ChannelForPort(comPort);
  bool callers = false;
  switch (setting.Kind) {
    case ChannelKind::Stdio:
      callers = mine == DeviceOfFd(STDIN_FILENO) || mine == DeviceOfFd(STDOUT_FILENO);
      break;
    case ChannelKind::Descriptor:
      callers = mine == DeviceOfFd(setting.Fd);
      break;
    case ChannelKind::Device:
      callers = mine == DeviceOfPath(setting.Path);
      break;
    case ChannelKind::Connect:  // a connection the door makes is never a terminal
    case ChannelKind::Invalid:
      break;
  }
  if (callers) return {};
  SysopTerminalFds fds{tty.Get(), tty.Get(), {}};
  fds.Opened = std::move(tty);
  return fds;
}
