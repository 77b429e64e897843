#include "platform/seat/watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/console/keyboard.h"
#include "platform/console/sysop_terminal.h"
#include "platform/host/clock.h"
#include "platform/host/devices.h"
#include "platform/host/host_io.h"
#include "platform/seat/seat.h"
#include "platform/text/cp437.h"

namespace {

// How long a listing waits for a door to say who it is.
constexpr int AnswerWaitMs = 1000;
// How long a watcher waits for the door's version once its 'I' has come.
constexpr int VersionWaitMs = 300;
// Keys the door has not read yet, at most; a door that stopped reading loses
// the newer ones, as a full keyboard buffer does.
constexpr std::size_t KeysBacklogLimit = 64 * 1024;

constexpr std::string_view EnterScreen = "\x1b[?1049h";
constexpr std::string_view LeaveScreen = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t stopSignal = 0;

void OnResize(int) {
  resized = 1;
}

void OnStop(int signo) {
  stopSignal = signo;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ToLong(std::string_view text, long& value) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return AllDigits(text) && ec == std::errc() && ptr == text.data() + text.size();
}

OwnedFd Connect(const std::string& path, int& err) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    err = ENAMETOOLONG;
    return OwnedFd();
  }
  std::copy(path.begin(), path.end(), address.sun_path);
  // Non-blocking: a door that is stopped with its backlog full must not hold
  // the listing up (EAGAIN).
  OwnedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.Valid()) {
    err = errno;
    return fd;
  }
  if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    err = errno;
    fd.Close();
  }
  return fd;
}

// Messages the door sends until there are `want` of them, the wait of waitMs
// has passed or the connection ends; false when fewer came.
bool ReadMessages(int fd, SeatMessageReader& reader, std::vector<SeatIncoming>& got,
                  std::size_t want, int waitMs) {
  const int64_t until = ClockNowNs() + int64_t{waitMs} * 1'000'000;
  while (got.size() < want) {
    const int64_t left = until - ClockNowNs();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left / 1'000'000 + 1)) <= 0) return false;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    SeatReaderFeed(reader, std::string_view(buffer, static_cast<std::size_t>(n)), got);
    if (reader.Broken) return false;
  }
  return true;
}

// The first message the door sends, within AnswerWaitMs.
bool FirstMessage(int fd, SeatIncoming& message) {
  SeatMessageReader reader;
  std::vector<SeatIncoming> got;
  if (!ReadMessages(fd, reader, got, 1, AnswerWaitMs)) return false;
  message = got.front();
  return true;
}

std::string Shown(std::string_view text, bool utf8) {
  return Cp437ForTerminal(text, utf8);
}

