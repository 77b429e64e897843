// Door start-up: the error log's place, the command line and the drop file it
// names, the finished door state and the opened comm port.
#pragma once

#include <string>
#include <vector>

#include "door/startup/fatal_error.h"

// Installs DoorExitHandler in the exit chain and parses the command line
// (argv[1] to argv[argc - 1]). Returns only when everything succeeded.
void DoorStartup(int argc, char** argv);

// The start-up of a door whose caller came some other way than a drop file
// (the rlogin entry): the door state holds the caller, their time and the
// port already. Installs DoorExitHandler, completes the state as the command
// line does, and opens the comm port; a problem ends the program through
// FatalError.
void DoorStartupForCaller();

// Walks the arguments from left to right, reads the drop file, completes the
// door state and opens the comm port; every problem ends the program through
// FatalError.
void ParseCommandLine(const std::vector<std::string>& arguments);
