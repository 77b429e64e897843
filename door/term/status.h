// The sysop's status line on row 25 of the console, the sysop's function keys
// and the caller's time account.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The pages of the status line, in the order F2 steps through them from the
// time page: key help, comm driver, remote display mode, nothing, time again.
inline constexpr uint8_t StatusKeyHelp = 0, StatusTime = 1, StatusCommDriver = 2,
                         StatusRemoteMode = 3, StatusBlank = 4;

struct StatusState {
  uint8_t StatusPage = StatusTime;
  std::string StatusText;  // the row-25 text last built, 79 characters
  int32_t StatusDrawnTick = 0;
};

extern StatusState TheStatus;

void DrawStatusLine();

// The sysop's keys, one row each: the key's scan code, its name, its words on
// the key-help page, when it works, and what it does. DoorReadKey takes these
// scans away from the caller's input; README describes the same keys.
struct SysopKeyRow {
  uint8_t Scan;
  std::string_view Name;  // "F7"
  std::string_view Help;  // "less time": "[F7] less time" on the key-help page
  bool (*Works)();        // false: the key does nothing
  void (*Act)();
};
extern const std::span<const SysopKeyRow> SysopKeys;
// The row of a scan code, or nullptr when it is no sysop key.
const SysopKeyRow* FindSysopKey(uint8_t scan);
void SysopKey(uint8_t scan);
int16_t MinutesLeft();

void ResetStatusState();
