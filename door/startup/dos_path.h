// Paths as a BBS writes them on the command line or in the environment, with
// "\" or "/" and perhaps a drive letter, turned into the paths Linux opens.
#pragma once

#include <string>
#include <string_view>

// True when text ends with ":", "\" or "/", so a file name can follow it directly.
bool EndsWithSeparator(std::string_view text);

// A leading drive letter is dropped ("C:\BBS" is "/BBS", "C:BBS" is "BBS" and
// "C:" the current directory) and every "\" becomes "/".
std::string HostPath(std::string_view dosPath);
