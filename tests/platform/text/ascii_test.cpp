/*
 * Checks the ASCII case, digit and name comparison helpers against tables that lean on the edges
 * of the letter and digit ranges.
 */
#include "platform/text/ascii.h"

#include <gtest/gtest.h>

namespace {

TEST(Ascii, OnlyLettersAToZChangeCase) {
  struct Case {
    uint8_t Byte, Upper, Lower;
  };
  // The signs @ and [ enclose A to Z, ` and { enclose a to z, so a range one too wide at either
  // end fails here.
  const Case cases[] = {
      {'a', 'A', 'a'},    {'z', 'Z', 'z'},    {'A', 'A', 'a'}, {'Z', 'Z', 'z'}, {'m', 'M', 'm'},
      {'@', '@', '@'},    {'[', '[', '['},    {'`', '`', '`'}, {'{', '{', '{'}, {'5', '5', '5'},
      {0x84, 0x84, 0x84}, {0x8E, 0x8E, 0x8E},  // a and A umlaut
      {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    const char ch = static_cast<char>(c.Byte);
    EXPECT_EQ(AsciiUpper(c.Byte), c.Upper) << int(c.Byte);
    // Where char is signed, 0x84 becomes -124, so the expected byte is cast too: against a plain
    // 132 the comparison would fail.
    EXPECT_EQ(AsciiUpper(ch), static_cast<char>(c.Upper)) << int(c.Byte);
    EXPECT_EQ(AsciiLower(ch), static_cast<char>(c.Lower)) << int(c.Byte);
  }
}

TEST(Ascii, DigitsAndHexadecimalDigits) {
  struct Case {
    char Ch;
    bool Digit;
    int Hex;
  };
  // B0h is '0' with the top bit set: a lookup that masked to seven bits would give 0, not -1.
  const Case cases[] = {
      {'0', true, 0},   {'9', true, 9},
      {'a', false, 10}, {'f', false, 15},
      {'A', false, 10}, {'F', false, 15},
      {'g', false, -1}, {'G', false, -1},
      {'/', false, -1}, {':', false, -1},
      {'@', false, -1}, {'`', false, -1},
      {' ', false, -1}, {static_cast<char>(0xB0), false, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAsciiDigit(c.Ch), c.Digit) << c.Ch;
    EXPECT_EQ(AsciiHexValue(c.Ch), c.Hex) << c.Ch;
    // The digit '0' has value 0, so the bound must include zero.
    EXPECT_EQ(IsAsciiHexDigit(c.Ch), c.Hex >= 0) << c.Ch;
  }
}

TEST(Ascii, NamesCompareBlindToTheCaseOfAsciiLettersOnly) {
  struct Case {
    std::string_view A, B;
    bool Same;
  };
  const Case cases[] = {
      {"DOOR.SYS", "door.sys", true},
      {"Chain.Txt", "CHAIN.TXT", true},
      {"", "", true},
      {"DOOR.SYS", "DOOR.SY", false},
      {"DOOR1.SYS", "DOOR2.SYS", false},
      {"\x84.TXT", "\x8E.TXT", false},  // no case above 7Fh
      {"[", "{", false},                // 20h apart, but no letters
  };
  for (const Case& c : cases) EXPECT_EQ(AsciiSameBlind(c.A, c.B), c.Same) << c.A << " " << c.B;
}

}  // namespace
