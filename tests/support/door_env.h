// The test programs' starting point: every shared record and file-scope state
// of the door and the game back to load time, with the fake clock running, no
// FOSSIL driver in place and program ends turned into ProgramExit exceptions.
// The test programs' entry calls it before every test; a test calls it again
// to start each case of a table afresh.
#pragma once

#include <cstdint>

#include "platform/host/clock.h"

void ResetDoorEnvironment();

// Starts the timer tick source and the detection as the program does at start-up.
void StartTimer();

// Clock reading at which `ticks` ticks have fallen due since StartTimer.
int64_t AtTick(int64_t ticks);

// A local date, the other fields left at their defaults.
LocalDateTime DateOf(uint16_t year, uint16_t month, uint16_t day);
