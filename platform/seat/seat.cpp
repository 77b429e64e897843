#include "platform/seat/seat.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/console/keyboard.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/host/trace.h"
#include "platform/text/console.h"

Seat TheSeat;

namespace {

// Connections taken at one wake: a burst of them cannot hold the door up.
constexpr int AcceptsPerWake = 4;
// What one read from a watcher takes; a flood of keys waits in the kernel.
constexpr std::size_t WatcherReadSize = 4096;

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::copy(path.begin(), path.end(), address.sun_path);
  return true;
}

// Whether a process listens on path now. A full backlog (EAGAIN) is somebody
// listening too.
bool SomeoneListens(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, address)) return false;
  OwnedFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe.Valid()) return true;  // cannot tell: leave the path alone
  const int r = connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return r == 0 || errno == EAGAIN || errno == EINPROGRESS;
}

void Send(int fd, std::string_view bytes) {
  // A fresh connection always has room for a few hundred bytes; what it does
  // not take is not worth waiting for.
  [[maybe_unused]] const ssize_t n =
      send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void Refuse(int fd, std::string_view why) {
  Send(fd, SeatMessage('R', why));
}

SeatInfo Describe() {
  SeatInfo info;
  if (TheSeat.Describe != nullptr) info = TheSeat.Describe();
  info.Pid = static_cast<long>(getpid());
  info.Since = TheSeat.Since;
  return info;
}

void OnWatcherReady(int fd, short revents);

SeatWatcher* Find(int fd) {
  for (auto& w : TheSeat.Watchers)
    if (w->Socket.Get() == fd) return w.get();
  return nullptr;
}

// The idle wait reads a watcher's keys while it is there, and watches for
// room only while a frame waits for it.
void Watch(SeatWatcher& w) {
  const short events = static_cast<short>(POLLIN | (w.View.Queued.empty() ? 0 : POLLOUT));
  IdleWatchFd(w.Socket.Get(), events, OnWatcherReady);
}

void Drop(SeatWatcher& w) {
  TraceEvent("seat", "watcher " + std::to_string(w.Pid) + " gone");
  IdleUnwatchFd(w.Socket.Get());
  w.Socket.Close();
  w.View.Gone = true;
}

// Every end of a watcher goes through here, so that the renderer never keeps
// a viewer that is gone.
void Forget(SeatWatcher& w) {
  ViewerLeave(w.View);
}

void Sweep() {
  std::erase_if(TheSeat.Watchers, [](const auto& w) {
    if (w->Socket.Valid()) return false;
    Forget(*w);
    return true;
  });
}

void OnWatcherReady(int fd, short revents) {
  SeatWatcher* w = Find(fd);
  if (w == nullptr) {
    IdleUnwatchFd(fd);
    return;
  }
  if ((revents & POLLOUT) != 0 && !w->View.Queued.empty()) ViewerSend(w->View);
  if ((revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0 && !w->View.Gone) {
    char buffer[WatcherReadSize];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    const bool retry = n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK);
    if (n > 0) {
      SeatWatcherInput& in = w->Input;
      const bool sound =
          SeatWatcherFeed(in, std::string_view(buffer, static_cast<std::size_t>(n)), TheKeyboard);
      if (!sound) {
        TraceEvent("seat", "watcher " + std::to_string(w->Pid) + " broke the rules");
        w->View.Gone = true;
      } else if (in.Version != 0 && in.Version != SeatWireVersion) {
        TraceEvent("seat", "watcher " + std::to_string(w->Pid) + " speaks version " +
                               std::to_string(in.Version) + " of the seat's words: refused");
        Refuse(fd, SeatOtherVersionWords(SeatWireVersion, in.Version, getpid()));
        w->View.Gone = true;
      } else if (in.Resized) {
        in.Resized = false;
        w->View.Layout.Columns = in.Columns;
        w->View.Layout.Rows = in.Rows;
        w->View.Utf8 = in.Utf8;
        // A terminal may have reflowed what it showed: the whole picture again.
        w->View.Last.Drawn = false;
      }
      // Frames start once the watcher has said its size.
      if (in.Attached) ViewerJoin(w->View);
    } else if (!retry || (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      w->View.Gone = true;
    }
  }
  if (w->View.Gone) {
    Drop(*w);
    Sweep();
    return;
  }
  Watch(*w);
}

void Accept(OwnedFd socket) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(socket.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      !SeatPeerAllowed(peer.uid, geteuid())) {
    // Another user learns no more than that; the door goes on as it was.
    Refuse(socket.Get(), "this door runs as another user: only that user and root may watch it");
    return;
  }
  if (TheSeat.Watchers.size() >= SeatMaxWatchers) {
    Refuse(socket.Get(), "this door has as many watchers as it takes");
    return;
  }
  // One write: a watcher takes the version as part of the first answer.
  Send(socket.Get(), SeatMessage('I', SeatInfoPayload(Describe())) + SeatVersionMessage());
  auto w = std::make_unique<SeatWatcher>();
  w->Pid = static_cast<long>(peer.pid);
  w->View.Fd = socket.Get();
  w->View.Socket = true;
  w->View.Wrap = SeatScreenBytes;
  w->View.Last.Bells = TheConsole.Bells;
  w->Socket = std::move(socket);
  TraceEvent("seat", "watcher " + std::to_string(w->Pid) + " came");
  Watch(*w);
  TheSeat.Watchers.push_back(std::move(w));
}

void OnListenerReady(int fd, short) {
  for (int i = 0; i < AcceptsPerWake; ++i) {
    OwnedFd socket(accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!socket.Valid()) return;
    Accept(std::move(socket));
  }
}

// Every watcher's last bytes, each as far as it takes them before the deadline.
void SendTheEnd(int64_t deadlineNs) {
  for (;;) {
    std::vector<pollfd> waiting;
    for (auto& w : TheSeat.Watchers) {
      if (w->View.Gone || w->View.Queued.empty()) continue;
      ViewerSend(w->View);
      if (!w->View.Gone && !w->View.Queued.empty())
        waiting.push_back(pollfd{w->Socket.Get(), POLLOUT, 0});
    }
    const int64_t left = deadlineNs - ClockNowNs();
    if (waiting.empty() || left <= 0 || TheClock.Fake) return;
    if (poll(waiting.data(), waiting.size(), static_cast<int>((left + 999'999) / 1'000'000)) <= 0)
      return;
  }
}

std::string EndWords() {
  const int code = ExitCodeInProgress();
  const std::string& reason = TheTrace.EndReason;
  return std::to_string(code < 0 ? 0 : code) + '\t' + (reason.empty() ? "normal end" : reason);
}

}  // namespace

std::string SeatDirectory(const char* xdgRuntimeDir, uid_t uid) {
  if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] == '/')
    return std::string(xdgRuntimeDir) + "/derrikon";
  return "/tmp/derrikon-" + std::to_string(uid);
}

std::vector<std::string> SeatDirectories(const char* xdgRuntimeDir, uid_t uid) {
  std::vector<std::string> dirs;
  const std::string runtime = "/run/user/" + std::to_string(uid);
  for (const std::string& dir : {SeatDirectory(xdgRuntimeDir, uid),
                                 SeatDirectory(runtime.c_str(), uid), SeatDirectory(nullptr, uid)})
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  return dirs;
}

bool SeatDirectorySafe(const std::string& path, uid_t uid, std::string& why) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    why = std::string("cannot use ") + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = path + " is not a directory";
    return false;
  }
  if (st.st_uid != uid) {
    why = path + " belongs to another user";
    return false;
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    why = path + " is open to other users";
    return false;
  }
  return true;
}

