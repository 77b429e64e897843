#include "platform/console/keyboard.h"

#include <array>

#include "platform/host/trace.h"

Keyboard TheKeyboard;

namespace {

constexpr uint8_t Esc = 0x1B;

// The keys a terminal sends as an escape sequence, by terminal family. Several
// families share a row; every row ends in a final byte, so no row is a prefix of
// another.
struct KeySequence {
  std::string_view Bytes;
  uint8_t Scan;
};

constexpr KeySequence Sequences[] = {
    // xterm and everything that follows it, cursor keys in normal (CSI) and
    // application (SS3) mode.
    {"\x1b[A", ScanUp},
    {"\x1b[B", ScanDown},
    {"\x1b[C", ScanRight},
    {"\x1b[D", ScanLeft},
    {"\x1b[H", ScanHome},
    {"\x1b[F", ScanEnd},
    {"\x1bOA", ScanUp},
    {"\x1bOB", ScanDown},
    {"\x1bOC", ScanRight},
    {"\x1bOD", ScanLeft},
    {"\x1bOH", ScanHome},
    {"\x1bOF", ScanEnd},
    // xterm F1-F4 (the old keypad PF keys).
    {"\x1bOP", ScanF1},
    {"\x1bOQ", ScanF2},
    {"\x1bOR", ScanF3},
    {"\x1bOS", ScanF4},
    // VT220 numbered keys, used by xterm, tmux, screen, the Linux console and rxvt.
    {"\x1b[15~", ScanF5},
    {"\x1b[17~", ScanF6},
    {"\x1b[18~", ScanF7},
    {"\x1b[19~", ScanF8},
    {"\x1b[20~", ScanF9},
    {"\x1b[21~", ScanF10},
    {"\x1b[23~", ScanF11},
    {"\x1b[24~", ScanF12},
    {"\x1b[2~", ScanIns},
    {"\x1b[3~", ScanDel},
    {"\x1b[5~", ScanPgUp},
    {"\x1b[6~", ScanPgDn},
    // VT220 Find and Select; Home and End on tmux, screen and the Linux console.
    {"\x1b[1~", ScanHome},
    {"\x1b[4~", ScanEnd},
    // F1-F4 of the VT220 keyboard mode and of rxvt.
    {"\x1b[11~", ScanF1},
    {"\x1b[12~", ScanF2},
    {"\x1b[13~", ScanF3},
    {"\x1b[14~", ScanF4},
    // rxvt Home and End.
    {"\x1b[7~", ScanHome},
    {"\x1b[8~", ScanEnd},
    // The Linux console's F1-F5.
    {"\x1b[[A", ScanF1},
    {"\x1b[[B", ScanF2},
    {"\x1b[[C", ScanF3},
    {"\x1b[[D", ScanF4},
    {"\x1b[[E", ScanF5},
};

// A control sequence that has gone on this long without its final byte is
// garbage, not a key; it must not keep the decoder waiting or grow Pending.
constexpr std::size_t MaxSequence = 16;

// Scan codes of the US PC keyboard for the 7-bit bytes: the key that types the
// character, shifted or not. Control bytes take the key of their letter, except
// for the bytes that have a key of their own (Backspace, Tab, Enter, Esc).
constexpr std::array<uint8_t, 128> PlainScans = [] {
  std::array<uint8_t, 128> scans{};
  const auto row = [&scans](std::string_view lower, std::string_view upper, uint8_t first) {
    for (std::size_t i = 0; i < lower.size(); ++i) {
      scans[static_cast<uint8_t>(lower[i])] = static_cast<uint8_t>(first + i);
      scans[static_cast<uint8_t>(upper[i])] = static_cast<uint8_t>(first + i);
    }
  };
  row("1234567890-=", "!@#$%^&*()_+", 0x02);
  row("qwertyuiop[]", "QWERTYUIOP{}", 0x10);
  row("asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E);
  row("\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B);
  scans[' '] = 0x39;
  for (int c = 1; c <= 26; ++c) scans[c] = scans['a' + c - 1];
  scans[0x1C] = scans['\\'];
  scans[0x1D] = scans[']'];
  scans[0x1E] = scans['6'];
  scans[0x1F] = scans['-'];
  scans[0x08] = 0x0E;  // Backspace
  scans[0x09] = 0x0F;  // Tab
  scans[0x0D] = 0x1C;  // Enter
  scans[Esc] = 0x01;
  return scans;
}();

void Push(Keyboard& kb, Keystroke key) {
  if (kb.Queue.size() >= KeyboardQueueSize) return;
  kb.Queue.push_back(key);
  TraceKey("sysop", key.Char, key.Scan);
}

// One byte that is not part of a sequence.
void PushPlain(Keyboard& kb, uint8_t byte) {
  if (byte == 0x00) {
    Push(kb, {0x00, 0x03});  // Ctrl-@: the PC gives it as an extended key
  } else if (byte == 0x7F) {
    Push(kb, {0x08, PlainScans[0x08]});  // most terminals' Backspace key
  } else if (byte == 0x0A) {
    Push(kb, {0x0D, PlainScans[0x0D]});  // a terminal that sends LF for Enter
  } else if (byte < 0x80) {
    Push(kb, {byte, PlainScans[byte]});
  } else {
    Push(kb, {byte, 0});  // 8-bit and UTF-8 bytes: a character code with no key
  }
}

// A prefix's bytes as plain keys: the ESC as the Escape key, then the rest.
void FlushPending(Keyboard& kb, std::string_view bytes) {
  for (const char c : bytes) PushPlain(kb, static_cast<uint8_t>(c));
}

enum class Verdict {
  Key,           // a sequence of the table
  Wait,          // may still become a sequence
  Drop,          // a complete sequence the door has no key for
  NotASequence,  // the last byte cannot continue it
};

bool InRange(uint8_t byte, uint8_t low, uint8_t high) {
  return byte >= low && byte <= high;
}
bool IsFinal(uint8_t byte) {
  return InRange(byte, 0x40, 0x7E);
}

// Judges Pending (ESC and at least one more byte) after its latest byte.
Verdict Judge(std::string_view p, uint8_t& scan) {
  bool prefix = false;
  for (const KeySequence& row : Sequences) {
    if (row.Bytes == p) {
      scan = row.Scan;
      return Verdict::Key;
    }
    if (row.Bytes.starts_with(p)) prefix = true;
  }
  if (prefix) return Verdict::Wait;

  const std::size_t n = p.size();
  const auto at = [p](std::size_t i) { return static_cast<uint8_t>(p[i]); };
  const auto completes = [&](std::size_t i) {
    if (i == n) return n < MaxSequence ? Verdict::Wait : Verdict::NotASequence;
    return i == n - 1 && IsFinal(at(i)) ? Verdict::Drop : Verdict::NotASequence;
  };

  if (p[1] == '[') {
    // The Linux console's ESC [ [ and one letter.
    if (n >= 3 && p[2] == '[') return completes(3);
    // CSI: parameter bytes, intermediate bytes, one final byte. Modified keys
    // (ESC [ 1 ; 5 A and the like) and replies end up here and are dropped.
    std::size_t i = 2;
    bool digits = true;
    while (i < n && InRange(at(i), 0x30, 0x3F)) {
      if (!InRange(at(i), '0', '9') && p[i] != ';') digits = false;
      ++i;
    }
    // rxvt's shifted keys end in "$" (ESC [ 2 3 $), which is otherwise an
    // intermediate byte.
    if (i == n - 1 && i > 2 && digits && p[i] == '$') return Verdict::Drop;
    while (i < n && InRange(at(i), 0x20, 0x2F)) ++i;
    return completes(i);
  }
  if (p[1] == 'O') {
    // SS3: an optional modifier (ESC O 2 P) and one final byte.
    std::size_t i = 2;
    while (i < n && (InRange(at(i), '0', '9') || p[i] == ';')) ++i;
    return completes(i);
  }
  return Verdict::NotASequence;
}

// Takes one byte, with or without a prefix waiting.
void Decode(Keyboard& kb, uint8_t byte, int64_t nowNs) {
  if (kb.Pending.empty()) {
    if (byte == Esc) {
      kb.Pending.push_back(static_cast<char>(byte));
      kb.PendingSinceNs = nowNs;
    } else {
      PushPlain(kb, byte);
    }
    return;
  }
  kb.Pending.push_back(static_cast<char>(byte));
  uint8_t scan = 0;
  switch (Judge(kb.Pending, scan)) {
    case Verdict::Key:
      kb.Pending.clear();
      Push(kb, {0, scan});
      return;
    case Verdict::Wait:
      kb.PendingSinceNs = nowNs;
      return;
    case Verdict::Drop:
      kb.Pending.clear();
      return;
    case Verdict::NotASequence: {
      // What came before was typed, not sent as a sequence: ESC then Alt-x's
      // "x", or an ESC followed by Enter. The last byte starts afresh.
      const std::string before = kb.Pending.substr(0, kb.Pending.size() - 1);
      kb.Pending.clear();
      FlushPending(kb, before);
      Decode(kb, byte, nowNs);
      return;
    }
  }
}

}  // namespace

void KeyboardReset(Keyboard& kb) {
  kb = Keyboard{};
}

void KeyboardFeed(Keyboard& kb, std::string_view bytes, int64_t nowNs) {
  KeyboardExpire(kb, nowNs);
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    // Terminals that send CR LF for Enter give one Enter, not two.
    if (byte == 0x0A && kb.LastWasCr) {
      kb.LastWasCr = false;
      continue;
    }
    kb.LastWasCr = byte == 0x0D;
    Decode(kb, byte, nowNs);
  }
}

void KeyboardAdd(Keyboard& kb, Keystroke key) {
  Push(kb, key);
}

void KeyboardExpire(Keyboard& kb, int64_t nowNs) {
  if (kb.Pending.empty() || nowNs < KeyboardDeadline(kb)) return;
  const std::string bytes = std::move(kb.Pending);
  kb.Pending.clear();
  FlushPending(kb, bytes);
}

int64_t KeyboardDeadline(const Keyboard& kb) {
  return kb.Pending.empty() ? -1 : kb.PendingSinceNs + kb.EscTimeoutNs;
}

bool KeyboardPeek(const Keyboard& kb, Keystroke& out) {
  if (kb.Queue.empty()) return false;
  out = kb.Queue.front();
  return true;
}

Keystroke KeyboardTake(Keyboard& kb) {
  if (kb.Queue.empty()) return {};
  const Keystroke key = kb.Queue.front();
  kb.Queue.pop_front();
  return key;
}

bool ConsoleKeyWaiting(const Keyboard& kb) {
  return kb.HasPendingScan || !kb.Queue.empty();
}

uint8_t ConsoleReadKey(Keyboard& kb) {
  if (kb.HasPendingScan) {
    kb.HasPendingScan = false;
    return kb.PendingScan;
  }
  if (kb.Queue.empty()) return 0;
  const Keystroke key = KeyboardTake(kb);
  if (key.Char == 0) {
    kb.PendingScan = key.Scan;
    kb.HasPendingScan = true;
  }
  return key.Char;
}
