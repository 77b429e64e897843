// A door's run: the start-up order from the trace to the game. The start-up
// step finds the caller and opens their line: from the command line and its
// drop file (DoorStartup), or from an rlogin connection (RloginStartup).
#pragma once

#include <string>
#include <vector>

[[noreturn]] void RunDoor(int argc, char** argv, void (*startup)(int argc, char** argv));

// derrikon --rlogin: the door server's entry, one connection on standard
// input and output.
int RloginMain(const std::vector<std::string>& arguments);
