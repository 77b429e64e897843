/*
 * Scans text from left to right and accepts it when the whole of it fits the expected shape. A
 * failed parse returns false and leaves value untouched, so a caller's default survives. Oversized
 * numbers are pulled to the end of the range rather than refused, and the clamps then fit results
 * into narrower fields.
 */
#include "door/startup/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/text/ascii.h"

bool ParseNumber(std::string_view text, int64_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // The sign comes before the "$", so "-$1F" gives -31.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  // Nothing but blanks, a sign or a "$" is no number.
  if (i == text.size()) return false;
  // Both signs share this limit, so the negation below cannot overflow; the lowest result is one
  // above the int64_t minimum.
  constexpr uint64_t Saturation = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit =
        base == 16 ? AsciiHexValue(text[i]) : (IsAsciiDigit(text[i]) ? text[i] - '0' : -1);
    if (digit < 0) return false;
    // Tested before multiplying, so the product cannot wrap. Once saturated, magnitude fails this
    // test for each further digit and stays there, while bad characters are still refused.
    if (magnitude <= (Saturation - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base))
      magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    else
      magnitude = Saturation;
  }
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool ParseDecimal(std::string_view text, double& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t start = i;
  // The shape is checked here; from_chars alone would also take "inf" and "nan".
  std::size_t digits = 0;
  while (i < text.size() && IsAsciiDigit(text[i])) ++i, ++digits;
  // ".5" and a second sign stop here, while "5." passes.
  if (digits == 0) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsAsciiDigit(text[i])) ++i;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < text.size() && IsAsciiDigit(text[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != text.size()) return false;
  double parsed = 0;
  // from_chars takes no leading "+", so it starts behind the sign.
  const auto result = std::from_chars(text.data() + start, text.data() + text.size(), parsed);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: what matters is that it clamps.
    const bool tiny = text.find_first_of("eE") != std::string_view::npos &&
                      text[text.find_first_of("eE") + 1] == '-';
    parsed = tiny ? 0.0 : std::numeric_limits<double>::max();
  } else if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) {
    return false;
  }
  value = negative ? -parsed : parsed;
  return true;
}

int16_t WholeToInt16(double value) {
  const double whole = std::trunc(value);
  // Converting an out-of-range double to an integer is undefined, so both ends are settled before
  // the cast: 40000.0 gives 32767, -3.5 gives -3.
  if (whole <= std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  if (whole >= std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  return static_cast<int16_t>(whole);
}

int64_t ClampNumber(int64_t value, int64_t low, int64_t high) {
  return value < low ? low : (value > high ? high : value);
}