// Characters as a terminal counts them: UTF-8 continuation bytes take no column.
std::size_t Width(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

std::string Padded(std::string text, std::size_t width) {
  const std::size_t w = Width(text);
  if (w < width) text.append(width - w, ' ');
  return text;
}

std::string SinceText(long long since) {
  const std::time_t t = static_cast<std::time_t>(since);
  std::tm local{};
  if (since <= 0 || localtime_r(&t, &local) == nullptr) return "-";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string DoorName(const SeatInfo& door) {
  const std::string process = "process " + std::to_string(door.Pid);
  if (door.Node == 0) return "the door (" + process + ")";
  return "the door on node " + std::to_string(door.Node) + " (" + process + ")";
}

void Say(std::string_view line) {
  WriteStandardError(std::string("derrikon: ") + std::string(line) + "\n");
}

// The sysop's terminal while a door is watched: raw, on its alternate
// screen, put back at every end. Its bytes go through a description of its
// own, non-blocking, so that a terminal that stops taking them (held with
// Ctrl-S, a frozen session) still lets a signal end the watch; the shell's
// description keeps its mode.
struct WatchTerminal {
  termios Saved{};
  bool Raw = false;
  OwnedFd Own;
  int Fd = STDOUT_FILENO;
};

void OpenScreen(WatchTerminal& term) {
  OwnedFd own = OpenFile("/proc/self/fd/" + std::to_string(STDOUT_FILENO), O_WRONLY | O_NONBLOCK);
  if (!own.Valid() || !SameDevice(own.Get(), STDOUT_FILENO)) return;
  term.Own = std::move(own);
  term.Fd = term.Own.Get();
}

// All of bytes, waiting for room with the ending signals let in. False when
// the terminal fails or a signal ends the watch.
bool ScreenWrite(const WatchTerminal& term, std::string_view bytes, const sigset_t& during) {
  while (!bytes.empty()) {
    const ssize_t n = write(term.Fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{term.Fd, POLLOUT, 0};
      ppoll(&p, 1, nullptr, &during);
      if (stopSignal != 0) return false;
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

// The main screen back within half a second; a terminal that takes nothing
// has what it holds discarded and gets the way back alone.
void Restore(WatchTerminal& term) {
  if (!term.Raw) return;
  if (WriteAll(term.Fd, LeaveScreen, ClockNowNs() + 500'000'000) == EAGAIN) {
    tcflush(term.Fd, TCOFLUSH);
    WriteAll(term.Fd, LeaveScreen, ClockNowNs() + 200'000'000);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &term.Saved);
  term.Raw = false;
}

std::string AttachBytes() {
  winsize size{};
  const bool known =
      ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
  return SeatAttachMessage(known ? size.ws_col : ConsoleColumns, known ? size.ws_row : ConsoleRows,
                           EnvironmentIsUtf8());
}

// Signals that end the watch, and the resize, are taken only inside the wait.
sigset_t PrepareSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnStop;
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &sa, nullptr);
  sa.sa_handler = OnResize;
  sigaction(SIGWINCH, &sa, nullptr);
  sigset_t block, during;
  sigemptyset(&block);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGWINCH}) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &during);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGWINCH}) sigdelset(&during, sig);
  return during;
}

// Keys typed go to the door decoded, as the door's own terminal decodes
// them; Ctrl-] ends the watch. False once it is typed.
bool TakeKeys(Keyboard& kb, std::string_view bytes, std::string& toDoor) {
  const std::size_t detach = bytes.find(WatchDetachKey);
  KeyboardFeed(kb, bytes.substr(0, detach), ClockNowNs());
  std::vector<Keystroke> keys;
  while (!kb.Queue.empty()) keys.push_back(KeyboardTake(kb));
  if (!keys.empty() && toDoor.size() < KeysBacklogLimit) toDoor += SeatKeysMessage(keys);
  return detach == std::string_view::npos;
}

// By node, doors without one last, then by process id.
void SortSeats(std::vector<SeatFound>& seats) {
  std::sort(seats.begin(), seats.end(), [](const SeatFound& a, const SeatFound& b) {
    const int na = a.Info.Node == 0 ? 1 << 30 : a.Info.Node;
    const int nb = b.Info.Node == 0 ? 1 << 30 : b.Info.Node;
    return na != nb ? na < nb : a.Info.Pid < b.Info.Pid;
  });
}

