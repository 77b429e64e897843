#include "platform/text/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/cp437.h"

namespace {

using namespace std::string_literals;

TEST(CharsetSetting, TakesTheFourValuesCaseBlind) {
  const std::pair<const char*, CharsetSetting> cases[] = {
      {nullptr, CharsetSetting::Auto},    {"", CharsetSetting::Auto},
      {"auto", CharsetSetting::Auto},     {"ask", CharsetSetting::Ask},
      {"cp437", CharsetSetting::Cp437},   {"utf8", CharsetSetting::Utf8},
      {"UTF8", CharsetSetting::Utf8},     {"Ask", CharsetSetting::Ask},
      {"utf-8", CharsetSetting::Invalid}, {"437", CharsetSetting::Invalid},
      {"auto ", CharsetSetting::Invalid}, {"latin1", CharsetSetting::Invalid},
  };
  for (const auto& [value, setting] : cases)
    EXPECT_EQ(ParseCharsetSetting(value), setting) << (value == nullptr ? "(unset)" : value);
}

TEST(Cp437FromUnicode, GivesBackTheUpperHalfAndNothingElse) {
  for (int b = 0x80; b <= 0xFF; ++b)
    EXPECT_EQ(Cp437FromUnicode(Cp437ToUnicode(static_cast<uint8_t>(b))), b) << b;
  // The glyphs of the control bytes would be control keys; ASCII is not
  // decoded here; the euro sign and the replacement character are not on the page.
  for (const char32_t cp :
       {U'\u263A', U'\u2302', U'\u0041', U'\u0000', U'\u20AC', U'\uFFFD', U'\u0080', U'\U0001F600'})
    EXPECT_EQ(Cp437FromUnicode(cp), 0) << static_cast<uint32_t>(cp);
}

std::string DecodeKeys(const std::string& bytes) {
  Utf8KeyDecoder decoder;
  std::string keys = bytes;
  keys.resize(Utf8KeysDecode(decoder, reinterpret_cast<uint8_t*>(keys.data()), keys.size()));
  return keys;
}

TEST(Utf8Keys, ACharacterOnThePageIsItsByteAndAnythingElseIsDropped) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc\r\x1b", "abc\r\x1b"},
      {"\xC3\xA9", "\x82"},                      // é
      {"\xE2\x96\x88\xE2\x95\x91", "\xDB\xBA"},  // full block, double vertical
      {"\xC2\xA0", "\xFF"},                      // no-break space
      {"\xE2\x82\xAC", ""},                      // euro sign: not on the page
      {"\xE2\x98\xBA", ""},                      // the smiley of 01h: no control key
      {"\xF0\x9F\x98\x80x", "x"},                // a four-byte character
      {"\xC3", ""},                              // unfinished
      {"\xC3x", "x"},                            // broken by ASCII, which goes on
      {"\xE2\x96\xC3\xA9", "\x82"},              // broken by a new lead byte
      {"\x80\xBFx", "x"},                        // stray continuation bytes
      {"\xC0\x80\xC1\xBF", ""},                  // overlong forms
      {"\xE0\x82\xA9", ""},                      // overlong é
      {"\xED\xA0\x80", ""},                      // a surrogate
      {"\xF4\x90\x80\x80", ""},                  // past U+10FFFF
      {"\xF8\x88\x80\x80\x80\xFE\xFF", ""},      // bytes that begin nothing
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DecodeKeys(in), out) << testing::PrintToString(in);
}

TEST(Utf8Keys, ACharacterSplitAcrossReadsIsTheSameCharacter) {
  const std::string bytes =
      "a\xE2\x96\x88"
      "b\xC3\xA9";
  Utf8KeyDecoder decoder;
  std::string keys;
  for (const char c : bytes) {
    uint8_t key = 0;
    if (Utf8KeyFeed(decoder, static_cast<uint8_t>(c), key)) keys.push_back(static_cast<char>(key));
  }
  EXPECT_EQ(keys,
            "a\xDB"
            "b\x82");
}

