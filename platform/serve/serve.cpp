#include "platform/serve/serve.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/line/tcp_connect.h"

extern char** environ;

ServerState TheServer;

namespace {

// At most this many connections are taken at one wake, so that a flood on
// one socket never keeps the server from its others or from reaping.
constexpr int AcceptsPerWake = 64;
// Out of descriptors, accepting rests this long rather than spin.
constexpr int64_t ListenPauseNs = 500'000'000;
constexpr int64_t IdleBoundNs = 60'000'000'000;

void Log(const std::string& text) {
  WriteStandardError("derrikon --serve: " + text + "\n");
}

int GamesFrom(const std::string& source) {
  return static_cast<int>(std::count_if(TheServer.Games.begin(), TheServer.Games.end(),
                                        [&](const ServerGame& g) { return g.Source == source; }));
}

void OnRefusalReady(int fd, short revents);

// Says the line and lets the peer read it: a socket closed with the peer's
// bytes unread would send a reset that may overtake the line.
void Refuse(OwnedFd fd, const std::string& peer, const std::string& line,
            const std::string& reason) {
  Log(peer + ": refused: " + reason);
  if (TheServer.Settings.LogRefusal != nullptr) TheServer.Settings.LogRefusal(peer, reason);
  fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) | O_NONBLOCK);
  // A new socket's buffer takes the line whole; a peer that cannot is not waited for.
  [[maybe_unused]] const ssize_t sent =
      send(fd.Get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  shutdown(fd.Get(), SHUT_WR);
  if (TheServer.Refusals.size() >= MaxLingeringRefusals) return;
  IdleWatchFd(fd.Get(), POLLIN, OnRefusalReady);
  TheServer.Refusals.push_back(ServerRefusal{std::move(fd), ClockNowNs() + RefusalLingerNs});
}

void DropRefusal(int fd) {
  IdleUnwatchFd(fd);
  std::erase_if(TheServer.Refusals, [fd](const ServerRefusal& r) { return r.Fd == fd; });
}

void OnRefusalReady(int fd, short revents) {
  char discard[512];
  const ssize_t got = recv(fd, discard, sizeof discard, MSG_DONTWAIT);
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR) || (revents & (POLLERR | POLLHUP)))
    DropRefusal(fd);
}

void ExpireRefusals(int64_t nowNs) {
  std::vector<int> due;
  for (const ServerRefusal& r : TheServer.Refusals)
    if (r.UntilNs <= nowNs) due.push_back(r.Fd.Get());
  for (int fd : due) DropRefusal(fd);
}

// The door process of one connection: the connection on standard input and
// output, standard error the server's, a session of its own (no terminal of
// the server's, no Ctrl-C from it), the signals as a fresh program has them.
pid_t StartGame(int connection) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, connection, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, connection, STDOUT_FILENO);
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGPIPE, SIGCHLD, SIGTTIN, SIGTTOU})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (const std::string& a : TheServer.Settings.Arguments)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, TheServer.Settings.Program.c_str(), &actions, &attributes,
                              argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (err != 0) {
    errno = err;
    return -1;
  }
  return pid;
}

void TakeConnection(OwnedFd connection) {
  std::string peer = PeerAddressText(connection.Get());
  if (peer.empty()) peer = "-";
  if (static_cast<int>(TheServer.Games.size()) >= TheServer.Settings.MaxConnections)
    return Refuse(
        std::move(connection), peer, TheServer.Settings.BusyLine,
        "all " + std::to_string(TheServer.Settings.MaxConnections) + " connections in use");
  if (GamesFrom(peer) >= TheServer.Settings.MaxPerSource)
    return Refuse(
        std::move(connection), peer, TheServer.Settings.SourceBusyLine,
        std::to_string(TheServer.Settings.MaxPerSource) + " connections from this address in use");
  const pid_t pid = StartGame(connection.Get());
  if (pid < 0) {
    Log(peer + ": cannot start " + TheServer.Settings.Program + ": " + std::strerror(errno));
    return;
  }
  TheServer.Games.push_back(ServerGame{pid, peer});
  Log(peer + ": process " + std::to_string(pid) + " plays");
}

void PauseListening(int64_t untilNs) {
  TheServer.ListenPausedUntilNs = untilNs;
  for (const OwnedFd& l : TheServer.Listeners) IdleUnwatchFd(l.Get());
}

void OnListenerReady(int fd, short) {
  // A stop taken in the same wake has closed the listeners.
  if (TheServer.Stopping) return;
  for (int i = 0; i < AcceptsPerWake; ++i) {
    OwnedFd connection(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.Valid()) {
      TakeConnection(std::move(connection));
      if (TheServer.Stopping) return;
      continue;
    }
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      Log(std::string("cannot take a connection: ") + std::strerror(errno));
      PauseListening(ClockNowNs() + ListenPauseNs);
    }
    // EAGAIN: the queue is empty; a connection reset before it was taken
    // (ECONNABORTED) or an interruption: the next wake tries again.
    return;
  }
}

