// The caller's character set, both ways in.
//
// cursor_reports: the caller's bytes through the parser that keeps the
// terminal's cursor reports out of the keys. The first byte sets the length of
// the reads (1 to 16) for a second pass. Fed whole, as while the door awaits
// the answers, the keys and the reports are what a plain reading of the
// control-sequence grammar gives (worked out here apart from the parser); fed
// in reads with the end of input after each, as after the question, each
// read's keys are what the grammar leaves of that read, half a sequence at its
// end dropped, and the caller's bytes in order. The parser holds no more than
// its bound, and nothing past a read.
//
// utf8_keys: a UTF-8 caller's bytes through the key decoder. The keys are
// those of a reading by the well-formed byte sequences of the Unicode
// standard (worked out apart from the decoder): ASCII as it is, a character
// code page 437 has as its byte, everything else nothing; fed a byte at a
// time or all at once, the same keys.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "platform/text/charset.h"

namespace {

constexpr char Esc = '\x1b';

bool Parameter(char c) {
  return c >= 0x30 && c <= 0x3F;
}
bool Final(char c) {
  return c >= 0x40 && c <= 0x7E;
}

struct Reading {
  std::string Keys;
  std::vector<std::pair<int, int>> Reports;
};

// "row;col", each one to five digits, at most 65535.
bool PlainReport(std::string_view params, int& row, int& col) {
  const std::size_t semi = params.find(';');
  if (semi == std::string_view::npos) return false;
  const auto number = [](std::string_view digits, int& out) {
    if (digits.empty() || digits.size() > 5) return false;
    out = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return out <= 65535;
  };
  return number(params.substr(0, semi), row) && number(params.substr(semi + 1), col);
}

// The stream read as control sequences: a key is any byte outside one; ESC
// and a byte other than "[" are keys; ESC [ parameters final is a key
// sequence, or a report when the final is R; a sequence broken off is
// nothing, and so is one with more than 16 parameter bytes, to its final.
// What is unfinished at the end is held (nothing), or with `ended` released
// when it is ESC or ESC [ alone.
Reading PlainReading(std::string_view in, bool ended) {
  Reading r;
  std::size_t i = 0;
  while (i < in.size()) {
    if (in[i] != Esc) {
      r.Keys.push_back(in[i++]);
      continue;
    }
    if (i + 1 == in.size()) {
      if (ended) r.Keys.push_back(Esc);
      break;
    }
    if (in[i + 1] != '[') {
      r.Keys.push_back(Esc);
      ++i;
      continue;
    }
    std::size_t j = i + 2;
    while (j < in.size() && Parameter(in[j])) ++j;
    const std::size_t params = j - (i + 2);
    if (params > ReportParameterBound) {
      i = j < in.size() && Final(in[j]) ? j + 1 : j;
      continue;
    }
    if (j == in.size()) {
      if (ended && params == 0) r.Keys += "\x1b[";
      break;
    }
    if (!Final(in[j])) {
      i = j;  // broken off: the byte that broke it starts afresh
      continue;
    }
    if (in[j] == 'R') {
      int row = 0, col = 0;
      if (PlainReport(in.substr(i + 2, params), row, col)) r.Reports.emplace_back(row, col);
    } else {
      r.Keys.append(in.substr(i, j + 1 - i));
    }
    i = j + 1;
  }
  return r;
}

void CheckParser(const ReportParser& p) {
  FuzzCheck(p.HeldLength <= ReportHeldBound, "the parser holds no more than its bound");
  FuzzCheck(!p.Discarding || p.HeldLength == 0, "nothing held while an overlong sequence goes");
}

void Take(const ReportStep& step, Reading& into) {
  into.Keys.append(reinterpret_cast<const char*>(step.Keys.data()), step.KeyCount);
  if (step.Report) into.Reports.emplace_back(step.Row, step.Col);
}

bool IsSubsequence(std::string_view part, std::string_view whole) {
  std::size_t at = 0;
  for (const char c : whole)
    if (at < part.size() && part[at] == c) ++at;
  return at == part.size();
}

// The well-formed sequences of UTF-8, byte by byte (the standard's table of them).
bool InRange(uint8_t b, uint8_t low, uint8_t high) {
  return b >= low && b <= high;
}

std::string PlainKeys(std::string_view in) {
  std::string keys;
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b0 = static_cast<uint8_t>(in[i]);
    if (b0 < 0x80) {
      keys.push_back(in[i++]);
      continue;
    }
    std::size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // the second byte's range
    if (InRange(b0, 0xC2, 0xDF)) {
      length = 2;
    } else if (b0 == 0xE0) {
      length = 3, low = 0xA0;
    } else if (InRange(b0, 0xE1, 0xEC) || InRange(b0, 0xEE, 0xEF)) {
      length = 3;
    } else if (b0 == 0xED) {
      length = 3, high = 0x9F;
    } else if (b0 == 0xF0) {
      length = 4, low = 0x90;
    } else if (InRange(b0, 0xF1, 0xF3)) {
      length = 4;
    } else if (b0 == 0xF4) {
      length = 4, high = 0x8F;
    }
    if (length == 0) {
      ++i;  // begins nothing
      continue;
    }
    // The longest start of a well-formed sequence is dropped whole.
    std::size_t n = 1;
    while (n < length && i + n < in.size()) {
      const auto b = static_cast<uint8_t>(in[i + n]);
      if (n == 1 ? !InRange(b, low, high) : !InRange(b, 0x80, 0xBF)) break;
      ++n;
    }
    if (n < length) {
      i += n;
      continue;
    }
    char32_t cp = b0 & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length; ++k)
      cp = (cp << 6) | (static_cast<uint8_t>(in[i + k]) & 0x3F);
    if (const uint8_t key = Cp437FromUnicode(cp); key != 0) keys.push_back(static_cast<char>(key));
    i += length;
  }
  return keys;
}

}  // namespace