std::string SeatPrepareDirectory(const std::string& path, uid_t uid, std::string& why) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    why = std::string("cannot make ") + path + ": " + std::strerror(errno);
    return {};
  }
  return SeatDirectorySafe(path, uid, why) ? path : std::string();
}

bool SeatPeerAllowed(uid_t peer, uid_t own) {
  return peer == own || peer == 0;
}

bool SeatOpen(SeatDescribeFn describe) {
  if (TheSeat.Open) return true;
  std::string why;
  const std::string dir = SeatPrepareDirectory(
      SeatDirectory(std::getenv("XDG_RUNTIME_DIR"), geteuid()), geteuid(), why);
  if (dir.empty()) {
    TraceEvent("seat", "no seat: " + why);
    return false;
  }
  return SeatOpenAt(dir + "/" + std::to_string(getpid()), describe);
}

bool SeatOpenAt(const std::string& path, SeatDescribeFn describe) {
  if (TheSeat.Open) return true;
  sockaddr_un address;
  if (!FillAddress(path, address)) {
    TraceEvent("seat", "no seat: the path " + path + " is too long for a socket");
    return false;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    // Ours by its name, left by a process that ended without removing it; but
    // a path somebody listens on, or that is no socket, is never taken.
    if (!S_ISSOCK(st.st_mode) || SomeoneListens(path)) {
      TraceEvent("seat", "no seat: " + path + " is in use");
      return false;
    }
    unlink(path.c_str());
  }
  OwnedFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // Made 0600 from the start: no moment when others could connect.
  const mode_t umaskBefore = umask(0177);
  const bool bound =
      listener.Valid() &&
      bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  umask(umaskBefore);
  if (!bound || listen(listener.Get(), static_cast<int>(SeatMaxWatchers)) != 0) {
    const std::string reason = std::strerror(errno);
    if (bound) unlink(path.c_str());
    TraceEvent("seat", "no seat: " + path + ": " + reason);
    return false;
  }
  TheSeat.Open = true;
  TheSeat.Path = path;
  TheSeat.Listener = std::move(listener);
  TheSeat.Describe = describe;
  TheSeat.Since = static_cast<long long>(std::time(nullptr));
  // A connection is no key: looking for keys leaves the socket alone.
  IdleWatchOtherFd(TheSeat.Listener.Get(), POLLIN, OnListenerReady);
  IdleAddFlusher(SeatFlush);
  AddExitHook(SeatClose);
  TraceEvent("seat", "open at " + path);
  return true;
}

