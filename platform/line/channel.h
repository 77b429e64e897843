// The caller's line on this host. COM port n is the channel that the
// environment variable BKICOM<n> names: "stdio" (the default), "fd:N" for an
// inherited descriptor ("telnet:N" and "raw:N" say which protocol it speaks),
// "tcp:HOST:PORT" for a connection the door makes to the board, or the path
// of a serial device.
// Once opened, a channel is a HostLine (platform/line.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/host_io.h"
#include "platform/line/fossil.h"
#include "platform/line/line.h"

enum class ChannelKind : uint8_t { Invalid = 0, Stdio, Descriptor, Device, Connect };

// What an inherited channel speaks. Boards that hand their connection over
// hand over raw telnet; a board's relay through a pipe or terminal is plain.
enum class LineProtocol : uint8_t {
  ByFamily,  // telnet on a TCP stream socket (IPv4 or IPv6), raw on anything else
  Telnet,
  Raw,
  Rlogin,  // an rlogin connection whose handshake the door has read: 8-bit, window sizes taken out
};

struct ChannelSetting {
  ChannelKind Kind = ChannelKind::Stdio;
  int Fd = -1;                                     // Descriptor
  std::string Path;                                // Device; for Invalid, the value as given
  LineProtocol Protocol = LineProtocol::ByFamily;  // Stdio and Descriptor
  std::string Host;  // Connect: a name, or an IPv4 or IPv6 literal (without brackets)
  uint16_t Port = 0;
};

// A value of BKICOM<n>; nullptr or empty means unset.
ChannelSetting ParseChannelSetting(const char* value);
// A TCP port written in decimal, 1 to 65535.
std::optional<uint16_t> ParsePortNumber(std::string_view text);
// The channel of COM port comPort (1-based), from the environment; while
// BKICOM<comPort> is unset, the descriptor a drop file handed over for it.
ChannelSetting ChannelForPort(int comPort);
// A descriptor that the drop file gives as the caller's line on COM port
// comPort: that port's channel while BKICOM<comPort> is unset. The standard
// descriptors (0-2) are standard I/O, which the port has anyway. One that is
// not open in the door (fd -1: the drop file named none) is not taken: the
// port keeps standard I/O, and one line on standard error says so.
void HandOverDescriptor(int comPort, int fd);
// The rlogin entry's connection: COM port comPort is standard input and
// output, spoken as rlogin past its handshake, whatever BKICOM<comPort> says
// (the connection is the one the server was given).
void HandOverRloginConnection(int comPort);
// Forgets the descriptor handed over (tests).
void ForgetHandedOverDescriptor();

// Opens the channel a setting names: attached as it is (standard I/O, a
// descriptor), connected (tcp:), or opened as a device; telnet is spoken
// where the setting says so. False with why set when it cannot be opened (a
// connection that failed once in this run fails again at once, with the same
// reason, rather than making the sysop wait twice).
bool LineOpenChannel(HostLine& line, const ChannelSetting& setting, LineInputFn onInput,
                     std::string& why);

// Whether a descriptor is a TCP stream socket (IPv4 or IPv6).
bool IsTcpStream(int fd);

// Forgets the connections that failed (tests).
void ForgetFailedConnections();

// Where the sysop's screen and keys are: in local play standard input and
// output when standard output is a terminal, and standard input alone (Out -1)
// when it is not; in remote play the controlling terminal when there is one
// and it is not the caller's channel; otherwise none (-1), and the console
// lives in memory only. A terminal the door is not in the foreground of (a
// background job's) is never taken, for the screen or the keys.
struct SysopTerminalFds {
  int In = -1, Out = -1;
  OwnedFd Opened;  // the terminal opened for them (/dev/tty), closed with this unless taken
};
SysopTerminalFds FindSysopTerminal(bool localPlay, int comPort);

// The FOSSIL driver of this host: it answers for the ports whose channel was
// handed over (standard I/O or an inherited descriptor) and is open.
FossilService& HostChannelFossil();
// The line of a port that driver has open, or nullptr.
HostLine* HostChannelLine(uint16_t port);
// Puts every port the driver opened back without sending what waits, and
// forgets them and every other line still registered (tests).
void ChannelReset();
