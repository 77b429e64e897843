// The sysop's key decoder over bytes with their arrival times. The input is a
// run of records: a byte whose low seven bits are the milliseconds since the
// previous record and whose top bit has the door read every key waiting
// first, a byte n, then n bytes that arrive in one read.
//
// Whatever arrives, the decoder never gives more keystrokes than bytes came
// in, keeps its queue and its unfinished sequence within their bounds, and
// decodes the same keys when the bytes of one read arrive one at a time at
// the same moment.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "platform/console/keyboard.h"

namespace {

constexpr int64_t MillisecondNs = 1'000'000;
// Longer than any sequence a terminal sends for a key: a prefix this long is
// garbage that must not keep the decoder waiting.
constexpr std::size_t PendingBound = 16;

struct Reader {
  Keyboard Kb;
  uint64_t BytesIn = 0;
  uint64_t KeysOut = 0;
  std::vector<uint8_t> Read;  // what the console reads gave, in order
};

void ReadAll(Reader& r) {
  while (ConsoleKeyWaiting(r.Kb)) {
    if (!r.Kb.HasPendingScan) ++r.KeysOut;
    r.Read.push_back(ConsoleReadKey(r.Kb));
  }
}

void CheckBounds(const Reader& r, int64_t nowNs) {
  FuzzCheck(r.Kb.Queue.size() <= KeyboardQueueSize, "key queue within its size");
  FuzzCheck(r.Kb.Pending.size() < PendingBound, "unfinished sequence within its bound");
  FuzzCheck(r.Kb.Pending.empty() || r.Kb.Pending.front() == '\x1b',
            "only an escape sequence waits");
  FuzzCheck(r.KeysOut + r.Kb.Queue.size() <= r.BytesIn, "no more keys than bytes in");
  if (r.Kb.Pending.empty())
    FuzzCheck(KeyboardDeadline(r.Kb) == -1, "no deadline without a prefix");
  else
    FuzzCheck(KeyboardDeadline(r.Kb) > nowNs, "a prefix waits only until its deadline");
}

}  // namespace

int FuzzKeyboard(const uint8_t* data, std::size_t size) {
  Reader whole, byByte;
  int64_t now = 1'000'000'000;
  std::size_t at = 0;
  while (at < size) {
    const uint8_t timing = data[at++];
    const std::size_t n = at < size ? data[at++] : 0;
    const std::string_view bytes = AsText(data + at, std::min(n, size - at));
    at += bytes.size();
    now += (timing & 0x7F) * MillisecondNs;
    if (timing & 0x80) {
      ReadAll(whole);
      ReadAll(byByte);
    }
    KeyboardFeed(whole.Kb, bytes, now);
    whole.BytesIn += bytes.size();
    if (bytes.empty()) KeyboardFeed(byByte.Kb, bytes, now);
    for (const char c : bytes) {
      KeyboardFeed(byByte.Kb, std::string_view(&c, 1), now);
      ++byByte.BytesIn;
      CheckBounds(byByte, now);
    }
    CheckBounds(whole, now);
    FuzzCheck(whole.Read == byByte.Read, "one read or byte by byte: the same keys");
  }
  // Long after the last byte every prefix has been resolved.
  now += DefaultEscTimeoutNs;
  for (Reader* r : {&whole, &byByte}) {
    KeyboardExpire(r->Kb, now);
    FuzzCheck(r->Kb.Pending.empty(), "a prefix resolved at its deadline");
    CheckBounds(*r, now);
    ReadAll(*r);
  }
  FuzzCheck(whole.Read == byByte.Read, "one read or byte by byte: the same keys");
  return 0;
}
