// The end of the program as a test meets it: the exit terminator the tests
// put in place throws ProgramExit once the exit chain has run.
#pragma once

#include "platform/host/host_exit.h"

// Runs action until it returns or the program ends: the code the program
// ended with, or -1 when action returned.
template <typename Action>
int EndCode(Action&& action) {
  try {
    action();
  } catch (const ProgramExit& end) {
    return end.Code;
  }
  return -1;
}
