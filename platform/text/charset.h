// The caller's character set, in pieces without I/O: the sysop's setting
// (BKICHARSET), the way back from Unicode to code page 437, the decoder of a
// UTF-8 caller's keys, and the parser that keeps a terminal's cursor reports
// out of the keys. Code page 437 is the door's own set everywhere; only what
// crosses the line of a caller whose terminal takes UTF-8 is translated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

enum class CharsetSetting : uint8_t {
  Invalid = 0,
  Auto,   // ask on a TCP connection the door reads and writes itself, nowhere else
  Ask,    // ask on every line
  Cp437,  // never ask: code page 437
  Utf8,   // never ask: UTF-8
};

// A value of BKICHARSET, case-blind; nullptr or empty means unset (Auto).
CharsetSetting ParseCharsetSetting(const char* value);
// The values, as a message lists them.
inline constexpr std::string_view CharsetSettingForms = "auto, ask, cp437 or utf8";

// The code page 437 byte (80h-FFh) whose glyph is code point cp; 0 when none
// is. The glyphs of the control bytes and of 7Fh are not given back: they
// would become control keys.
uint8_t Cp437FromUnicode(char32_t cp);

// A UTF-8 caller's keys: a character that code page 437 has becomes its byte,
// ASCII stays as it is, anything else is dropped: a character the page lacks,
// an overlong form, a surrogate, a code point past U+10FFFF, a stray or
// missing continuation byte. A byte that breaks a sequence starts afresh.
struct Utf8KeyDecoder {
  char32_t CodePoint = 0;
  char32_t Least = 0;  // the smallest code point the sequence may encode
  uint8_t Left = 0;    // continuation bytes still to come
};
// One byte from the caller: true, with key set, when a key comes out.
bool Utf8KeyFeed(Utf8KeyDecoder& decoder, uint8_t b, uint8_t& key);
// Decodes count bytes in place; the number of keys left at the front.
std::size_t Utf8KeysDecode(Utf8KeyDecoder& decoder, uint8_t* bytes, std::size_t count);

// The terminal's answers to "where is the cursor" (ESC [ row ; col R) among
// the caller's keys. A control sequence is held until it is complete: a
// report is taken out, any other sequence (a cursor key, a function key) goes
// on as the keys it is, whole. A sequence broken by a byte that cannot
// continue it is dropped; one longer than a report can be is dropped to its
// end. A lone ESC or ESC x goes on as keys.
inline constexpr std::size_t ReportParameterBound = 16;
inline constexpr std::size_t ReportHeldBound = 2 + ReportParameterBound;  // ESC [ parameters

struct ReportParser {
  std::array<uint8_t, ReportHeldBound> Held{};
  uint8_t HeldLength = 0;
  bool Discarding = false;  // in a sequence too long to be a report, dropped to its end
};

struct ReportStep {
  std::array<uint8_t, ReportHeldBound + 1> Keys{};  // for the door, in order
  uint8_t KeyCount = 0;
  bool Report = false;
  uint16_t Row = 0, Col = 0;
};

ReportStep ReportFeed(ReportParser& parser, uint8_t b);
// Nothing more has come for now (a read that took all there was, once the
// question is over): a key is never kept waiting for the next read. A lone
// ESC, or ESC [, goes on as keys; a sequence broken off after its parameters
// began is no whole key and no whole answer, and is dropped.
ReportStep ReportEndOfInput(ReportParser& parser);
// What is held is dropped (half an answer when the question closes).
void ReportDrop(ReportParser& parser);

// The question: a carriage return, the cursor's position, U+FEFF (a
// character of no width) in UTF-8, the position again. A terminal that shows
// code page 437 draws the three bytes as three glyphs; a UTF-8 terminal moves
// one column at most.
inline constexpr std::string_view CharsetQuestion = "\r\x1b[6n\xEF\xBB\xBF\x1b[6n";
// How long the door waits for both answers.
inline constexpr int CharsetAnswerMs = 1000;
// Whether two answers show a UTF-8 terminal: the same row, and the cursor
// moved no more than one column.
bool AnswersShowUtf8(uint16_t row1, uint16_t col1, uint16_t row2, uint16_t col2);
// Spaces that overwrite what a terminal that did not answer may have shown of
// the question: its bytes, an escape character shown as two.
inline constexpr std::size_t QuestionShownBound = 24;
