// Opening a line: a serial device, a connection to the board, or the channel
// a setting names, and whether it speaks telnet.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host/host_io.h"
#include "platform/host/trace.h"
#include "platform/line/channel.h"
#include "platform/line/line_internal.h"
#include "platform/line/tcp_connect.h"

// Opens a line from a channel setting and decides what is spoken on it. LineOpenChannel checks the
// character set setting before it touches a descriptor, then attaches standard input and output, a
// given descriptor, a serial device or a new TCP connection. Rlogin or telnet is chosen only after
// the attach has succeeded, and a connection made here skips that choice. Connections that fail
// are remembered across calls until ForgetFailedConnections empties the list.
bool LineOpenDevice(HostLine& line, const std::string& path, LineInputFn onInput) {
  OwnedFd device = OpenFile(path, O_RDWR | O_NONBLOCK);
  if (!device.Valid()) return false;
  if (!isatty(device.Get())) {
    // LineOpenChannel builds its reason from errno, so a path that is no terminal has to set one
    // itself.
    errno = ENOTTY;
    return false;
  }
  if (!LineAttach(line, device.Get(), device.Get(), onInput)) return false;
  // Ownership passes to the line only once it is attached; on the failure return above, the local
  // owner still holds the descriptor.
  line.Device = std::move(device);
  LineSetDtrRts(line, true);
  if (TheTrace.On) TraceEvent("line", "device " + path + " opened by the door, DTR and RTS up");
  return true;
}

namespace {

// A connection that failed in this run, and why.
struct FailedConnection {
  std::string Host;
  uint16_t Port = 0;
  std::string Why;
};
std::vector<FailedConnection> failedConnections;

bool Connect(HostLine& line, const ChannelSetting& setting, LineInputFn onInput, std::string& why) {
  // A host and port that failed before fail again at once with the first reason, instead of
  // waiting up to ConnectTimeoutMs once more.
  for (const FailedConnection& failed : failedConnections) {
    if (failed.Host == setting.Host && failed.Port == setting.Port) {
      why = failed.Why;
      return false;
    }
  }
  OwnedFd stream = ConnectTcp(setting.Host, setting.Port, ConnectTimeoutMs, why);
  if (!stream.Valid() || !LineAttach(line, stream.Get(), stream.Get(), onInput)) {
    // ConnectTcp gives its own reason; only when it connected and the attach failed does the
    // reason come from errno.
    if (stream.Valid()) why = std::strerror(errno);
    failedConnections.push_back({setting.Host, setting.Port, why});
    return false;
  }
  line.Device = std::move(stream);
  if (TheTrace.On)
    TraceEvent("line", "connected to " + setting.Host + " port " + std::to_string(setting.Port));
  return true;
}

bool SpeaksTelnet(const ChannelSetting& setting, int fd) {
  switch (setting.Protocol) {
    case LineProtocol::Telnet:
      return true;
    case LineProtocol::Raw:
    case LineProtocol::Rlogin:
      return false;
    // With no protocol fixed, the descriptor decides: an IPv4 or IPv6 stream gets telnet, a pipe
    // or a Unix socket does not.
    case LineProtocol::ByFamily:
      return IsTcpStream(fd);
  }
  return false;
}

}  // namespace

bool IsTcpStream(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  // A descriptor that is no socket fails here, so pipes and terminals answer false.
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
  sockaddr_storage address{};
  // getsockopt wrote the size of an int into length; getsockname needs the full size of the
  // address buffer.
  length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  return address.ss_family == AF_INET || address.ss_family == AF_INET6;
}

namespace {

// The character set the sysop wants for the caller; a line opened with it.
void TakeCharset(HostLine& line, CharsetSetting wanted) {
  line.Charset.Wanted = wanted;
  if (wanted != CharsetSetting::Utf8) return;
  line.Charset.Utf8 = true;
  TraceEvent("line", "charset: UTF-8, as BKICHARSET says");
}

}  // namespace

bool LineOpenChannel(HostLine& line, const ChannelSetting& setting, LineInputFn onInput,
                     std::string& why) {
  // A setting the door cannot follow opens no line, as a bad channel does.
  const char* charset = std::getenv("BKICHARSET");
  const CharsetSetting wanted = ParseCharsetSetting(charset);
  if (wanted == CharsetSetting::Invalid) {
    why = "BKICHARSET=" + std::string(charset) + " is not " + std::string(CharsetSettingForms);
    return false;
  }
  bool ok = false;
  switch (setting.Kind) {
    case ChannelKind::Stdio:
      ok = LineAttach(line, STDIN_FILENO, STDOUT_FILENO, onInput);
      break;
    case ChannelKind::Descriptor:
      ok = LineAttach(line, setting.Fd, setting.Fd, onInput);
      break;
    case ChannelKind::Device:
      ok = LineOpenDevice(line, setting.Path, onInput);
      break;
    case ChannelKind::Connect:
      // What the board relays through its port is the caller's bytes as they are.
      if (!Connect(line, setting, onInput, why)) return false;
      TakeCharset(line, wanted);
      return true;
    case ChannelKind::Invalid:
      errno = EINVAL;
      break;
  }
  if (!ok) {
    why = std::strerror(errno);
    return false;
  }
  // Rlogin is taken for a device too, while telnet is never spoken on one, even when the setting
  // names it.
  if (setting.Protocol == LineProtocol::Rlogin) {
    line.Rlogin = true;
    TraceEvent("line", "rlogin spoken");
  } else if (setting.Kind != ChannelKind::Device && SpeaksTelnet(setting, line.InFd)) {
    line.Telnet = true;
    TraceEvent("line", "telnet spoken");
    LineOfferTelnet(line);
  }
  TakeCharset(line, wanted);
  return true;
}

void ForgetFailedConnections() {
  failedConnections.clear();
}
