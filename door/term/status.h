// The sysop's status line on row 25 of the console, the sysop's function keys
// and the caller's time account.
#pragma once

#include <cstdint>
#include <string>

struct StatusState {
  uint8_t StatusPage = 1;  // 0 key help, 1 time, 2 comm driver, 3 remote display mode, 4 nothing
  std::string StatusText;  // the row-25 text last built, 79 characters
  int32_t StatusDrawnTick = 0;
};

extern StatusState TheStatus;

void DrawStatusLine();
void SysopKey(uint8_t scan);
int16_t MinutesLeft();

void ResetStatusState();
