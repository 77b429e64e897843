/*
 * Finds control bytes in text and masks them, both by one test.
 */
#include "platform/text/printable.h"

#include <algorithm>
#include <cstdint>

bool PrintableText(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 80h would compare below 20h.
    const auto b = static_cast<uint8_t>(c);
    return b < 0x20 || b == 0x7F;
  });
}

std::string CleanText(std::string_view text, std::size_t capacity) {
  std::string clean(text.substr(0, capacity));
  for (char& c : clean)
    if (!PrintableText(std::string_view(&c, 1))) c = '?';
  return clean;
}
