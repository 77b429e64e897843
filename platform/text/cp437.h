// Code page 437, the PC's character set, as Unicode: every byte has a glyph,
// the control bytes 00h-1Fh and 7Fh included (smileys, arrows, the house).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode code point of the PC glyph for byte b. Byte 00h, which the PC
// shows as a blank cell, is a space.
char32_t Cp437ToUnicode(uint8_t b);
// The same glyph encoded as UTF-8 (one to three bytes).
std::string_view Cp437ToUtf8(uint8_t b);

// Text in code page 437 that others wrote (a caller's or a board's name) as a
// terminal is to show it, as the console draws it: printable ASCII as it is;
// on a UTF-8 terminal every byte from 80h as its glyph; on any other, those
// bytes as they stand, but 80h-9Fh, which such a terminal may take as C1
// controls. Every control byte (00h-1Fh, 7Fh) becomes a '?', so that nothing
// in the text can drive the terminal.
std::string Cp437ForTerminal(std::string_view text, bool utf8);

// text with every control byte (00h-1Fh, 7Fh) made a '?', every other byte
// exactly as it is: a name from a drop file or another board as a screen or a
// bulletin of the door shows it, which nothing in it can steer.
std::string ControlBytesMarked(std::string_view text);