int FuzzCursorReports(const uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  const std::size_t readLength = data[0] % 16 + 1;
  const std::string_view in = AsText(data + 1, size - 1);

  // While the answers are awaited: the stream whole, nothing released.
  ReportParser whole;
  Reading got;
  for (const char c : in) {
    Take(ReportFeed(whole, static_cast<uint8_t>(c)), got);
    CheckParser(whole);
  }
  const Reading plain = PlainReading(in, false);
  FuzzCheck(got.Keys == plain.Keys, "the keys are what the grammar leaves");
  FuzzCheck(got.Reports == plain.Reports, "the reports are those the grammar finds");
  Take(ReportEndOfInput(whole), got);
  FuzzCheck(got.Keys == PlainReading(in, true).Keys,
            "the end of input releases as the grammar says");

  // After the question: reads of a length, each with the end of input after it.
  ReportParser reads;
  std::string keys;
  for (std::size_t at = 0; at < in.size(); at += readLength) {
    Reading read;
    for (const char c : in.substr(at, readLength))
      Take(ReportFeed(reads, static_cast<uint8_t>(c)), read);
    Take(ReportEndOfInput(reads), read);
    CheckParser(reads);
    FuzzCheck(reads.HeldLength == 0 && !reads.Discarding, "nothing held past a read");
    // Each read on its own, half a sequence at its end dropped.
    FuzzCheck(read.Keys == PlainReading(in.substr(at, readLength), true).Keys,
              "a read's keys are what the grammar leaves of it");
    keys += read.Keys;
  }
  FuzzCheck(IsSubsequence(keys, in), "the keys are the caller's bytes in order");
  return 0;
}

int FuzzUtf8Keys(const uint8_t* data, std::size_t size) {
  const std::string_view in = AsText(data, size);
  std::string bulk(in);
  Utf8KeyDecoder whole;
  bulk.resize(Utf8KeysDecode(whole, reinterpret_cast<uint8_t*>(bulk.data()), bulk.size()));
  FuzzCheck(bulk == PlainKeys(in), "the keys are those of the well-formed characters");
  Utf8KeyDecoder single;
  std::string one;
  for (const char c : in) {
    uint8_t key = 0;
    if (Utf8KeyFeed(single, static_cast<uint8_t>(c), key)) one.push_back(static_cast<char>(key));
    FuzzCheck(single.Left <= 3, "no more than three continuation bytes awaited");
  }
  FuzzCheck(one == bulk, "a byte at a time or all at once: the same keys");
  return 0;
}
