// What the door reads from a watcher on the sysop's seat. The input is a run
// of records: a byte n, then n bytes that arrive in one read from the
// watcher's socket; the door takes them as it takes a watcher's reads, and
// draws a frame for the size the watcher said after each.
//
// Whatever arrives, the door keeps at most one unfinished message, never more
// keystrokes than pairs of bytes came in nor more than the keyboard holds,
// takes nothing more once the rules are broken, takes the same messages when
// the bytes come all in one read, and never draws past the watcher's size.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "platform/console/keyboard.h"
#include "platform/console/sysop_terminal.h"
#include "platform/seat/seat_wire.h"
#include "platform/text/console.h"

namespace {

struct Door {
  Keyboard Kb;
  SeatWatcherInput In;
  bool Sound = true;
  std::vector<Keystroke> Taken;  // every key the door was given, in order
  bool Full = false;             // one read brought more keys than the keyboard holds
};

void Take(Door& d, std::string_view bytes) {
  const bool wasBroken = d.In.Reader.Broken;
  const std::size_t before = d.Kb.Queue.size();
  d.Sound = SeatWatcherFeed(d.In, bytes, d.Kb) && d.Sound;
  if (wasBroken) FuzzCheck(d.Kb.Queue.size() == before, "nothing taken once the rules are broken");
  FuzzCheck(d.Kb.Queue.size() <= KeyboardQueueSize, "the keyboard within its size");
  if (d.Kb.Queue.size() == KeyboardQueueSize) d.Full = true;
  while (!d.Kb.Queue.empty()) d.Taken.push_back(KeyboardTake(d.Kb));
  FuzzCheck(d.In.Reader.Buffer.size() < SeatHeaderSize + SeatMaxKeys * 2,
            "at most one unfinished message waits");
  FuzzCheck(d.In.Columns >= 1 && d.In.Columns <= SeatMaxSide && d.In.Rows >= 1 &&
                d.In.Rows <= SeatMaxSide,
            "the size the watcher said, within its bounds");
}

// Every cursor position in a frame lies on the watcher's terminal.
void CheckFrame(const std::string& frame, const SysopLayout& layout) {
  for (std::size_t at = frame.find("\x1b["); at != std::string::npos;
       at = frame.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < frame.size() && ((frame[end] >= '0' && frame[end] <= '9') || frame[end] == ';'))
      ++end;
    if (end >= frame.size() || frame[end] != 'H') continue;
    const std::string numbers = frame.substr(at + 2, end - at - 2);
    const std::size_t semi = numbers.find(';');
    if (semi == std::string::npos) continue;
    const int row = std::stoi(numbers.substr(0, semi));
    const int col = std::stoi(numbers.substr(semi + 1));
    FuzzCheck(row >= 1 && row <= layout.Rows && col >= 1 && col <= layout.Columns,
              "a frame never draws past the watcher's size");
  }
}

}  // namespace

int FuzzSeatWatcher(const uint8_t* data, std::size_t size) {
  Door chunked, whole;
  Console con;
  ConsoleWrite(con, "Enter move > ");
  SysopFrame last;
  std::size_t bytesIn = 0;
  std::string all;  // the watcher's bytes without the records around them
  std::size_t at = 0;
  while (at < size) {
    const std::size_t n = data[at++];
    const std::string_view bytes = AsText(data + at, std::min(n, size - at));
    at += bytes.size();
    bytesIn += bytes.size();
    all.append(bytes);
    Take(chunked, bytes);
    FuzzCheck(chunked.Taken.size() <= bytesIn / 2, "no more keys than pairs of bytes");
    if (chunked.In.Resized) {
      chunked.In.Resized = false;
      const SysopLayout layout{chunked.In.Columns, chunked.In.Rows, true};
      ConsoleWrite(con, std::string(1, static_cast<char>('a' + at % 26)));
      CheckFrame(RenderFrame(last, con, chunked.In.Utf8, layout), layout);
    }
  }
  // All in one read: the same verdict and the same keys, as far as the
  // keyboard holds them (the newest are dropped when it is full). When one of
  // the reads filled it too, each dropped different keys.
  Take(whole, all);
  FuzzCheck(whole.Sound == chunked.Sound, "one read or many: the same verdict");
  if (!chunked.Full) {
    const std::size_t kept = std::min(chunked.Taken.size(), KeyboardQueueSize);
    FuzzCheck(whole.Taken.size() == kept &&
                  std::equal(whole.Taken.begin(), whole.Taken.end(), chunked.Taken.begin()),
              "one read or many: the same keys");
  }
  return 0;
}
