#include "platform/channel.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/host_exit.h"
#include "platform/idle.h"
#include "platform/tcp_connect.h"
#include "platform/trace.h"

namespace {

// Every line open now, so that the idle wait, the flusher and the exit hook
// can find them.
std::vector<HostLine*> openLines;

HostLine* LineOfFd(int fd) {
  for (HostLine* line : openLines)
    if (line->InFd == fd || line->OutFd == fd) return line;
  return nullptr;
}

void MarkDown(HostLine& line, std::string_view why) {
  if (line.Down) return;
  if (TheTrace.On) TraceEvent("line", "down: " + std::string(why));
  line.Down = true;
  line.TxLength = 0;
  LineUpdateWatch(line);
}

void OnLineReady(int fd, short revents) {
  HostLine* line = LineOfFd(fd);
  if (line == nullptr) return;
  if (fd == line->OutFd && (revents & POLLOUT)) LineFlush(*line);
  if (fd == line->InFd && !line->Down) {
    constexpr short HungUp = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;
    if ((revents & POLLIN) && !line->InputPaused && line->OnInput != nullptr) {
      line->OnInput(*line);  // a read finds the end of file or the hang-up
      // A hang-up behind what was just read: the carrier is gone now, as the
      // next look at the carrier would find.
      if (!line->Down && (revents & HungUp)) MarkDown(*line, "hang-up");
    } else if (revents & HungUp) {
      MarkDown(*line, "hang-up or error");  // with input paused there is no read to find it
    }
  }
  if (fd == line->OutFd && fd != line->InFd && (revents & (POLLHUP | POLLERR | POLLNVAL)))
    MarkDown(*line, "hang-up or error");
  LineUpdateWatch(*line);
}

void FlushAllLines() {
  for (HostLine* line : openLines) LineFlush(*line);
}

void CloseAllLines() {
  // LineClose takes the line out of the list.
  while (!openLines.empty()) LineClose(*openLines.back(), LineExitDrainMs);
}

void TakeTerminal(HostLine& line, int fd) {
  if (!isatty(fd)) return;
  for (int i = 0; i < line.TerminalCount; ++i)
    if (SameDevice(line.Terminals[i].Fd, fd)) return;
  LineTerminal& saved = line.Terminals[line.TerminalCount];
  if (tcgetattr(fd, &saved.Found) != 0) return;
  saved.Fd = fd;
  ++line.TerminalCount;
  const termios raw = RawSettings(saved.Found, RawUse::CallersLine);
  tcsetattr(fd, TCSANOW, &raw);
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool AllDigits(std::string_view text, std::size_t most) {
  return !text.empty() && text.size() <= most &&
         std::all_of(text.begin(), text.end(), [](char c) { return IsAsciiDigit(c); });
}

// "HOST:PORT", the host an IPv4 literal, a name, or an IPv6 literal with or
// without brackets (the port is after the last colon either way).
bool ParseHostAndPort(std::string_view text, ChannelSetting& setting) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (host.empty() || host.find_first_of("[]") != std::string_view::npos) return false;
  if (!AllDigits(port, 5)) return false;
  const int number = std::atoi(std::string(port).c_str());
  if (number < 1 || number > 65535) return false;
  setting.Host = host;
  setting.Port = static_cast<uint16_t>(number);
  return true;
}

}  // namespace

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
  setting.Kind = ChannelKind::Device;
  setting.Path = text;
  return setting;
}

