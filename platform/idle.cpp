#include "platform/idle.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <vector>

#include "platform/clock.h"
#include "platform/host_exit.h"

namespace {

struct Watch {
  int Fd;
  short Events;
  IdleReadyFn OnReady;
};

std::vector<Watch> watches;
std::vector<IdleCheckFn> readyChecks;
std::vector<IdleFlushFn> flushers;
std::multimap<int64_t, std::function<void()>> fakeEvents;

bool InputAlreadyWaiting() {
  return std::any_of(readyChecks.begin(), readyChecks.end(), [](IdleCheckFn f) { return f(); });
}

// inputOnly leaves output alone: what waits to be sent goes out when the door
// waits, not while it merely looks for a key (a prompt must not reach the
// caller before the input is flushed that the prompt asks for).
void PollOnce(int timeoutMs, bool inputOnly = false) {
  std::vector<pollfd> fds;
  fds.reserve(watches.size());
  for (const Watch& w : watches) {
    const short events = inputOnly ? static_cast<short>(w.Events & ~POLLOUT) : w.Events;
    fds.push_back(pollfd{w.Fd, events, 0});
  }
  // Termination signals are held off except inside the wait, so that one
  // arriving at any other moment is acted on here and never lost; so is a
  // resize of the sysop's terminal, redrawn by the next flush.
  sigset_t during;
  sigprocmask(SIG_BLOCK, nullptr, &during);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGWINCH}) sigdelset(&during, sig);
  timespec ts{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1'000'000};
  const int n = ppoll(fds.data(), fds.size(), timeoutMs < 0 ? nullptr : &ts, &during);
  ActOnPendingSignal();
  if (n <= 0) return;
  // Copy first: a handler may change the watch list.
  const std::vector<Watch> snapshot = watches;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    const auto it = std::find_if(snapshot.begin(), snapshot.end(),
                                 [&](const Watch& w) { return w.Fd == fds[i].fd; });
    if (it != snapshot.end() && it->OnReady) it->OnReady(fds[i].fd, fds[i].revents);
  }
}

}  // namespace

void IdleWatchFd(int fd, short events, IdleReadyFn onReady) {
  IdleUnwatchFd(fd);
  watches.push_back(Watch{fd, events, onReady});
}

void IdleUnwatchFd(int fd) {
  std::erase_if(watches, [fd](const Watch& w) { return w.Fd == fd; });
}

void IdleAddReadyCheck(IdleCheckFn check) {
  if (std::find(readyChecks.begin(), readyChecks.end(), check) == readyChecks.end())
    readyChecks.push_back(check);
}

void IdleAddFlusher(IdleFlushFn flush) {
  if (std::find(flushers.begin(), flushers.end(), flush) == flushers.end())
    flushers.push_back(flush);
}

void IdleRunFlushers() {
  for (IdleFlushFn f : flushers) f();
}

void FakeScheduleAt(int64_t atNs, std::function<void()> action) {
  fakeEvents.emplace(atNs, std::move(action));
}

void FakeRunDueEvents() {
  while (!fakeEvents.empty() && fakeEvents.begin()->first <= TheClock.FakeNs) {
    auto action = std::move(fakeEvents.begin()->second);
    fakeEvents.erase(fakeEvents.begin());
    action();
  }
}

void HostIdleWait(int64_t deadlineNs) {
  IdleRunFlushers();
  if (TheClock.Fake) {
    FakeRunDueEvents();
    if (InputAlreadyWaiting()) return;
    int64_t next = deadlineNs;
    if (!fakeEvents.empty()) next = std::min(next, fakeEvents.begin()->first);
    FakeClockSet(next);
    FakeRunDueEvents();
    return;
  }
  if (InputAlreadyWaiting()) {
    PollOnce(0);
    return;
  }
  const int64_t waitNs = deadlineNs - ClockNowNs();
  // Round up, so that the wait never ends just short of the deadline and spins.
  const int timeoutMs =
      waitNs <= 0 ? 0 : static_cast<int>(std::min<int64_t>((waitNs + 999'999) / 1'000'000, 60'000));
  PollOnce(timeoutMs);
}

void HostPollInput() {
  if (TheClock.Fake) {
    FakeRunDueEvents();
    return;
  }
  PollOnce(0, true);
}

void IdleReset() {
  watches.clear();
  readyChecks.clear();
  flushers.clear();
  fakeEvents.clear();
}

short IdleWatchedEvents(int fd) {
  const auto it =
      std::find_if(watches.begin(), watches.end(), [fd](const Watch& w) { return w.Fd == fd; });
  return it == watches.end() ? short{0} : it->Events;
}
