#include "door/term/status.h"

#include "door/mtask/multitasker.h"
#include "door/startup/door_state.h"

StatusState Status;

// The status line and the sysop keys arrive with the caller's line; until then
// the line is not drawn and the keys do nothing.
void DrawStatusLine() { Status.StatusDrawnTick = Mtask.TickCount; }

void SysopKey(uint8_t) {}

int16_t MinutesLeft() {
  if (Door.TimeLeftTicks > 0) return static_cast<int16_t>(Door.TimeLeftTicks / TicksPerMinute);
  Mtask.TimeExpired = true;
  return -1;
}

void ResetStatusState() { Status = StatusState{}; }