namespace {

// The descriptor a drop file handed over, and its COM port (0: none).
int handedOverPort = 0;
int handedOverFd = -1;

const char* PortVariable(int comPort) {
  const std::string name = "BKICOM" + std::to_string(comPort);
  const char* value = std::getenv(name.c_str());
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

ChannelSetting ChannelForPort(int comPort) {
  const char* value = PortVariable(comPort);
  if (value == nullptr && comPort == handedOverPort) {
    ChannelSetting setting;
    setting.Kind = ChannelKind::Descriptor;
    setting.Fd = handedOverFd;
    return setting;
  }
  return ParseChannelSetting(value);
}

void HandOverDescriptor(int comPort, int fd) {
  ForgetHandedOverDescriptor();
  // A line the board named in the environment wins, open or not.
  if (PortVariable(comPort) != nullptr) return;
  if (fd >= STDIN_FILENO && fd <= STDERR_FILENO) return;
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

void ForgetHandedOverDescriptor() {
  handedOverPort = 0;
  handedOverFd = -1;
}

bool LineAttach(HostLine& line, int inFd, int outFd, LineInputFn onInput) {
  if (line.Open) LineClose(line, 0);
  line = HostLine{};
  const int inFlags = fcntl(inFd, F_GETFL);
  const int outFlags = fcntl(outFd, F_GETFL);
  if (inFlags < 0 || outFlags < 0) {
    errno = EBADF;
    return false;
  }
  line.InFd = inFd;
  line.OutFd = outFd;
  line.OnInput = onInput;
  struct stat st {};
  line.Socket = fstat(outFd, &st) == 0 && S_ISSOCK(st.st_mode);
  TakeTerminal(line, inFd);
  if (outFd != inFd) TakeTerminal(line, outFd);
  int modem = 0;
  line.ModemLines = isatty(inFd) && ioctl(inFd, TIOCMGET, &modem) == 0;
  // Both found first: standard input and output often share one open file.
  line.FoundFlags = {inFlags, outFlags};
  fcntl(inFd, F_SETFL, inFlags | O_NONBLOCK);
  if (outFd != inFd) fcntl(outFd, F_SETFL, outFlags | O_NONBLOCK);
  line.Open = true;
  if (TheTrace.On) TraceEvent("line", "opened: " + TraceDescribeChannel(inFd, outFd));
  openLines.push_back(&line);
  AddExitHook(CloseAllLines);
  IdleAddFlusher(FlushAllLines);
  LineUpdateWatch(line);
  return true;
}

bool LineOpenDevice(HostLine& line, const std::string& path, LineInputFn onInput) {
  OwnedFd device = OpenFile(path, O_RDWR | O_NONBLOCK);
  if (!device.Valid()) return false;
  if (!isatty(device.Get())) {
    errno = ENOTTY;
    return false;
  }
  if (!LineAttach(line, device.Get(), device.Get(), onInput)) return false;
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
  for (const FailedConnection& failed : failedConnections) {
    if (failed.Host == setting.Host && failed.Port == setting.Port) {
      why = failed.Why;
      return false;
    }
  }
  OwnedFd stream = ConnectTcp(setting.Host, setting.Port, ConnectTimeoutMs, why);
  if (!stream.Valid() || !LineAttach(line, stream.Get(), stream.Get(), onInput)) {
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
      return false;
    case LineProtocol::ByFamily:
      return IsTcpStream(fd);
  }
  return false;
}

}  // namespace

bool IsTcpStream(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
  sockaddr_storage address{};
  length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  return address.ss_family == AF_INET || address.ss_family == AF_INET6;
}

bool LineOpenChannel(HostLine& line, const ChannelSetting& setting, LineInputFn onInput,
                     std::string& why) {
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
      return Connect(line, setting, onInput, why);
    case ChannelKind::Invalid:
      errno = EINVAL;
      break;
  }
  if (!ok) {
    why = std::strerror(errno);
    return false;
  }
  if (setting.Kind != ChannelKind::Device && SpeaksTelnet(setting, line.InFd)) {
    line.Telnet = true;
    TraceEvent("line", "telnet spoken");
  }
  return true;
}

void ForgetFailedConnections() {
  failedConnections.clear();
}

void LineClose(HostLine& line, int waitMs) {
  if (!line.Open) return;
  if (!line.Down && line.TxLength > 0) LineDrain(line, waitMs);
  for (int i = 0; i < line.TerminalCount; ++i)
    tcsetattr(line.Terminals[i].Fd, TCSANOW, &line.Terminals[i].Found);
  line.TerminalCount = 0;
  if (!line.Device.Valid()) {
    fcntl(line.InFd, F_SETFL, line.FoundFlags[0]);
    if (line.OutFd != line.InFd) fcntl(line.OutFd, F_SETFL, line.FoundFlags[1]);
  }
  IdleUnwatchFd(line.InFd);
  IdleUnwatchFd(line.OutFd);
  line.Device.Close();
  std::erase(openLines, &line);
  TraceEvent("line", "closed");
  line.Open = false;
  line.TxLength = 0;
}

namespace {

// An answer to the caller's telnet request goes out with the door's bytes,
// whole; when the buffer stays full it is dropped rather than held, so that a
// caller who floods requests and reads nothing cannot make the door wait or grow.
void QueueAnswer(HostLine& line, const TelnetStep& step) {
  const auto trace = [&step](std::string_view outcome) {
    if (!TheTrace.On) return;
    std::string text = "telnet " + TelnetNegotiationName(step.Verb, step.Option) + ", ";
    text += outcome;
    if (step.AnswerLength > 0) text += " " + TelnetNegotiationName(step.Answer[1], step.Answer[2]);
    TraceEvent("line", text);
  };
  if (step.AnswerLength == 0) {
    trace("no answer");
    return;
  }
  if (line.Down) return;
  if (LineTxCapacity - line.TxLength < step.AnswerLength) LineFlush(line);
  if (line.Down) return;
  if (LineTxCapacity - line.TxLength < step.AnswerLength) {
    trace("line full, dropped");
    return;
  }
  const bool wasEmpty = line.TxLength == 0;
  std::memcpy(line.Tx.data() + line.TxLength, step.Answer.data(), step.AnswerLength);
  line.TxLength += step.AnswerLength;
  if (wasEmpty) LineUpdateWatch(line);
  trace("answered");
}

// Takes the telnet commands out of what was read, in place; the data left.
std::size_t FilterTelnet(HostLine& line, uint8_t* buffer, std::size_t count) {
  std::size_t data = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const TelnetStep step = TelnetReceive(line.TelnetIn, buffer[i]);
    if (step.HasData) buffer[data++] = step.Data;
    if (step.Verb != 0) QueueAnswer(line, step);
  }
  return data;
}

// How many reads one LineRead makes while they bring telnet commands only.
constexpr int CommandOnlyReads = 8;

}  // namespace

