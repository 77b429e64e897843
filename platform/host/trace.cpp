#include "platform/host/trace.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/host/clock.h"
#include "platform/host/host_io.h"
#include "platform/host/idle.h"
#include "platform/text/pc_keys.h"

TraceState TheTrace;

namespace {

constexpr std::string_view Hex = "0123456789abcdef";

void AppendEscaped(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b <= 0x7E) {
      out += c;
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += Hex[b >> 4];
      out += Hex[b & 0x0F];
    }
  }
}

// Date, time, seconds since the start and the process: enough to line a
// node's trace up with the BBS's own log, and to tell nodes apart in a file
// they share.
std::string Prefix() {
  const LocalDateTime t = ClockLocalNow();
  const double seconds = static_cast<double>(ClockNowNs() - TheTrace.StartNs) / 1e9;
  char text[96];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%02u %9.3fs [%ld] ", t.Year,
                t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Hundredths, seconds,
                static_cast<long>(getpid()));
  return text;
}

// text is in the trace's printable form already. A line that does not fit
// is dropped and counted, unless it must be kept (the exit line): the count
// goes in first, once there is room or when the exit line goes in.
void AppendLine(std::string_view kind, std::string_view text, bool keep = false) {
  std::string line = Prefix();
  line += kind;
  if (kind.size() < 6) line.append(6 - kind.size(), ' ');
  line += text;
  line += '\n';
  std::string& pending = TheTrace.Pending;
  if (pending.size() + line.size() > TraceBufferCapacity) TraceFlush();
  if (!TheTrace.On) return;  // the flush found the file gone
  std::string notice;
  if (TheTrace.Dropped > 0)
    notice = Prefix() + "trace " + std::to_string(TheTrace.Dropped) +
             " lines dropped: the trace file did not take them in time\n";
  if (!keep && pending.size() + notice.size() + line.size() > TraceBufferCapacity) {
    ++TheTrace.Dropped;
    return;
  }
  pending += notice;
  pending += line;
  TheTrace.Dropped = 0;
  if (pending.size() >= TraceFlushThreshold) TraceFlush();
}

void Append(std::string_view kind, std::string_view text) {
  std::string escaped;
  AppendEscaped(escaped, text);
  AppendLine(kind, escaped);
}

// A file that fails (a full disk, say) ends the trace, never the door; the
// screens are left alone, as they belong to the sysop and the caller.
void Stop() {
  if (TheTrace.Fd >= 0) close(TheTrace.Fd);
  TheTrace.Fd = -1;
  TheTrace.On = false;
  TheTrace.Pending.clear();
}

void ReportOpenFailure(const std::string& path, std::string_view reason) {
  const std::string text = "DERRIKON_TRACE=" + path + ": " + std::string(reason) + "; no trace\n";
  WriteStandardError(text);
}

std::string KindOfFd(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "closed";
  if (S_ISSOCK(st.st_mode)) return "socket";
  if (isatty(fd)) return "terminal";
  if (S_ISFIFO(st.st_mode)) return "pipe";
  if (S_ISREG(st.st_mode)) return "file";
  if (S_ISCHR(st.st_mode)) return "character device";
  return "other";
}

int64_t SteadyMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

std::string TraceEscape(std::string_view bytes) {
  std::string out;
  AppendEscaped(out, bytes);
  return out;
}

std::string TraceDescribeChannel(int inFd, int outFd) {
  if (inFd == outFd) return "fd " + std::to_string(inFd) + " (" + KindOfFd(inFd) + ")";
  return "in fd " + std::to_string(inFd) + " (" + KindOfFd(inFd) + "), out fd " +
         std::to_string(outFd) + " (" + KindOfFd(outFd) + ")";
}

std::string TraceKeyName(uint8_t ch, uint8_t scan) {
  // A space at the end of a line would not be seen.
  if (ch == ' ') return "Space";
  if (ch != 0 || scan == 0)
    return TraceEscape(std::string_view(reinterpret_cast<const char*>(&ch), 1));
  const std::string_view known = ExtendedKeyName(scan);
  if (!known.empty()) return std::string(known);
  std::string name = "extended key, scan ";
  name += Hex[scan >> 4];
  name += Hex[scan & 0x0F];
  name += 'h';
  return name;
}

