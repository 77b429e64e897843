// Snapshots of the virtual console for screen tests: the characters of every
// row (code page 437 shown as UTF-8, so a fixture reads like the screen) and
// the attribute of every cell in hexadecimal.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/console.h"

// 25 lines of characters, then 25 lines of 80 two-digit attributes.
std::string ScreenSnapshot(const Console& con);

// The characters of columns first..last of a screen row, as code-page-437 bytes.
std::string ScreenText(const Console& con, int row, int first = 1, int last = ConsoleColumns);

// Compares the console with the fixture dir/name.txt and reports the rows
// that differ. With DERRIKON_RECORD=1 in the environment the fixture is
// written instead (and the comparison passes), to be checked by eye.
// Returns an empty text on a match, else the differences.
std::string CompareWithSnapshot(const Console& con, std::string_view dir, std::string_view name);