std::size_t LineRead(HostLine& line, uint8_t* buffer, std::size_t max) {
  if (!line.Open || line.Down || max == 0) return 0;
  for (int reads = 0; reads < CommandOnlyReads;) {
    const ssize_t n = read(line.InFd, buffer, max);
    line.Drained = n < static_cast<ssize_t>(max);
    if (n > 0) {
      const auto got = static_cast<std::size_t>(n);
      TraceBytes("rx", buffer, got);
      if (!line.Telnet) return got;
      const std::size_t data = FilterTelnet(line, buffer, got);
      // Commands only: what came after them may be waiting already.
      if (data > 0 || got < max || line.Down) return data;
      ++reads;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Nothing, not even a hang-up: a look at the input, as a wait's is.
      IdleNoteLooked(line.InFd);
      return 0;
    }
    // End of file, a hang-up (EIO) or another error.
    MarkDown(line, n == 0 ? "end of file" : std::strerror(errno));
    return 0;
  }
  return 0;
}

void LineFlush(HostLine& line) {
  if (!line.Open || line.TxLength == 0) return;
  while (line.TxLength > 0 && !line.Down) {
    const ssize_t n = line.Socket ? send(line.OutFd, line.Tx.data(), line.TxLength, MSG_NOSIGNAL)
                                  : write(line.OutFd, line.Tx.data(), line.TxLength);
    if (n > 0) {
      const auto sent = static_cast<std::size_t>(n);
      TraceBytes("tx", line.Tx.data(), sent);
      std::memmove(line.Tx.data(), line.Tx.data() + sent, line.TxLength - sent);
      line.TxLength -= sent;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    MarkDown(line, std::strerror(errno));  // the caller's side is gone (EPIPE, EIO, ...)
  }
  LineUpdateWatch(line);
}

namespace {

// Room one byte of the door's takes: two on a telnet line, where FFh is doubled.
bool HasRoom(const HostLine& line) {
  return LineTxCapacity - line.TxLength >= (line.Telnet ? 2u : 1u);
}

}  // namespace

bool LineTxRoom(HostLine& line) {
  if (!line.Open || line.Down) return true;
  if (HasRoom(line)) return true;
  LineFlush(line);
  return line.Down || HasRoom(line);
}

bool LineQueue(HostLine& line, uint8_t b) {
  if (!line.Open || line.Down) return true;
  if (!LineTxRoom(line)) return false;
  if (line.Down) return true;
  const bool wasEmpty = line.TxLength == 0;
  line.Tx[line.TxLength++] = b;
  if (line.Telnet && b == TelnetIac) line.Tx[line.TxLength++] = b;
  if (wasEmpty) LineUpdateWatch(line);
  if (!HasRoom(line)) LineFlush(line);
  return true;
}

void LineDrain(HostLine& line, int waitMs) {
  // Under the fake clock no real time passes: one try, as a wait would make.
  if (TheClock.Fake) waitMs = 0;
  const int64_t until = SteadyMs() + waitMs;
  for (;;) {
    LineFlush(line);
    if (!line.Open || line.Down || line.TxLength == 0) return;
    const int64_t left = until - SteadyMs();
    if (left <= 0) return;
    pollfd p{line.OutFd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) == 0) return;
  }
}

