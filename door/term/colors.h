// The sixteen colours of the PC text screen by name, for DoorColor, DoorAttr
// and DoorBackground. An attribute byte is a foreground colour, plus sixteen
// times a background colour, plus Blink for a blinking foreground.
#pragma once

#include <cstdint>

inline constexpr uint8_t Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5, Brown = 6,
                         LightGray = 7, DarkGray = 8, LightBlue = 9, LightGreen = 10,
                         LightCyan = 11, LightRed = 12, LightMagenta = 13, Yellow = 14, White = 15;
inline constexpr uint8_t Blink = 0x80;