int Attach(const SeatFound& seat) {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    Say("--watch with a node needs a terminal on standard input and output");
    return 2;
  }
  int err = 0;
  OwnedFd sock = Connect(seat.Path, err);
  SeatMessageReader reader;
  std::vector<SeatIncoming> early;
  if (!sock.Valid() || !ReadMessages(sock.Get(), reader, early, 1, AnswerWaitMs)) {
    Say("cannot reach " + DoorName(seat.Info) + ": " +
        (sock.Valid() ? std::string("it does not answer") : std::string(std::strerror(err))));
    return 1;
  }
  const SeatIncoming first = early.front();
  if (first.Kind == 'R') {
    Say("refused: " + first.Payload);
    return 1;
  }
  SeatInfo door = seat.Info;
  if (first.Kind == 'I') SeatParseInfo(first.Payload, door);
  // The version comes in the same write as the 'I'; a door that has sent
  // none within VersionWaitMs is of an installation from before it was said.
  ReadMessages(sock.Get(), reader, early, 2, VersionWaitMs);
  int version = 0;
  if (early.size() >= 2 && early[1].Kind == 'V') SeatParseVersion(early[1].Payload, version);
  if (version != 0 && version != SeatWireVersion) {
    Say(DoorName(door) + ": " + SeatOtherVersionWords(version, SeatWireVersion, door.Pid));
    return 1;
  }

  const sigset_t during = PrepareSignals();
  WatchTerminal term;
  if (tcgetattr(STDIN_FILENO, &term.Saved) == 0) {
    const termios raw = RawSettings(term.Saved, RawUse::SysopTerminal);
    term.Raw = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  OpenScreen(term);
  ScreenWrite(term, EnterScreen, during);

  Keyboard kb;
  std::string toDoor = (version != 0 ? SeatVersionMessage() : std::string()) + AttachBytes();
  std::string last;  // the line said when the watch ends
  int code = 0;
  bool going = true;
  while (going) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0},
                     {sock.Get(), static_cast<short>(POLLIN | (toDoor.empty() ? 0 : POLLOUT)), 0}};
    const int64_t escDeadline = KeyboardDeadline(kb);
    timespec wait{};
    const timespec* timeout = nullptr;
    if (escDeadline >= 0) {
      const int64_t left = std::max<int64_t>(0, escDeadline - ClockNowNs());
      wait = timespec{static_cast<time_t>(left / 1'000'000'000),
                      static_cast<long>(left % 1'000'000'000)};
      timeout = &wait;
    }
    // A signal taken while the screen was written is acted on before waiting.
    const int n = stopSignal != 0 ? -1 : ppoll(fds, 2, timeout, &during);
    if (stopSignal != 0) {
      code = 128 + stopSignal;
      last =
          "stopped by signal " + std::to_string(stopSignal) + "; " + DoorName(door) + " plays on.";
      break;
    }
    if (resized != 0) {
      resized = 0;
      if (toDoor.size() < KeysBacklogLimit) toDoor += AttachBytes();
    }
    if (n < 0) continue;
    KeyboardExpire(kb, ClockNowNs());
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[4096];
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got > 0) {
        if (!TakeKeys(kb, std::string_view(buffer, static_cast<std::size_t>(got)), toDoor)) {
          // The keys typed before it still go.
          if (!toDoor.empty()) send(sock.Get(), toDoor.data(), toDoor.size(), MSG_NOSIGNAL);
          last = "detached from " + DoorName(door) + "; it plays on.";
          break;
        }
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The watcher's own session has gone.
        last = "this terminal has gone; " + DoorName(door) + " plays on.";
        break;
      }
    } else if (!kb.Queue.empty()) {
      TakeKeys(kb, {}, toDoor);
    }
    if ((fds[1].revents & POLLOUT) != 0 && !toDoor.empty()) {
      const ssize_t sent = send(sock.Get(), toDoor.data(), toDoor.size(), MSG_NOSIGNAL);
      if (sent > 0) toDoor.erase(0, static_cast<std::size_t>(sent));
    }
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[65536];
      const ssize_t got = recv(sock.Get(), buffer, sizeof buffer, 0);
      if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) {
        code = 1;
        last = DoorName(door) + " is gone without a word on how it ended.";
        break;
      }
      std::vector<SeatIncoming> messages;
      if (got > 0)
        SeatReaderFeed(reader, std::string_view(buffer, static_cast<std::size_t>(got)), messages);
      std::string screen;
      for (const SeatIncoming& m : messages) {
        if (m.Kind == 'S') {
          screen += m.Payload;
        } else if (m.Kind == 'E') {
          last = EndLine(door, m.Payload);
          going = false;
        } else if (m.Kind == 'R') {
          code = 1;
          last = "refused: " + m.Payload;
          going = false;
        }
      }
      if (!screen.empty() && !ScreenWrite(term, screen, during)) {
        if (stopSignal != 0) continue;  // acted on at the top of the loop
        last = "this terminal has gone; " + DoorName(door) + " plays on.";
        break;
      }
    }
    if (toDoor.size() > 0 && (fds[1].revents & POLLOUT) == 0) {
      // Sent at once when the socket has room, which it nearly always has.
      const ssize_t sent = send(sock.Get(), toDoor.data(), toDoor.size(), MSG_NOSIGNAL);
      if (sent > 0) toDoor.erase(0, static_cast<std::size_t>(sent));
    }
  }
  Restore(term);
  Say(last);
  return code;
}

}  // namespace