void TraceStartFromEnvironment(int argc, char** argv) {
  const char* path = std::getenv("DERRIKON_TRACE");
  if (path == nullptr || *path == '\0') return;
  std::string commandLine;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) commandLine += ' ';
    commandLine += argv[i];
  }
  TraceOpen(path, commandLine);
}

bool TraceOpen(const std::string& path, std::string_view commandLine) {
  TraceReset();
  // Non-blocking, so that a pipe whose reader stalls cannot stall the door;
  // close-on-exec, so that no program the door starts inherits it.
  int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) {
    ReportOpenFailure(path, std::strerror(errno));
    return false;
  }
  if (isatty(fd)) {
    close(fd);
    ReportOpenFailure(path, "a terminal, not a file");
    return false;
  }
  // Started with a standard descriptor closed, the door would otherwise take
  // the trace for its standard input or output.
  if (fd <= STDERR_FILENO) {
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    if (high < 0) {
      ReportOpenFailure(path, std::strerror(errno));
      return false;
    }
    fd = high;
  }
  TheTrace.Fd = fd;
  TheTrace.On = true;
  TheTrace.StartNs = ClockNowNs();
  IdleAddFlusher(TraceFlush);
  TraceEvent("start", std::string(commandLine));
  TraceEvent("trace",
             "rx and tx: bytes as they cross the caller's line, one read or write a line; "
             "key caller: each byte as the door reads it; key sysop: each keystroke as decoded");
  return true;
}

void TraceEvent(std::string_view kind, std::string_view text) {
  if (!TheTrace.On) return;
  Append(kind, text);
}

void TraceBytes(std::string_view kind, const uint8_t* bytes, std::size_t count) {
  if (!TheTrace.On || count == 0) return;
  // A space at either end of a chunk would be lost to the eye (a lone space
  // typed by the caller, say), so it is written as \x20 there.
  std::string_view chunk(reinterpret_cast<const char*>(bytes), count);
  std::string text;
  if (chunk.front() == ' ') {
    text = "\\x20";
    chunk.remove_prefix(1);
  }
  const bool spaceLast = !chunk.empty() && chunk.back() == ' ';
  if (spaceLast) chunk.remove_suffix(1);
  AppendEscaped(text, chunk);
  if (spaceLast) text += "\\x20";
  AppendLine(kind, text);
}

void TraceKey(std::string_view side, uint8_t ch, uint8_t scan) {
  if (!TheTrace.On) return;
  std::string text(side);
  text += ' ';
  text += TraceKeyName(ch, scan);
  AppendLine("key", text);
}

void TraceEndReason(std::string_view reason) {
  // The first reason is the cause; what the door says on its way out after it
  // (a time-out routine that finds the carrier gone, say) is not.
  // The reason is kept with the trace off too: the sysop's seat tells its
  // watchers how the door ended.
  if (!TheTrace.EndReason.empty()) return;
  TheTrace.EndReason = reason;
  if (TheTrace.On) Append("end", reason);
}

void TraceExit(int code) {
  if (!TheTrace.On || TheTrace.ExitWritten) return;
  TheTrace.ExitWritten = true;
  std::string text = "code " + std::to_string(code) + ": ";
  AppendEscaped(text, TheTrace.EndReason.empty() ? "normal end" : TheTrace.EndReason);
  AppendLine("exit", text, true);
  // Under the fake clock no real time passes: one try, as a wait would make.
  const int64_t until = SteadyMs() + (TheClock.Fake ? 0 : TraceExitDrainMs);
  for (;;) {
    TraceFlush();
    if (!TheTrace.On || TheTrace.Pending.empty()) return;
    const int64_t left = until - SteadyMs();
    if (left <= 0) return;
    pollfd p{TheTrace.Fd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) == 0) return;
  }
}

void TraceFlush() {
  if (!TheTrace.On) return;
  std::string& pending = TheTrace.Pending;
  std::size_t done = 0;
  while (done < pending.size()) {
    const ssize_t n = write(TheTrace.Fd, pending.data() + done, pending.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Stop();
    return;
  }
  pending.erase(0, done);
}

void TraceReset() {
  if (TheTrace.Fd >= 0) close(TheTrace.Fd);
  TheTrace = TraceState{};
}