namespace {

bool LineModemCarrier(HostLine& line) {
  if (line.ModemLines) {
    int status = 0;
    if (ioctl(line.InFd, TIOCMGET, &status) == 0) return (status & TIOCM_CD) != 0;
  }
  return true;
}

}  // namespace

void LineUpdateWatch(HostLine& line) {
  if (!line.Open) return;
  if (line.Down) {
    IdleUnwatchFd(line.InFd);
    IdleUnwatchFd(line.OutFd);
    return;
  }
  // The peer's hang-up on a socket ends a wait too, even behind unread input.
  const short in =
      line.InputPaused ? 0 : static_cast<short>(POLLIN | (line.Socket ? POLLRDHUP : 0));
  const short out = line.TxLength > 0 ? POLLOUT : 0;
  if (line.InFd == line.OutFd) {
    IdleWatchFd(line.InFd, static_cast<short>(in | out), OnLineReady);
  } else {
    IdleWatchFd(line.InFd, in, OnLineReady);
    IdleWatchFd(line.OutFd, out, OnLineReady);
  }
}

bool LineLooked(const HostLine& line) {
  return line.Open && !line.Down && !line.InputPaused && line.Drained && IdleLooked(line.InFd);
}

bool LinesWithModemLinesOpen() {
  return std::any_of(openLines.begin(), openLines.end(),
                     [](const HostLine* line) { return line->ModemLines && !line->Down; });
}

bool LineCarrier(HostLine& line) {
  if (!line.Open || line.Down) return false;
  // A look at the input since the last wait would have seen a hang-up.
  if (LineLooked(line)) return LineModemCarrier(line);
  // A hang-up may wait unseen behind unread input, or while input is paused.
  pollfd p{line.InFd, static_cast<short>(line.Socket ? POLLRDHUP : 0), 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP))) {
    MarkDown(line, "hang-up");
    return false;
  }
  return LineModemCarrier(line);
}

bool LineClearToSend(HostLine& line) {
  if (!line.Open || line.Down || !line.ModemLines) return true;
  int status = 0;
  if (ioctl(line.InFd, TIOCMGET, &status) != 0) return true;
  return (status & TIOCM_CTS) != 0;
}

void LineSetDtrRts(HostLine& line, bool up) {
  if (!line.Open || !isatty(line.InFd)) return;
  int bits = TIOCM_DTR | TIOCM_RTS;
  ioctl(line.InFd, up ? TIOCMBIS : TIOCMBIC, &bits);
}

void LineShutdown(HostLine& line) {
  if (!line.Open || !line.Socket) return;
  shutdown(line.OutFd, SHUT_RDWR);
  MarkDown(line, "shut down by the door");
}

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

// ---------------------------------------------------------------------------
// The FOSSIL driver over handed-over channels.