void WatchListeners() {
  TheServer.ListenPausedUntilNs = 0;
  for (const OwnedFd& l : TheServer.Listeners) IdleWatchFd(l.Get(), POLLIN, OnListenerReady);
}

void Reap() {
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    const auto it = std::find_if(TheServer.Games.begin(), TheServer.Games.end(),
                                 [pid](const ServerGame& g) { return g.Pid == pid; });
    if (it == TheServer.Games.end()) continue;
    const std::string how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                              : "signal " + std::to_string(WTERMSIG(status));
    Log("process " + std::to_string(pid) + " (" + it->Source + ") ended: " + how);
    TheServer.Games.erase(it);
  }
}

void OnChildren(int fd, short) {
  signalfd_siginfo info[16];
  // Drained whole: one reading of waitpid below reaps every child that ended.
  while (read(fd, info, sizeof info) > 0) {
  }
  Reap();
}

void OnStopSignal(int signo) {
  if (!TheServer.Stopping) {
    TheServer.Stopping = true;
    for (OwnedFd& l : TheServer.Listeners) IdleUnwatchFd(l.Get());
    TheServer.Listeners.clear();
    Log("signal " + std::to_string(signo) + ": no new connections; " +
        std::to_string(TheServer.Games.size()) + " game(s) play on to their end");
    return;
  }
  // Asked again: the games are ended as a board ends a door.
  ++TheServer.StopSignals;
  Log("signal " + std::to_string(signo) + " again: ending " +
      std::to_string(TheServer.Games.size()) + " game(s)");
  for (const ServerGame& g : TheServer.Games) kill(g.Pid, SIGTERM);
}

// Descriptors 0 to 2 open, so that no connection is ever taken as one of them.
void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
}

bool ParseCount(const std::string& text, int& out) {
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || ptr != text.data() + text.size() || value < 1 || value > 100000)
    return false;
  out = value;
  return true;
}

}  // namespace

bool ParseServeArguments(const std::vector<std::string>& arguments, ServeSettings& settings,
                         ListenAddress& where, std::string& error) {
  if (arguments.empty()) {
    error = "--serve needs the port to listen on: --serve [ADDRESS:]PORT";
    return false;
  }
  const std::optional<ListenAddress> parsed = ParseListenAddress(arguments.front(), error);
  if (!parsed) return false;
  where = *parsed;
  for (std::size_t i = 1; i < arguments.size(); i += 2) {
    const std::string& name = arguments[i];
    int* target = name == "--max-connections"  ? &settings.MaxConnections
                  : name == "--max-per-source" ? &settings.MaxPerSource
                                               : nullptr;
    if (target == nullptr) {
      error = "--serve does not take " + name;
      return false;
    }
    if (i + 1 >= arguments.size() || !ParseCount(arguments[i + 1], *target)) {
      error = name + " needs a number from 1 to 100000";
      return false;
    }
  }
  return true;
}

int ServeConnections(const ServeSettings& settings, std::vector<OwnedFd> listeners) {
  TheServer = ServerState{};
  TheServer.Settings = settings;
  TheServer.Listeners = std::move(listeners);
  KeepStandardDescriptors();
  InstallSignalHandlers();
  SetSignalTaker(OnStopSignal);
  // SIGCHLD stays blocked, inside the wait too: it arrives as a descriptor's input.
  sigset_t children;
  sigemptyset(&children);
  sigaddset(&children, SIGCHLD);
  sigprocmask(SIG_BLOCK, &children, nullptr);
  TheServer.Children = OwnedFd(signalfd(-1, &children, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!TheServer.Children.Valid()) {
    Log(std::string("cannot watch the games: ") + std::strerror(errno));
    return 1;
  }
  IdleWatchFd(TheServer.Children.Get(), POLLIN, OnChildren);
  WatchListeners();
  while (!TheServer.Stopping || !TheServer.Games.empty()) {
    int64_t deadline = ClockNowNs() + IdleBoundNs;
    for (const ServerRefusal& r : TheServer.Refusals) deadline = std::min(deadline, r.UntilNs);
    if (TheServer.ListenPausedUntilNs != 0)
      deadline = std::min(deadline, TheServer.ListenPausedUntilNs);
    HostIdleWait(deadline);
    const int64_t now = ClockNowNs();
    ExpireRefusals(now);
    if (!TheServer.Stopping && TheServer.ListenPausedUntilNs != 0 &&
        TheServer.ListenPausedUntilNs <= now)
      WatchListeners();
  }
  while (!TheServer.Refusals.empty()) DropRefusal(TheServer.Refusals.front().Fd.Get());
  IdleUnwatchFd(TheServer.Children.Get());
  Log("stopped");
  return 0;
}
