// Line I/O: the lines open now, reading, sending, the watch of the idle wait
// and the end.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/host/trace.h"
#include "platform/line/channel.h"
#include "platform/line/line_internal.h"
#include "platform/text/cp437.h"

namespace {

// Every line open now, so that the idle wait, the flusher and the exit hook
// can find them.
std::vector<HostLine*> openLines;

HostLine* LineOfFd(int fd) {
  for (HostLine* line : openLines)
    if (line->InFd == fd || line->OutFd == fd) return line;
  return nullptr;
}

void OnLineReady(int fd, short revents) {
  HostLine* line = LineOfFd(fd);
  if (line == nullptr) return;
  if (fd == line->OutFd && (revents & POLLOUT)) LineFlush(*line);
  if (fd == line->InFd && !line->Down) {
    constexpr short HungUp = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;
    if ((revents & POLLIN) && !line->InputPaused && line->OnInput != nullptr) {
      // A read finds the end of file or the hang-up; while the terminal's
      // answers are awaited the line reads for itself.
      if (line->Charset.Asking) {
        LineQuestionInput(*line);
      } else {
        line->OnInput(*line);
      }
      // A hang-up behind what was just read: the carrier is gone now, as the
      // next look at the carrier would find.
      if (!line->Down && (revents & HungUp)) MarkLineDown(*line, "hang-up");
    } else if (revents & HungUp) {
      MarkLineDown(*line, "hang-up or error");  // with input paused there is no read to find it
    }
  }
  if (fd == line->OutFd && fd != line->InFd && (revents & (POLLHUP | POLLERR | POLLNVAL)))
    MarkLineDown(*line, "hang-up or error");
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

}  // namespace

std::vector<HostLine*>& OpenLines() {
  return openLines;
}

void MarkLineDown(HostLine& line, std::string_view why) {
  if (line.Down) return;
  if (TheTrace.On) TraceEvent("line", "down: " + std::string(why));
  line.Down = true;
  line.TxLength = 0;
  LineUpdateWatch(line);
}

uint8_t* LineTxBuffer(HostLine& line) {
  const std::size_t limit = LineTxLimit(line);
  if (line.TxCapacity < limit) {
    // Left uninitialised: a page of it costs only once a byte is written there.
    auto grown = std::make_unique_for_overwrite<uint8_t[]>(limit);
    if (line.TxLength > 0) std::memcpy(grown.get(), line.Tx.get(), line.TxLength);
    line.Tx = std::move(grown);
    line.TxCapacity = limit;
  }
  return line.Tx.get();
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

// How many reads one LineRead makes while they bring telnet commands only.
constexpr int CommandOnlyReads = 8;
// An rlogin line reads into a buffer of its own, since the data the filter
// gives may run ahead of the bytes read by the few it held back before.
constexpr std::size_t RloginReadSize = 512;

}  // namespace

std::size_t LineRead(HostLine& line, uint8_t* buffer, std::size_t max) {
  if (!line.Open || line.Down || max == 0 || line.Charset.Asking) return 0;
  if (!line.Charset.Held.empty()) return LineTakeHeldKeys(line, buffer, max);
  if (line.Rlogin && line.RloginIn.SpillCount > 0) {
    // What the last read decided and could not give: the reader comes back for more.
    line.Drained = false;
    return RloginFilter(line.RloginIn, nullptr, 0, buffer, max);
  }
  uint8_t received[RloginReadSize];
  uint8_t* const into = line.Rlogin ? received : buffer;
  if (line.Rlogin) max = std::min(max, sizeof received);
  for (int reads = 0; reads < CommandOnlyReads;) {
    const ssize_t n = read(line.InFd, into, max);
    line.Drained = n < static_cast<ssize_t>(max);
    if (n > 0) {
      const auto got = static_cast<std::size_t>(n);
      TraceBytes("rx", into, got);
      std::size_t data = line.Telnet   ? FilterTelnet(line, buffer, got)
                         : line.Rlogin ? RloginFilter(line.RloginIn, received, got, buffer, max)
                                       : got;
      if (line.RloginIn.SpillCount > 0) line.Drained = false;
      if (line.Charset.Asked || line.Charset.Utf8)
        data = LineCharsetKeys(line, buffer, data, !line.Drained);
      // Commands only (or half a character): what came after may be waiting already.
      if (data > 0 || got < max || line.Down) return data;
      ++reads;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Nothing, not even a hang-up: a look at the input, as a wait's is.
      IdleNoteLooked(line.InFd);
      return line.Charset.Asked ? LineCharsetNothingMore(line, buffer, max) : 0;
    }
    // End of file, a hang-up (EIO) or another error.
    MarkLineDown(line, n == 0 ? "end of file" : std::strerror(errno));
    return 0;
  }
  return 0;
}

void LineFlush(HostLine& line) {
  if (!line.Open || line.TxLength == 0) return;
  while (line.TxLength > 0 && !line.Down) {
    uint8_t* const tx = line.Tx.get();
    const ssize_t n = line.Socket ? send(line.OutFd, tx, line.TxLength, MSG_NOSIGNAL)
                                  : write(line.OutFd, tx, line.TxLength);
    if (n > 0) {
      const auto sent = static_cast<std::size_t>(n);
      TraceBytes("tx", tx, sent);
      std::memmove(tx, tx + sent, line.TxLength - sent);
      line.TxLength -= sent;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    MarkLineDown(line, std::strerror(errno));  // the caller's side is gone (EPIPE, EIO, ...)
  }
  LineUpdateWatch(line);
}

namespace {

// Room one byte of the door's takes: two on a telnet line, where FFh is doubled,
// and three for a glyph translated to UTF-8, which never holds an FFh.
bool HasRoom(const HostLine& line) {
  const std::size_t room = LineTranslates(line) ? 3u : line.Telnet ? 2u : 1u;
  return line.TxLength + room <= LineTxLimit(line);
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
  uint8_t* const tx = LineTxBuffer(line);
  if (b >= 0x80 && LineTranslates(line)) {
    const std::string_view glyph = Cp437ToUtf8(b);
    std::memcpy(tx + line.TxLength, glyph.data(), glyph.size());
    line.TxLength += glyph.size();
  } else {
    tx[line.TxLength++] = b;
    if (line.Telnet && b == TelnetIac) tx[line.TxLength++] = b;
  }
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
  return line.Open && !line.Down && !line.InputPaused && line.Drained &&
         line.Charset.Held.empty() && IdleLooked(line.InFd);
}
