// The host's idle wait: block in poll() on every input source until one is
// ready or a deadline falls due. Nothing in the door spins the processor.
//
// With the fake clock the wait does not block: it moves the clock to the
// deadline or to the next scheduled event, whichever comes first, and runs the
// events that fell due. Tests script keys, caller bytes and carrier that way.
#pragma once

#include <cstdint>
#include <functional>

using IdleReadyFn = void (*)(int fd, short revents);
using IdleCheckFn = bool (*)();
using IdleFlushFn = void (*)();

// A descriptor to watch for `events` (POLLIN, POLLOUT); onReady runs when it
// is ready. Watching a descriptor again replaces its entry.
void IdleWatchFd(int fd, short events, IdleReadyFn onReady);
// The same for a descriptor whose readiness is no input of itself (a
// listening socket): a wait watches it, a look for input leaves it out, so it
// costs nothing while the door looks for keys.
void IdleWatchOtherFd(int fd, short events, IdleReadyFn onReady);
void IdleUnwatchFd(int fd);
// Input already taken in and decoded: while any check says so, a wait does not block.
void IdleAddReadyCheck(IdleCheckFn check);
// Run before every wait: whatever waits to be shown or sent goes out first.
void IdleAddFlusher(IdleFlushFn flush);
void IdleRunFlushers();

// Waits until input is ready or the clock reaches deadlineNs (a reading of
// ClockNowNs); returns at once when input is already waiting. A pending
// signal also ends the wait.
void HostIdleWait(int64_t deadlineNs);
// Takes in whatever input is ready now, without waiting and without sending
// what waits to be sent (that goes out at the next wait). While looks are
// trusted and every input watched has been looked at, it asks the host nothing.
void HostPollInput();

// Looks at input. A real wait or poll looks at every input it watches (their
// handlers take in what was ready and see a hang-up); a read that finds
// nothing looks at its descriptor (IdleNoteLooked). While a loop that waits
// for input trusts looks, a question asked after one is answered from it
// rather than by asking the host again: whatever arrives later ends the next
// wait at once, so nothing is missed, only not asked for twice. The next wait
// forgets every look before it (it takes its own), and so does an event of the
// fake clock, which may bring input.
void IdleTrustLooks(bool on);  // forgets the looks taken so far either way
void IdleNoteLooked(int fd);
// Whether looks are trusted and fd's input was looked at since the last wait.
bool IdleLooked(int fd);

// Fake clock only: run action when the clock reaches atNs.
void FakeScheduleAt(int64_t atNs, std::function<void()> action);
// Fake clock only: run every event due by the current reading.
void FakeRunDueEvents();
// Forget every watch, check, flusher and scheduled event (tests).
void IdleReset();
// What fd is watched for (POLLIN, POLLOUT), 0 when it is not: what would end a
// real wait early (tests).
short IdleWatchedEvents(int fd);
