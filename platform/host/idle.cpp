#include "platform/host/idle.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/host_exit.h"

namespace {

struct Watch {
  int Fd;
  short Events;
  IdleReadyFn OnReady;
  bool Input = true;  // false: what it brings is not input (IdleWatchOtherFd)
};

std::vector<Watch> watches;
std::vector<IdleCheckFn> readyChecks;
std::vector<IdleFlushFn> flushers;
std::multimap<int64_t, std::function<void()>> fakeEvents;
bool duringKnown = false;

bool InputAlreadyWaiting() {
  return std::any_of(readyChecks.begin(), readyChecks.end(), [](IdleCheckFn f) { return f(); });
}

// What ppoll unblocks while it waits: the mask outside the wait less the
// termination signals and a resize of the sysop's terminal. Those four are
// the only signals the door ever blocks or unblocks, so the mask is read once
// rather than with a system call before every wait.
const sigset_t& MaskDuringWait() {
  static sigset_t during;
  if (!duringKnown) {
    sigprocmask(SIG_BLOCK, nullptr, &during);
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGWINCH}) sigdelset(&during, sig);
    duringKnown = true;
  }
  return during;
}

// The descriptors whose input has been looked at since the last wait, and
// whether a question about them may be answered from that look.
std::vector<int> looked;
bool trustLooks = false;

// inputOnly leaves output alone: what waits to be sent goes out when the door
// waits, not while it merely looks for a key (a prompt must not reach the
// caller before the input is flushed that the prompt asks for).
void PollOnce(int timeoutMs, bool inputOnly = false) {
  std::vector<pollfd> fds;
  fds.reserve(watches.size());
  for (const Watch& w : watches) {
    if (inputOnly && !w.Input) continue;
    const short events = inputOnly ? static_cast<short>(w.Events & ~POLLOUT) : w.Events;
    fds.push_back(pollfd{w.Fd, events, 0});
  }
  // Termination signals are held off except inside the wait, so that one
  // arriving at any other moment is acted on here and never lost; so is a
  // resize of the sysop's terminal, redrawn by the next flush.
  timespec ts{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1'000'000};
  looked.clear();
  const int n = ppoll(fds.data(), fds.size(), timeoutMs < 0 ? nullptr : &ts, &MaskDuringWait());
  ActOnPendingSignal();
  if (n > 0) {
    // Copy first: a handler may change the watch list.
    const std::vector<Watch> snapshot = watches;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const auto it = std::find_if(snapshot.begin(), snapshot.end(),
                                   [&](const Watch& w) { return w.Fd == fds[i].fd; });
      if (it != snapshot.end() && it->OnReady) it->OnReady(fds[i].fd, fds[i].revents);
    }
  }
  // Interrupted, it looked at nothing.
  if (n < 0) return;
  for (const pollfd& p : fds)
    if (p.events & POLLIN) IdleNoteLooked(p.fd);
}

bool InputWatched(const Watch& w) {
  return w.Input && (w.Events & POLLIN) != 0;
}

}  // namespace

void IdleWatchFd(int fd, short events, IdleReadyFn onReady) {
  IdleUnwatchFd(fd);
  watches.push_back(Watch{fd, events, onReady});
}

void IdleWatchOtherFd(int fd, short events, IdleReadyFn onReady) {
  IdleUnwatchFd(fd);
  watches.push_back(Watch{fd, events, onReady, false});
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
    looked.clear();  // an event may bring input: nothing looked at before it stands
    auto action = std::move(fakeEvents.begin()->second);
    fakeEvents.erase(fakeEvents.begin());
    action();
  }
}

void HostIdleWait(int64_t deadlineNs) {
  // What was looked at before stands no longer: only this wait's own look does.
  looked.clear();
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
  // Every input watched has just been looked at: a poll would add nothing.
  if (trustLooks && std::all_of(watches.begin(), watches.end(), [](const Watch& w) {
        return !InputWatched(w) || IdleLooked(w.Fd);
      }))
    return;
  PollOnce(0, true);
}

void IdleTrustLooks(bool on) {
  trustLooks = on;
  looked.clear();
}

void IdleNoteLooked(int fd) {
  if (std::find(looked.begin(), looked.end(), fd) == looked.end()) looked.push_back(fd);
}

bool IdleLooked(int fd) {
  return trustLooks && std::find(looked.begin(), looked.end(), fd) != looked.end();
}

void IdleReset() {
  watches.clear();
  readyChecks.clear();
  flushers.clear();
  fakeEvents.clear();
  duringKnown = false;
  looked.clear();
  trustLooks = false;
}

short IdleWatchedEvents(int fd) {
  const auto it =
      std::find_if(watches.begin(), watches.end(), [fd](const Watch& w) { return w.Fd == fd; });
  return it == watches.end() ? short{0} : it->Events;
}
