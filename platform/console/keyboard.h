// The sysop's keyboard: bytes from the terminal become PC keystrokes
// (character code, scan code) in a queue that can be peeked and taken, as the
// BIOS keyboard service offers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/text/pc_keys.h"

// How long a lone ESC waits for the rest of a sequence before it counts as the
// Escape key. Terminals send a whole sequence in one write, so a short pause is enough.
inline constexpr int64_t DefaultEscTimeoutNs = 50'000'000;

// Keystrokes the queue holds; when it is full, newer keys are dropped (as the
// BIOS buffer does) so that a flood of input cannot grow memory.
inline constexpr std::size_t KeyboardQueueSize = 256;

struct Keyboard {
  std::deque<Keystroke> Queue;  // decoded keystrokes, oldest first
  std::string Pending;          // bytes of a sequence not yet complete
  int64_t PendingSinceNs = 0;   // clock reading of the latest byte added to Pending
  int64_t EscTimeoutNs = DefaultEscTimeoutNs;
  uint8_t PendingScan = 0;  // scan code owed to the console read after a 0
  bool HasPendingScan = false;
  bool LastWasCr = false;   // an LF straight after a CR is the same Enter
  bool InputEnded = false;  // end of file, hang-up or error on the terminal
};

extern Keyboard TheKeyboard;

// Back to a fresh keyboard: every field, the timeout included, to its default.
void KeyboardReset(Keyboard& kb);
// Decodes bytes received at clock reading nowNs. Complete sequences become
// keystrokes at once; a prefix of a sequence waits in Pending. A prefix that
// had already waited out its time is resolved first, so late bytes never
// complete it.
void KeyboardFeed(Keyboard& kb, std::string_view bytes, int64_t nowNs);
// A keystroke decoded elsewhere (a watcher's terminal, by the watcher itself)
// joins the queue as a key of the sysop's keyboard; dropped when the queue is full.
void KeyboardAdd(Keyboard& kb, Keystroke key);
// Resolves a pending prefix that has waited EscTimeoutNs: a lone ESC becomes
// the Escape key, an unknown prefix its bytes as plain keys.
void KeyboardExpire(Keyboard& kb, int64_t nowNs);
// Clock reading at which Pending expires, or -1 when nothing is pending.
int64_t KeyboardDeadline(const Keyboard& kb);

// BIOS INT 16h function 01h: the next keystroke without removing it.
bool KeyboardPeek(const Keyboard& kb, Keystroke& out);
// BIOS INT 16h function 00h: removes and returns the next keystroke; {0, 0}
// when none waits (callers test first).
Keystroke KeyboardTake(Keyboard& kb);

// The console's key test and key read: the read gives the character code, or
// 0 for an extended key and then its scan code on the next read. With nothing
// waiting the read returns 0 and changes nothing (callers test first).
bool ConsoleKeyWaiting(const Keyboard& kb);
uint8_t ConsoleReadKey(Keyboard& kb);
