#include "platform/text/printable.h"

#include <algorithm>
#include <cstdint>

#include "platform/text/cp437.h"

namespace {

bool Utf8C1At(std::string_view text, std::size_t i) {
  const auto b = static_cast<uint8_t>(text[i]);
  return i > 0 && static_cast<uint8_t>(text[i - 1]) == 0xC2 && b >= 0x80 && b <= 0x9F;
}

}  // namespace

bool PrintableText(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<uint8_t>(c);
    return b < 0x20 || b == 0x7F;
  });
}

bool HasUtf8C1Control(std::string_view text) {
  for (std::size_t i = 1; i < text.size(); ++i)
    if (Utf8C1At(text, i)) return true;
  return false;
}

std::string CleanText(std::string_view text, std::size_t capacity) {
  std::string clean = ControlBytesMarked(text.substr(0, capacity));
  for (std::size_t i = clean.size(); i-- > 0;)
    if (Utf8C1At(clean, i)) clean[i] = '?';
  return clean;
}
