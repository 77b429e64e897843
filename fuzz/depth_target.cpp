// The depth the caller types when drilling deeper. The input is the caller's
// keys, read by the door's line editor up to Enter (one is added at the end);
// the line becomes a depth. The input as it stands is also read as a depth,
// for the bytes the line editor never lets through.
//
// The line holds at most 255 printable characters, and the depth is the
// signed 32-bit number the text writes (blanks around it and one sign
// allowed) or 0 when it writes none.
#include <limits>
#include <string>

#include "door/state/door_state.h"
#include "door/term/input.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "game/drilling.h"
#include "platform/host/host_exit.h"
#include "platform/line/fossil.h"

namespace {

// The number the text writes, worked out apart from the door's own reading.
int32_t WrittenNumber(std::string_view text) {
  std::size_t first = 0, last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  text = text.substr(first, last - first);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return 0;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return 0;
  return static_cast<int32_t>(value);
}

}  // namespace

int FuzzDepthEntry(const uint8_t* data, std::size_t size) {
  const std::string_view keys = AsText(data, size);
  FuzzCheck(DepthFromText(keys) == WrittenNumber(keys), "a depth is the number the text writes");

  FreshDoor();
  ScriptedCaller caller;
  for (const char key : keys) caller.Script.push_back({0, static_cast<uint8_t>(key)});
  caller.Script.push_back({0, '\r'});
  PutCallerOnLine(caller);
  std::string line;
  try {
    DoorReadLine(line);
  } catch (const ProgramExit&) {
    FuzzFail("the line editor ended the program");
  }
  TheFossil = nullptr;
  FuzzCheck(line.size() <= ShortStringCapacity, "a typed line within 255 characters");
  for (const char c : line)
    FuzzCheck(c >= 0x20 && c <= 0x7E, "a typed line of printable characters");
  FuzzCheck(DepthFromText(line) == WrittenNumber(line), "a typed depth is the number it writes");
  return 0;
}
