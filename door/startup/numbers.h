// Numbers as the command line and the drop files write them.
#pragma once

#include <cstdint>
#include <string_view>

// Optional leading blanks, an optional sign, then decimal digits or "$" and
// hexadecimal digits, with nothing behind. Values beyond 64 bits saturate, so
// a caller can clamp them into any narrower field.
bool ParseNumber(std::string_view text, int64_t& value);

// A decimal number that may have a fraction and an exponent ("90", "5400.0",
// "-3.5", "1E3"); no blanks.
bool ParseDecimal(std::string_view text, double& value);

// The whole part of value, clamped to the range of a signed 16-bit field.
int16_t WholeToInt16(double value);

// value clamped to [low, high].
int64_t ClampNumber(int64_t value, int64_t low, int64_t high);
