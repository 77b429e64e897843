// Letters and digits as a DOS program tests them: only a-z and A-Z change
// case and only 0-9 (and A-F, a-f for hexadecimal) are digits, whatever the
// locale says; the code page 437 letters above 7Fh stay as they are.
#pragma once

#include <cstdint>
#include <string_view>

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// A key code as the door reads it.
constexpr uint8_t AsciiUpper(uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 'a' + 'A') : key;
}
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
// The value of a hexadecimal digit, either case; -1 for any other byte.
constexpr int AsciiHexValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  const char u = AsciiUpper(c);
  return u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
}
constexpr bool IsAsciiHexDigit(char c) {
  return AsciiHexValue(c) >= 0;
}
// Two names that differ at most in the case of their letters a-z, as DOS
// compares file names.
constexpr bool AsciiSameBlind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}
