// The caller's screen for a file the door needs and cannot find.
#pragma once

#include <string_view>

// Tells the caller which file is missing and waits for a key.
void ReportMissingFile(std::string_view name);