namespace {

constexpr std::size_t FossilRxCapacity = 4096;
constexpr int DtrDrainMs = 2000;

struct ChannelPort {
  HostLine Line;
  std::deque<uint8_t> Rx;
  std::string Ident;
};

std::map<uint16_t, std::unique_ptr<ChannelPort>> channelPorts;

ChannelPort* PortOf(uint16_t port) {
  const auto it = channelPorts.find(port);
  if (it == channelPorts.end() || !it->second->Line.Open) return nullptr;
  return it->second.get();
}

// Moves what has arrived into the driver's receive buffer; when it is full the
// kernel holds the rest, so nothing the caller typed is lost.
// A read that came back short took all there was: the next one would only
// say so. After a look that took it all, there is nothing to read.
void FillRx(ChannelPort& cp, bool evenAfterALook = false) {
  if (!evenAfterALook && LineLooked(cp.Line)) return;
  uint8_t chunk[512];
  while (cp.Rx.size() < FossilRxCapacity) {
    const std::size_t want = std::min(sizeof chunk, FossilRxCapacity - cp.Rx.size());
    const std::size_t n = LineRead(cp.Line, chunk, want);
    cp.Rx.insert(cp.Rx.end(), chunk, chunk + n);
    if (n == 0 || cp.Line.Drained) break;
  }
  const bool paused = cp.Rx.size() >= FossilRxCapacity;
  if (paused != cp.Line.InputPaused) {
    cp.Line.InputPaused = paused;
    LineUpdateWatch(cp.Line);
  }
}

void OnChannelInput(HostLine& line) {
  for (auto& [port, cp] : channelPorts)
    if (&cp->Line == &line) FillRx(*cp);
}

struct ChannelFossil : FossilService {
  uint16_t Init(uint16_t port) override {
    if (PortOf(port) != nullptr) return FossilSignature;
    const ChannelSetting setting = ChannelForPort(port + 1);
    auto cp = std::make_unique<ChannelPort>();
    switch (setting.Kind) {
      case ChannelKind::Stdio:
        cp->Ident = "Linux standard I/O channel";
        break;
      case ChannelKind::Descriptor:
        cp->Ident = "Linux descriptor " + std::to_string(setting.Fd);
        break;
      case ChannelKind::Connect:
        cp->Ident =
            "Linux TCP connection to " + setting.Host + " port " + std::to_string(setting.Port);
        break;
      case ChannelKind::Device:  // the door drives a device itself
      case ChannelKind::Invalid:
        return 0;
    }
    std::string why;
    if (!LineOpenChannel(cp->Line, setting, OnChannelInput, why)) return 0;
    if (cp->Line.Telnet) cp->Ident += ", telnet";
    // The line registered its own address: keep the object where it is.
    channelPorts[port] = std::move(cp);
    return FossilSignature;
  }

  uint16_t Status(uint16_t port) override {
    ChannelPort* cp = PortOf(port);
    if (cp == nullptr) return 0;
    FillRx(*cp);
    uint16_t ax = FossilStatusAlways;
    if (LineCarrier(cp->Line)) ax |= FossilStatusCarrier;
    if (!cp->Rx.empty()) ax |= FossilStatusDataReady;
    if (LineTxRoom(cp->Line)) ax |= FossilStatusTxRoom;
    if (cp->Line.TxLength == 0) ax |= FossilStatusTxEmpty;
    return ax;
  }

  uint8_t Receive(uint16_t port) override {
    ChannelPort* cp = PortOf(port);
    if (cp == nullptr) return 0;
    if (cp->Rx.empty()) FillRx(*cp);
    if (cp->Rx.empty()) return 0;
    const uint8_t b = cp->Rx.front();
    cp->Rx.pop_front();
    if (cp->Line.InputPaused) FillRx(*cp);
    return b;
  }

  uint16_t TransmitNoWait(uint16_t port, uint8_t b) override {
    ChannelPort* cp = PortOf(port);
    if (cp == nullptr) return 0;
    return LineQueue(cp->Line, b) ? 1 : 0;
  }

  void PurgeInput(uint16_t port) override {
    ChannelPort* cp = PortOf(port);
    if (cp == nullptr) return;
    // What the kernel already holds was received before the purge too.
    for (int rounds = 0; rounds < 16; ++rounds) {
      FillRx(*cp, true);
      const bool more = cp->Line.InputPaused;
      cp->Rx.clear();
      if (!more) break;
    }
    cp->Line.InputPaused = false;
    LineUpdateWatch(cp->Line);
  }

  void LowerDtr(uint16_t port) override {
    ChannelPort* cp = PortOf(port);
    if (cp == nullptr) return;
    // What was sent before the hang-up reaches the caller first.
    LineDrain(cp->Line, DtrDrainMs);
    if (cp->Line.Socket) {
      LineShutdown(cp->Line);
    } else {
      LineSetDtrRts(cp->Line, false);
    }
  }

  void Deinit(uint16_t port) override {
    const auto it = channelPorts.find(port);
    if (it == channelPorts.end()) return;
    LineClose(it->second->Line, LineExitDrainMs);
    channelPorts.erase(it);
  }

  std::string Identification(uint16_t port) override {
    ChannelPort* cp = PortOf(port);
    return cp == nullptr ? std::string() : cp->Ident;
  }
};

}  // namespace

FossilService& HostChannelFossil() {
  static ChannelFossil fossil;
  return fossil;
}

void ChannelReset() {
  for (auto& [port, cp] : channelPorts) {
    cp->Line.TxLength = 0;
    LineClose(cp->Line, 0);
  }
  channelPorts.clear();
  ForgetHandedOverDescriptor();
  ForgetFailedConnections();
  // The other lines belong to their owners, who may be gone by now: forgotten, not touched.
  openLines.clear();
}
