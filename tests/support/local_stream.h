// Records what the output layer writes to the local stream in the local modes
// other than direct video (the process's standard output in the program).
#pragma once

#include <string>

// Puts the recorder in place of standard output and empties it.
void CaptureLocalStream();
// What was written since the last take, which is then emptied.
std::string TakeLocalStream();
// Empties the recorder (the test environment's reset).
void ResetLocalStream();
