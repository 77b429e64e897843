#include "tests/support/door_env.h"

#include "door/comm/comm.h"
#include "door/league/league_door.h"
#include "door/mtask/multitasker.h"
#include "door/startup/fatal_error.h"
#include "door/state/door_state.h"
#include "door/term/files.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "door/term/status.h"
#include "game/game_state.h"
#include "platform/console/keyboard.h"
#include "platform/console/sysop_terminal.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/host/random.h"
#include "platform/host/trace.h"
#include "platform/line/channel.h"
#include "platform/line/fossil.h"
#include "platform/seat/seat.h"
#include "platform/text/console.h"
#include "tests/support/local_stream.h"

// Every record and file-scope state has its one reset, and this is the one
// place that calls them all: a state added without its reset here lets one
// test's leftovers reach the next, which the shuffled single-process run shows.
// Top layer first, so that a layer lets go of what it holds below before the
// layer below forgets it.
void ResetDoorEnvironment() {
  ResetGameState();
  ResetLeagueDoor();
  ResetFatalErrorState();
  ResetStatusState();
  ResetFileState();
  ResetInputState();
  ResetTerminalState();
  ResetCommState();
  ResetMultitasker();
  ResetDoorState();
  ChannelReset();
  SeatReset();
  SysopTerminalReset();
  KeyboardReset(TheKeyboard);
  ConsoleReset(TheConsole);
  RandomReset();
  TraceReset();
  IdleReset();
  ExitChainReset();
  ClockReset();
  ResetLocalStream();

  // What the tests run under rather than load time.
  UseFakeClock(1'000'000'000);
  TheComm.Timeout = DoorTimeout;  // as TerminalInit does
  // Nothing answers as a FOSSIL unless a test puts a driver in place: the
  // host's would take over the test program's own standard input and output.
  TheFossil = nullptr;
  SetExitTerminator(ThrowProgramExit);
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
