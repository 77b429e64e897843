// Keys typed at the sysop's keyboard while a local game runs on the fake clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int64_t OneSecondNs = 1'000'000'000;

// Each entry is fed as one burst of terminal bytes, a second after the one
// before (the first a second from now): every prompt flushes the keyboard
// first, so a key must arrive only once the program waits for it. A minute
// after the last key the terminal goes away, so that a test that runs short
// of keys ends as a dropped carrier does instead of waiting for ever; a script
// in several parts passes more = true for all but its last part.
// Returns the clock reading of the last key.
int64_t TypeKeys(const std::vector<std::string>& keys, int64_t firstAtNs = -1, bool more = false);
