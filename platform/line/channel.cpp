// The channel setting (BKICOM<n>) and the descriptor a drop file hands over.
#include "platform/line/channel.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/host/host_io.h"
#include "platform/text/ascii.h"

namespace {

// The length cap keeps the later atoi within int: callers allow 5 digits for a port and 9 for a
// descriptor, at most 999999999. A sign, a space or an empty text is refused.
bool AllDigits(std::string_view text, std::size_t most) {
  return !text.empty() && text.size() <= most &&
         std::all_of(text.begin(), text.end(), [](char c) { return IsAsciiDigit(c); });
}

// "HOST:PORT", the host an IPv4 literal, a name, or an IPv6 literal with or
// without brackets (the port is after the last colon either way).
bool ParseHostAndPort(std::string_view text, ChannelSetting& setting) {
  // The last colon splits an unbracketed IPv6 literal too: "::1:23" gives host "::1" and port
  // "23".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  // The size test also keeps front() and back() off an empty host, as in ":23".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // A bracket still here had no partner, as in "[::1:23"; "[]:23" fails as empty.
  if (host.empty() || host.find_first_of("[]") != std::string_view::npos) return false;
  const std::optional<uint16_t> number = ParsePortNumber(port);
  if (!number) return false;
  // Stored only once both halves have passed, so a refused text leaves Host and Port as they were.
  setting.Host = host;
  setting.Port = *number;
  return true;
}

}  // namespace

// Leading zeros count towards the five digits: "00023" is port 23, "000023" is refused. "65536"
// passes the digit test and fails the range.
std::optional<uint16_t> ParsePortNumber(std::string_view text) {
  if (!AllDigits(text, 5)) return std::nullopt;
  const int number = std::atoi(std::string(text).c_str());
  if (number < 1 || number > 65535) return std::nullopt;
  return static_cast<uint16_t>(number);
}

ChannelSetting ParseChannelSetting(const char* value) {
  ChannelSetting setting;
  if (value == nullptr || *value == '\0' || std::strcmp(value, "stdio") == 0) return setting;
  const std::string text = value;
  struct Prefix {
    std::string_view Text;
    LineProtocol Protocol;
  };
  static constexpr Prefix descriptors[] = {{"fd:", LineProtocol::ByFamily},
                                           {"telnet:", LineProtocol::Telnet},
                                           {"raw:", LineProtocol::Raw}};
  for (const Prefix& prefix : descriptors) {
    if (!text.starts_with(prefix.Text)) continue;
    const std::string digits = text.substr(prefix.Text.size());
    // On a bad number Path keeps the whole value, prefix included; "fd:-1" ends here, not as a
    // device.
    if (!AllDigits(digits, 9)) {
      setting.Kind = ChannelKind::Invalid;
      setting.Path = text;
      return setting;
    }
    setting.Kind = ChannelKind::Descriptor;
    setting.Fd = std::atoi(digits.c_str());
    setting.Protocol = prefix.Protocol;
    return setting;
  }
  if (text.starts_with("tcp:")) {
    setting.Kind = ParseHostAndPort(std::string_view(text).substr(4), setting)
                       ? ChannelKind::Connect
                       : ChannelKind::Invalid;
    if (setting.Kind == ChannelKind::Invalid) setting.Path = text;
    return setting;
  }
  // Whatever matched no form above is taken as a path, unchecked here, so "fd5" or "STDIO" names a
  // device.
  setting.Kind = ChannelKind::Device;
  setting.Path = text;
  return setting;
}

namespace {

// The descriptor a drop file handed over, and its COM port (0: none).
int handedOverPort = 0;
int handedOverFd = -1;
// Ports count from 1, so 0 matches none; ChannelForPort must not be asked for port 0.
int rloginPort = 0;

const char* PortVariable(int comPort) {
  const std::string name = "BKICOM" + std::to_string(comPort);
  const char* value = std::getenv(name.c_str());
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

// The order decides: the rlogin connection, then the environment, then the handed-over descriptor.
// With none of them, the null value parses as standard I/O.
ChannelSetting ChannelForPort(int comPort) {
  if (comPort == rloginPort) {
    ChannelSetting setting;
    setting.Protocol = LineProtocol::Rlogin;
    return setting;
  }
  const char* value = PortVariable(comPort);
  if (value == nullptr && comPort == handedOverPort) {
    ChannelSetting setting;
    setting.Kind = ChannelKind::Descriptor;
    setting.Fd = handedOverFd;
    return setting;
  }
  return ParseChannelSetting(value);
}

// Forgetting first means that each early return below leaves the port without an earlier
// descriptor or rlogin connection.
void HandOverDescriptor(int comPort, int fd) {
  ForgetHandedOverDescriptor();
  // A line the board named in the environment wins, open or not.
  if (PortVariable(comPort) != nullptr) return;
  if (fd >= STDIN_FILENO && fd <= STDERR_FILENO) return;
  // F_GETFD only asks about the descriptor, and fails when it is not open.
  if (fd < 0 || fcntl(fd, F_GETFD) < 0) {
    // Boards that run their doors on a pseudo-terminal still write a handle.
    const std::string what =
        fd < 0 ? "the drop file names no descriptor"
               : "descriptor " + std::to_string(fd) + " from the drop file is not open";
    const std::string text = "COM" + std::to_string(comPort) + ": " + what +
                             "; the caller's line is standard input and output\n";
    WriteStandardError(text);
    return;
  }
  handedOverPort = comPort;
  handedOverFd = fd;
}

void HandOverRloginConnection(int comPort) {
  ForgetHandedOverDescriptor();
  rloginPort = comPort;
}

// Clears the record only: the descriptor is not closed, and a line already opened on it stays
// open.
void ForgetHandedOverDescriptor() {
  handedOverPort = 0;
  handedOverFd = -1;
  rloginPort = 0;
}
