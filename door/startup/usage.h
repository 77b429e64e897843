// What the program says to a sysop who asks it at a shell: the usage and the
// version. Only `--help`, `-h` or `--version` as the one argument asks; every
// other command line is a door's run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::string UsageText();
std::string VersionText();

// True when the arguments (argv[1] onwards) are one of those questions alone.
bool AsksForInformation(const std::vector<std::string>& arguments);

// Writes the answer to standard output: exit code 0, or 1 when it could not
// be written.
int AnswerInformationRequest(std::string_view argument);
