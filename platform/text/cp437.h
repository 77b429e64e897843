// Code page 437, the PC's character set, as Unicode: every byte has a glyph,
// the control bytes 00h-1Fh and 7Fh included (smileys, arrows, the house).
#pragma once

#include <cstdint>
#include <string_view>

// The Unicode code point of the PC glyph for byte b. Byte 00h, which the PC
// shows as a blank cell, is a space.
char32_t Cp437ToUnicode(uint8_t b);
// The same glyph encoded as UTF-8 (one to three bytes).
std::string_view Cp437ToUtf8(uint8_t b);
