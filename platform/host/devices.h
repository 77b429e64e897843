// Terminal devices: the one raw mode the door puts a terminal in, and telling
// whether two descriptors or a descriptor and a path reach the same device.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <string>

// What a terminal is put in raw mode for.
enum class RawUse : uint8_t {
  // The caller's line. The BBS set its speed, character size and parity for
  // the modem, so they stay; its descriptors are non-blocking while the door runs.
  CallersLine,
  // The sysop's terminal: eight-bit bytes without parity, since every byte is
  // a glyph; its descriptor's blocking mode is left alone (the BBS may share it).
  SysopTerminal,
};

// The settings found, changed to raw mode for use: bytes pass as they are in
// both directions and the door does all echoing, editing and key handling.
termios RawSettings(termios found, RawUse use);

// What a descriptor reaches, as SameDevice compares it.
struct DeviceId {
  bool Valid = false;  // false: nothing could be learnt (a closed descriptor, a missing path)
  bool Char = false;   // a character device: Dev is its device number
  dev_t Dev = 0;       // otherwise the file system's device ...
  ino_t Ino = 0;       // ... and the inode
  // Never equal when either side is unknown.
  bool operator==(const DeviceId& o) const {
    return Valid && o.Valid && Char == o.Char && Dev == o.Dev && Ino == o.Ino;
  }
};
// A terminal is known by the kernel's number for the terminal itself
// (TIOCGDEV): opened through /dev/tty, the descriptor shows that node's own.
DeviceId DeviceOfFd(int fd);
// A path as it stands, with the links it goes through followed.
DeviceId DeviceOfPath(const std::string& path);
// Whether two descriptors reach the same device or file (a terminal by its
// real device number, anything else by device and inode; never by name).
bool SameDevice(int fdA, int fdB);