std::vector<SeatFound> FindSeats(const std::vector<std::string>& dirs, uid_t uid,
                                 std::string& warnings) {
  std::vector<SeatFound> seats;
  for (const std::string& dir : dirs) {
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) continue;  // no door of this user has run here
    std::string why;
    if (!SeatDirectorySafe(dir, uid, why)) {
      warnings += "derrikon: " + why + "; the doors there are not listed\n";
      continue;
    }
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
      if (AllDigits(e->d_name)) names.emplace_back(e->d_name);
    }
    closedir(d);
    for (const std::string& name : names) {
      SeatFound seat;
      seat.Path = dir + "/" + name;
      ToLong(name, seat.Info.Pid);
      int err = 0;
      OwnedFd sock = Connect(seat.Path, err);
      if (!sock.Valid() && err == EAGAIN) {
        seats.push_back(seat);  // a door that takes no connection now
        continue;
      }
      if (!sock.Valid()) {
        // Nobody listens: a door that ended without removing it (a kill).
        // Removed only when that process is gone, so that a door starting
        // under a reused number keeps its seat.
        if (err == ECONNREFUSED && kill(static_cast<pid_t>(seat.Info.Pid), 0) != 0 &&
            errno == ESRCH)
          unlink(seat.Path.c_str());
        continue;
      }
      SeatIncoming first;
      if (FirstMessage(sock.Get(), first) && first.Kind == 'I') {
        seat.Answered = SeatParseInfo(first.Payload, seat.Info);
      }
      seats.push_back(seat);
    }
  }
  SortSeats(seats);
  return seats;
}

