#include "tests/support/door_env.h"

#include "door/comm/comm.h"
#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "door/term/status.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/host_exit.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/trace.h"

void ResetDoorEnvironment() {
  ExitChainReset();
  IdleReset();
  UseFakeClock(1'000'000'000);
  ResetDoorState();
  ResetTerminalState();
  ResetCommState();
  TheComm.Timeout = DoorTimeout;  // as TerminalInit does
  ResetStatusState();
  ResetMultitasker();
  ConsoleReset(TheConsole);
  KeyboardReset(TheKeyboard);
  TheFossil = nullptr;
  SetExitTerminator(ThrowProgramExit);
  TraceReset();
}

void StartTimer() {
  MultitaskerInit();
}

int64_t AtTick(int64_t ticks) {
  return TheMultitasker.TimerStartNs + NsForTicks(ticks);
}

LocalDateTime DateOf(uint16_t year, uint16_t month, uint16_t day) {
  LocalDateTime d;
  d.Year = year;
  d.Month = month;
  d.Day = day;
  return d;
}
