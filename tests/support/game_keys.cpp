/*
 * Turns a script of keys into events on the fake clock, one second apart, which feed TheKeyboard
 * when their time comes.
 */
#include "tests/support/game_keys.h"

#include "platform/console/keyboard.h"
#include "platform/host/clock.h"
#include "platform/host/idle.h"

int64_t TypeKeys(const std::vector<std::string>& keys, int64_t firstAtNs, bool more) {
  int64_t at = firstAtNs >= 0 ? firstAtNs : ClockNowNs() + OneSecondNs;
  int64_t last = at;
  for (const std::string& key : keys) {
    FakeScheduleAt(at, [key] { KeyboardFeed(TheKeyboard, key, ClockNowNs()); });
    last = at;
    at += OneSecondNs;
  }
  // Three keys from second 5 arrive at 5, 6 and 7, so last is 7 and the input ends at 67.
  if (!more) FakeScheduleAt(last + 60 * OneSecondNs, [] { TheKeyboard.InputEnded = true; });
  return last;
}