std::vector<std::pair<std::string, uid_t>> OtherUsersSeatDirectories(const std::string& tmp,
                                                                     const std::string& runUser,
                                                                     uid_t me) {
  std::vector<std::pair<std::string, uid_t>> dirs;
  const auto scan = [&](const std::string& parent, std::string_view prefix,
                        std::string_view suffix) {
    DIR* d = opendir(parent.c_str());
    if (d == nullptr) return;
    while (const dirent* e = readdir(d)) {
      const std::string_view name = e->d_name;
      long uid = 0;
      if (name.substr(0, prefix.size()) != prefix || !ToLong(name.substr(prefix.size()), uid) ||
          static_cast<uid_t>(uid) == me)
        continue;
      dirs.emplace_back(parent + "/" + std::string(name) + std::string(suffix),
                        static_cast<uid_t>(uid));
    }
    closedir(d);
  };
  scan(tmp, "derrikon-", "");
  scan(runUser, "", "/derrikon");
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

std::vector<std::pair<std::string, uid_t>> WatchedSeatDirectories(const char* xdgRuntimeDir,
                                                                  uid_t uid, const std::string& tmp,
                                                                  const std::string& runUser) {
  std::vector<std::pair<std::string, uid_t>> dirs;
  for (const std::string& dir : SeatDirectories(xdgRuntimeDir, uid)) dirs.emplace_back(dir, uid);
  if (uid == 0) {
    for (auto& other : OtherUsersSeatDirectories(tmp, runUser, uid))
      dirs.push_back(std::move(other));
  }
  return dirs;
}

std::string SeatListing(const std::vector<SeatFound>& seats, bool utf8) {
  if (seats.empty()) return "No door of this user is running.\n";
  std::size_t callerWidth = 6;
  std::vector<std::string> callers;
  for (const SeatFound& s : seats) {
    callers.push_back(s.Answered ? Shown(s.Info.Caller, utf8) : "(not answering)");
    callerWidth = std::max(callerWidth, Width(callers.back()));
  }
  std::string out = Padded("NODE", 6) + Padded("PID", 9) + Padded("CALLER", callerWidth + 2) +
                    Padded("MODE", 9) + Padded("LEFT", 6) + "PLAYING SINCE\n";
  for (std::size_t i = 0; i < seats.size(); ++i) {
    const SeatInfo& info = seats[i].Info;
    std::string line = Padded(info.Node == 0 ? "-" : std::to_string(info.Node), 6);
    line += Padded(std::to_string(info.Pid), 9);
    line += Padded(callers[i], callerWidth + 2);
    if (seats[i].Answered) {
      line += Padded(Shown(info.Mode, false), 9);
      line += Padded(info.MinutesLeft < 0 ? "-" : std::to_string(info.MinutesLeft), 6);
      line += SinceText(info.Since);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

const SeatFound* PickSeat(const std::vector<SeatFound>& seats, long n, std::string& why) {
  std::vector<const SeatFound*> onNode;
  for (const SeatFound& s : seats)
    if (s.Answered && s.Info.Node == n) onNode.push_back(&s);
  if (onNode.size() == 1) return onNode.front();
  if (onNode.size() > 1) {
    why = "several doors are on node " + std::to_string(n) + ": name one by its process id";
    return nullptr;
  }
  for (const SeatFound& s : seats)
    if (s.Info.Pid == n) return &s;
  struct stat st {};
  const std::string proc = "/proc/" + std::to_string(n);
  if (stat(proc.c_str(), &st) == 0 && st.st_uid != geteuid() && geteuid() != 0) {
    why = "process " + std::to_string(n) +
          " belongs to another user: only that user and root may watch its door";
  } else {
    why = "no door of this user runs on node " + std::to_string(n) + " or as process " +
          std::to_string(n);
  }
  return nullptr;
}

std::string EndLine(const SeatInfo& door, std::string_view endPayload) {
  const std::size_t tab = endPayload.find('\t');
  const std::string_view code = endPayload.substr(0, tab);
  const std::string_view reason =
      tab == std::string_view::npos ? std::string_view("normal end") : endPayload.substr(tab + 1);
  return DoorName(door) + " ended: " + Shown(reason, false) + ", exit code " + Shown(code, false) +
         ".";
}

int WatchMain(const std::vector<std::string>& arguments) {
  long n = 0;
  if (arguments.size() > 1 || (arguments.size() == 1 && !ToLong(arguments[0], n))) {
    WriteStandardError("Usage: derrikon --watch [NODE | PID]\n");
    return 2;
  }
  std::string warnings;
  std::vector<SeatFound> seats;
  for (const auto& [dir, owner] :
       WatchedSeatDirectories(std::getenv("XDG_RUNTIME_DIR"), geteuid(), "/tmp", "/run/user")) {
    std::vector<SeatFound> found = FindSeats({dir}, owner, warnings);
    seats.insert(seats.end(), found.begin(), found.end());
  }
  SortSeats(seats);
  if (!warnings.empty()) WriteStandardError(warnings);
  if (arguments.empty()) {
    const std::string listing = SeatListing(seats, EnvironmentIsUtf8());
    return WriteAll(STDOUT_FILENO, listing, ClockNowNs() + 10'000'000'000) == 0 ? 0 : 1;
  }
  std::string why;
  const SeatFound* seat = PickSeat(seats, n, why);
  if (seat == nullptr) {
    Say(why);
    return 1;
  }
  return Attach(*seat);
}
