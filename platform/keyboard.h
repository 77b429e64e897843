// The sysop's keyboard: bytes from the terminal become PC keystrokes
// (character code, scan code) in a queue that can be peeked and taken, as the
// BIOS keyboard service offers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

struct Keystroke {
  uint8_t Char = 0;  // character code; 0 for an extended key
  uint8_t Scan = 0;  // PC scan code (0 where the byte had none)
  bool operator==(const Keystroke&) const = default;
};

// Scan codes of the extended keys.
inline constexpr uint8_t ScanF1 = 0x3B, ScanF2 = 0x3C, ScanF3 = 0x3D, ScanF4 = 0x3E, ScanF5 = 0x3F,
                         ScanF6 = 0x40, ScanF7 = 0x41, ScanF8 = 0x42, ScanF9 = 0x43, ScanF10 = 0x44,
                         ScanF11 = 0x85, ScanF12 = 0x86, ScanUp = 0x48, ScanDown = 0x50,
                         ScanLeft = 0x4B, ScanRight = 0x4D, ScanHome = 0x47, ScanEnd = 0x4F,
                         ScanPgUp = 0x49, ScanPgDn = 0x51, ScanIns = 0x52, ScanDel = 0x53;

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