struct Parsed {
  std::string Keys;
  std::vector<std::pair<int, int>> Reports;
};

// Fed whole, with the end of input after it when `ended`.
Parsed Parse(const std::string& bytes, bool ended) {
  ReportParser parser;
  Parsed out;
  const auto take = [&](const ReportStep& step) {
    out.Keys.append(reinterpret_cast<const char*>(step.Keys.data()), step.KeyCount);
    if (step.Report) out.Reports.emplace_back(step.Row, step.Col);
  };
  for (const char c : bytes) take(ReportFeed(parser, static_cast<uint8_t>(c)));
  if (ended) take(ReportEndOfInput(parser));
  EXPECT_LE(parser.HeldLength, ReportHeldBound);
  return out;
}

TEST(CursorReports, AreTakenOutOfTheKeysAndEveryOtherSequenceStaysWhole) {
  struct Case {
    std::string In;
    std::string Keys;
    std::vector<std::pair<int, int>> Reports;
  };
  const Case cases[] = {
      {"\x1b[12;3R", "", {{12, 3}}},
      {"1\x1b[5;1Rq\x1b[A\x1b[5;4R2", "1q\x1b[A2", {{5, 1}, {5, 4}}},
      {"\x1b[15~\x1b[1;5A", "\x1b[15~\x1b[1;5A", {}},  // F5, Ctrl-Up: keys
      {"\x1bx\x1b\r", "\x1bx\x1b\r", {}},              // Alt-x, ESC Enter
      {"\x1b\x1b[1;1R", "\x1b", {{1, 1}}},             // Escape, then a report
      {"\x1b[R\x1b[5R\x1b[1;99999R", "", {}},  // shaped like reports: neither keys nor answers
      {"\x1b[1;2\x1b[3;4R", "", {{3, 4}}},     // half a report, broken by the next
      {"\x1b[1;\rx", "\rx", {}},               // broken by a key: the key stays
      {"\x1b[" + std::string(40, '1') + "R7", "7", {}},  // too long for a report: dropped whole
      {"\x1b[65535;0R", "", {{65535, 0}}},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.In, false);
    EXPECT_EQ(p.Keys, c.Keys) << testing::PrintToString(c.In);
    EXPECT_EQ(p.Reports, c.Reports) << testing::PrintToString(c.In);
  }
}

TEST(CursorReports, AtTheEndOfInputALoneEscapeIsAKeyAndHalfAReportIsNothing) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\x1b", "a\x1b"},
      {"\x1b[", "\x1b["},
      {"\x1b[1", ""},
      {"\x1b[12;4", ""},
      {"\x1b[" + std::string(30, '9'), ""},
  };
  for (const auto& [in, keys] : cases)
    EXPECT_EQ(Parse(in, true).Keys, keys) << testing::PrintToString(in);
  // After an overlong sequence ended by the end of input, digits are keys again.
  ReportParser parser;
  for (const char c : "\x1b[" + std::string(30, '9')) ReportFeed(parser, static_cast<uint8_t>(c));
  ReportEndOfInput(parser);
  EXPECT_EQ(ReportFeed(parser, '5').KeyCount, 1);
}

TEST(CursorReports, TheMoveAcrossTheZeroWidthCharacterTellsTheSet) {
  struct Case {
    uint16_t Row1, Col1, Row2, Col2;
    bool Utf8;
  };
  const Case cases[] = {
      {5, 1, 5, 1, true},    // drawn as nothing
      {5, 1, 5, 2, true},    // drawn as one cell
      {5, 1, 5, 4, false},   // three code page 437 glyphs
      {5, 1, 5, 3, false},   // two columns: no UTF-8 terminal moves so far
      {5, 80, 6, 3, false},  // wrapped
      {5, 4, 5, 1, false},   // backwards: not an answer to this question
  };
  for (const Case& c : cases)
    EXPECT_EQ(AnswersShowUtf8(c.Row1, c.Col1, c.Row2, c.Col2), c.Utf8)
        << c.Row1 << ";" << c.Col1 << " " << c.Row2 << ";" << c.Col2;
}

}  // namespace
