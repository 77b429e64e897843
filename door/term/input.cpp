#include "door/term/input.h"

#include "door/comm/comm.h"
#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "door/term/output.h"
#include "door/term/status.h"
#include "platform/console/keyboard.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/host/trace.h"
#include "platform/text/console.h"

namespace {

// Set while DoorReadKey waits: a keystroke already queued then ends a wait at
// once. Other waits (a send on a stalled line) must not return early for a key
// that nobody reads meanwhile, or they would spin.
bool waitingForKey = false;

// The end of the sysop's keys counts too: the wait for a key then ends the
// door (EndIfTerminalGone) and must not sleep first. It can come before a wait
// (a terminal the door may not read from) or in the wait's own flush (a screen
// that failed), where nothing would wake the wait.
bool KeystrokeQueued() {
  return waitingForKey && (ConsoleKeyWaiting(TheKeyboard) || TheKeyboard.InputEnded);
}

// While a key is awaited, a question about input asked after a look at it
// (the wait's own, or a read that found nothing) is answered from that look:
// what arrives later ends the next wait at once. Looks taken before the key
// was asked for do not count.
struct KeyWait {
  bool Outer = waitingForKey;
  KeyWait() {
    waitingForKey = true;
    IdleAddReadyCheck(KeystrokeQueued);
    IdleTrustLooks(true);
  }
  ~KeyWait() {
    waitingForKey = Outer;
    IdleTrustLooks(Outer);
  }
};

// Bytes that reached the terminal are taken in now, not only while waiting,
// so that a key typed during a long drawing is seen by the next poll.
void TakeInKeys() {
  IdleAddReadyCheck(KeystrokeQueued);
  HostPollInput();
  KeyboardExpire(TheKeyboard, ClockNowNs());
}

// The sysop's terminal has gone: the door must not wait on, so it ends as a
// dropped carrier ends it.
void EndIfTerminalGone() {
  if (TheKeyboard.InputEnded && !ConsoleKeyWaiting(TheKeyboard)) DoorTimeout(false);
}

// Nothing but input, a dropped carrier or the watchdog's threshold ends this
// wait, and each of them ends the idle release by itself: it sleeps until the
// threshold's tick rather than waking at every tick to look.
void WaitForKey(int32_t limit) {
  while (!CommByteWaiting() && !LocalKeyWaiting() && TheMultitasker.InactivityTicks < limit &&
         CarrierPresent()) {
    if (DosBusy()) continue;
    IdleReleaseFor(CarrierDropWakes() ? limit - TheMultitasker.InactivityTicks : 1);
  }
}

}  // namespace

bool LocalKeyWaiting() {
  TakeInKeys();
  EndIfTerminalGone();
  // The scan code owed after an extended key's 0 is a door key already.
  if (TheKeyboard.HasPendingScan) return true;
  bool found = false;
  while (!found && ConsoleKeyWaiting(TheKeyboard)) {
    Keystroke next;
    KeyboardPeek(TheKeyboard, next);
    if (next.Char == 0 && FindSysopKey(next.Scan) != nullptr) {
      KeyboardTake(TheKeyboard);
      SysopKey(next.Scan);
    } else {
      found = true;
    }
  }
  return found;
}

uint8_t DoorReadKey() {
  const KeyWait wait;
  TheMultitasker.InactivityTicks = 0;
  uint8_t result;
  if (TheDoor.LocalOnly) {
    // Local play has no watchdog: only a key (or the terminal going) ends the wait.
    do {
      IdleReleaseFor(TicksPerMinute);
    } while (!LocalKeyWaiting());
    result = ConsoleReadKey(TheKeyboard);
  } else {
    WaitForKey(BellTicks);
    const auto keyWaits = [] { return CommByteWaiting() || LocalKeyWaiting(); };
    if (!keyWaits() && CarrierPresent() && TheMultitasker.InactivityTicks >= BellTicks) {
      DoorWrite("\a", false);
      WaitForKey(TimeoutTicks);
    }
    if (!CarrierPresent()) DoorTimeout(false);
    if (!keyWaits() && TheMultitasker.InactivityTicks >= TimeoutTicks) DoorTimeout(true);
    result = CommByteWaiting() ? CommReadByte() : ConsoleReadKey(TheKeyboard);
  }
  TheMultitasker.InactivityTicks = 0;
  return result;
}

bool DoorKeyPressed() {
  if (TheDoor.LocalOnly) return LocalKeyWaiting();
  return LocalKeyWaiting() || CommByteWaiting();
}

void FlushInput() {
  while (LocalKeyWaiting()) ConsoleReadKey(TheKeyboard);
  if (!TheDoor.LocalOnly) CommPurgeInput();
}

void DoorReadLine(std::string& text) {
  text.clear();
  for (;;) {
    const uint8_t key = DoorReadKey();
    if (key == '\r') break;
    if (key >= 0x20 && key <= 0x7E) {
      if (text.size() < ShortStringCapacity) text.push_back(static_cast<char>(key));
      DoorWrite(std::string(1, static_cast<char>(key)), false);
    } else if (key == 0x08 && !text.empty()) {
      text.pop_back();
      DoorWrite("\b \b", false);
    }
  }
  DoorWrite("", true);
}

void DoorTimeout(bool bell) {
  if (bell) DoorWrite("\a", true);
  ConsoleClearWindow(TheConsole);
  WriteLocal("Program timeout.  ");
  // A sysop's terminal that has gone counts as a dropped carrier too.
  if (CarrierPresent() && !TheKeyboard.InputEnded) {
    TraceEndReason("time-out: no input for 2 minutes");
    WriteLocal("No input for 2 minutes.\r\n");
  } else {
    TraceEndReason(TheKeyboard.InputEnded ? "the sysop's terminal is gone" : "carrier dropped");
    WriteLocal("Carrier Dropped.\r\n");
  }
  WriteLocal("Returning control to BBS.\r\n");
  HostExit(0);
}

void ResetInputState() {
  waitingForKey = false;
}
