// The program's verbs: its uses other than a door's run, one row each. main
// looks its first argument up here, and --help writes the verbs' synopses and
// words from the same rows, so a new verb is one row (and its entry point).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/startup/usage.h"

using VerbMain = int (*)(const std::vector<std::string>& arguments);

struct Verb {
  std::string_view Name;    // the program's first argument
  bool Alone = false;       // a verb only as the one argument; with others, a door's run
  VerbMain Main = nullptr;  // given the arguments after the verb; gives the exit code
  VerbUsage Usage;          // what --help says of it (no synopsis: nothing)
};

// In the order --help lists them.
std::span<const Verb> Verbs();

// The verb a command line (argv[1] onwards) asks for; null for a door's run.
const Verb* FindVerb(const std::vector<std::string>& arguments);

// The usage the verbs' rows make.
std::string HelpText();
