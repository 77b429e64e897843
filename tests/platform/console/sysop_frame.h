// Shared by the sysop-terminal tests.
#pragma once

#include <string>

// How a frame drawn in full begins: autowrap off, default colors, the screen erased.
inline const std::string FullFramePrefix = "\x1b[?7l\x1b[0m\x1b[2J";