void SeatFlush() {
  if (TheSeat.Watchers.empty()) return;
  const bool statusLine = TheSysopTerminal.View.Layout.StatusLine;
  for (auto& w : TheSeat.Watchers) {
    if (!w->Input.Attached || w->View.Gone) continue;
    // The status line keeps a short terminal's last row on every viewer alike.
    w->View.Layout.StatusLine = statusLine;
    ViewerDraw(w->View);
    if (!w->View.Gone) Watch(*w);
  }
  for (auto& w : TheSeat.Watchers)
    if (w->View.Gone && w->Socket.Valid()) Drop(*w);
  Sweep();
}

void SeatClose() {
  RemoveExitHook(SeatClose);
  if (!TheSeat.Open) return;
  // No new watcher from here on, and no listing finds the seat any more.
  IdleUnwatchFd(TheSeat.Listener.Get());
  TheSeat.Listener.Close();
  unlink(TheSeat.Path.c_str());
  const std::string end = SeatMessage('E', EndWords());
  for (auto& w : TheSeat.Watchers) {
    if (w->View.Gone) continue;
    // The last picture behind what the watcher has not taken, then the word.
    if (w->Input.Attached && TheSysopTerminal.Mirroring)
      ViewerEmit(w->View, RenderFrame(w->View.Last, TheConsole, w->View.Utf8, w->View.Layout));
    w->View.Queued += end;
  }
  SendTheEnd(ClockNowNs() + SeatEndWaitNs);
  for (auto& w : TheSeat.Watchers) {
    IdleUnwatchFd(w->Socket.Get());
    w->Socket.Close();
    Forget(*w);
  }
  TheSeat.Watchers.clear();
  TheSeat.Open = false;
}

void SeatReset() {
  for (auto& w : TheSeat.Watchers) {
    IdleUnwatchFd(w->Socket.Get());
    Forget(*w);
  }
  if (TheSeat.Listener.Valid()) {
    IdleUnwatchFd(TheSeat.Listener.Get());
    unlink(TheSeat.Path.c_str());
  }
  RemoveExitHook(SeatClose);
  TheSeat = Seat{};
}
