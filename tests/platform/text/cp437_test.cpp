#include "platform/text/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp437ForTerminal, ANameIsTextOnEveryTerminal) {
  const struct {
    std::string Bytes, Utf8, Other;
  } cases[] = {
      {"Jos\x82", "Jos\u00e9", "Jos?"},  // a code page 437 letter in 80h-9Fh
      {"Se\xa4or", "Se\u00f1or", "Se\xa4or"},
      {"Evil\x1b[2J\x1b[31mRed", "Evil?[2J?[31mRed", "Evil?[2J?[31mRed"},
      {"Bell\x07 Del\x7f", "Bell? Del?", "Bell? Del?"},
      // UTF-8's CSI and OSC: two code page 437 glyphs, never a control.
      {"a\xc2\x9b"
       "2J",
       "a\u252c\u00a22J", "a\xc2?2J"},
      {"b\xc2\x9d"
       "0;x",
       "b\u252c\u00a50;x", "b\xc2?0;x"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437ForTerminal(c.Bytes, true), c.Utf8) << c.Bytes;
    EXPECT_EQ(Cp437ForTerminal(c.Bytes, false), c.Other) << c.Bytes;
  }
  // No byte of any text drives either kind of terminal.
  std::string every;
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
  for (const bool utf8 : {true, false}) {
    const std::string shown = Cp437ForTerminal(every, utf8);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const auto b = static_cast<uint8_t>(shown[i]);
      EXPECT_TRUE(b >= 0x20 && b != 0x7F) << utf8 << " " << i;
      if (!utf8) {
        EXPECT_FALSE(b >= 0x80 && b <= 0x9F) << i;
      } else if (b == 0xC2 && i + 1 < shown.size()) {
        EXPECT_GE(static_cast<uint8_t>(shown[i + 1]), 0xA0) << "a C1 control at " << i;
      }
    }
  }
}

}  // namespace
