#include "platform/text/charset.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/text/ascii.h"
#include "platform/text/cp437.h"

CharsetSetting ParseCharsetSetting(const char* value) {
  if (value == nullptr || *value == '\0') return CharsetSetting::Auto;
  static constexpr std::pair<std::string_view, CharsetSetting> Forms[] = {
      {"auto", CharsetSetting::Auto},
      {"ask", CharsetSetting::Ask},
      {"cp437", CharsetSetting::Cp437},
      {"utf8", CharsetSetting::Utf8},
  };
  const std::string_view text = value;
  for (const auto& [form, setting] : Forms) {
    if (text.size() != form.size()) continue;
    if (std::equal(text.begin(), text.end(), form.begin(),
                   [](char a, char b) { return AsciiLower(a) == b; }))
      return setting;
  }
  return CharsetSetting::Invalid;
}

namespace {

struct GlyphByte {
  char32_t CodePoint;
  uint8_t Byte;
};

// The upper half of the page, by code point: the glyphs a key may be.
const std::array<GlyphByte, 128>& UpperHalfByCodePoint() {
  static const std::array<GlyphByte, 128> table = [] {
    std::array<GlyphByte, 128> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
      const auto b = static_cast<uint8_t>(0x80 + i);
      t[i] = {Cp437ToUnicode(b), b};
    }
    std::sort(t.begin(), t.end(),
              [](const GlyphByte& a, const GlyphByte& b) { return a.CodePoint < b.CodePoint; });
    return t;
  }();
  return table;
}

}  // namespace

uint8_t Cp437FromUnicode(char32_t cp) {
  const auto& table = UpperHalfByCodePoint();
  const auto it = std::lower_bound(table.begin(), table.end(), cp,
                                   [](const GlyphByte& g, char32_t c) { return g.CodePoint < c; });
  return it != table.end() && it->CodePoint == cp ? it->Byte : 0;
}

bool Utf8KeyFeed(Utf8KeyDecoder& d, uint8_t b, uint8_t& key) {
  if (b < 0x80) {
    d.Left = 0;  // an unfinished character is dropped; the ASCII key goes on
    key = b;
    return true;
  }
  if (b < 0xC0) {
    if (d.Left == 0) return false;  // a continuation byte with nothing to continue
    d.CodePoint = (d.CodePoint << 6) | (b & 0x3F);
    if (--d.Left > 0) return false;
    const char32_t cp = d.CodePoint;
    if (cp < d.Least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    key = Cp437FromUnicode(cp);
    return key != 0;
  }
  // A lead byte: whatever was unfinished is dropped.
  if (b >= 0xC2 && b <= 0xDF) {
    d = {static_cast<char32_t>(b & 0x1F), 0x80, 1};
  } else if (b >= 0xE0 && b <= 0xEF) {
    d = {static_cast<char32_t>(b & 0x0F), 0x800, 2};
  } else if (b >= 0xF0 && b <= 0xF4) {
    d = {static_cast<char32_t>(b & 0x07), 0x10000, 3};
  } else {
    d.Left = 0;  // C0, C1 and F5-FF begin nothing
  }
  return false;
}

std::size_t Utf8KeysDecode(Utf8KeyDecoder& decoder, uint8_t* bytes, std::size_t count) {
  std::size_t keys = 0;
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t key = 0;
    if (Utf8KeyFeed(decoder, bytes[i], key)) bytes[keys++] = key;
  }
  return keys;
}

namespace {

constexpr uint8_t Esc = 0x1B;

bool IsParameter(uint8_t b) {
  return b >= 0x30 && b <= 0x3F;
}
bool IsFinal(uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}

void Emit(ReportStep& step, uint8_t b) {
  step.Keys[step.KeyCount++] = b;
}

// A byte outside any sequence: a key, or the ESC that may begin one.
void Afresh(ReportParser& p, ReportStep& step, uint8_t b) {
  if (b == Esc) {
    p.Held[0] = b;
    p.HeldLength = 1;
  } else {
    Emit(step, b);
  }
}

// "row;col", each one to five digits up to 65535.
bool ParseReport(std::string_view params, uint16_t& row, uint16_t& col) {
  const std::size_t semi = params.find(';');
  if (semi == std::string_view::npos) return false;
  const auto number = [](std::string_view digits, uint16_t& out) {
    if (digits.empty() || digits.size() > 5) return false;
    uint32_t v = 0;
    for (const char c : digits) {
      if (!IsAsciiDigit(c)) return false;
      v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v > 0xFFFF) return false;
    out = static_cast<uint16_t>(v);
    return true;
  };
  return number(params.substr(0, semi), row) && number(params.substr(semi + 1), col);
}

}  // namespace

ReportStep ReportFeed(ReportParser& p, uint8_t b) {
  ReportStep step;
  if (p.Discarding) {
    if (IsParameter(b)) return step;
    p.Discarding = false;
    if (IsFinal(b)) return step;  // the end of the overlong sequence, dropped with it
    Afresh(p, step, b);
    return step;
  }
  if (p.HeldLength == 0) {
    Afresh(p, step, b);
    return step;
  }
  if (p.HeldLength == 1) {
    if (b == '[') {
      p.Held[p.HeldLength++] = b;
      return step;
    }
    // A lone ESC, or ESC and a key (Alt-x): keys.
    p.HeldLength = 0;
    Emit(step, Esc);
    Afresh(p, step, b);
    return step;
  }
  if (IsParameter(b)) {
    if (p.HeldLength < ReportHeldBound) {
      p.Held[p.HeldLength++] = b;
    } else {
      p.HeldLength = 0;
      p.Discarding = true;
    }
    return step;
  }
  if (IsFinal(b)) {
    const std::string_view params(reinterpret_cast<const char*>(p.Held.data()) + 2,
                                  p.HeldLength - 2u);
    if (b == 'R') {
      // A report, or something shaped like one that is no key either: out.
      step.Report = ParseReport(params, step.Row, step.Col);
    } else {
      for (uint8_t i = 0; i < p.HeldLength; ++i) Emit(step, p.Held[i]);
      Emit(step, b);
    }
    p.HeldLength = 0;
    return step;
  }
  // Broken off: neither a key nor an answer.
  p.HeldLength = 0;
  Afresh(p, step, b);
  return step;
}

ReportStep ReportEndOfInput(ReportParser& p) {
  ReportStep step;
  if (p.HeldLength <= 2)
    for (uint8_t i = 0; i < p.HeldLength; ++i) Emit(step, p.Held[i]);
  p.HeldLength = 0;
  p.Discarding = false;
  return step;
}

void ReportDrop(ReportParser& p) {
  p.HeldLength = 0;
  p.Discarding = false;
}

bool AnswersShowUtf8(uint16_t row1, uint16_t col1, uint16_t row2, uint16_t col2) {
  return row1 == row2 && col2 >= col1 && col2 - col1 <= 1;
}
