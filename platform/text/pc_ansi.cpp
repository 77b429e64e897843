/*
 * Builds the escape bytes for a PC attribute by splitting it into foreground, background and
 * blink, then appending the pieces to a fixed buffer returned by value.
 */
#include "platform/text/pc_ansi.h"

#include "platform/text/console.h"

namespace {

void Add(AnsiBytes& out, std::string_view s) {
  // Bytes beyond the buffer are silently dropped; the longest result built here, a Driver sequence
  // with a background, takes 16 of the 24.
  for (const char c : s) {
    if (out.Len < sizeof out.Buf) out.Buf[out.Len++] = c;
  }
}

// Decimal digits, no sign, no leading zeros.
void AddNumber(AnsiBytes& out, unsigned v) {
  char digits[10];
  std::size_t n = 0;
  // Digits come out lowest first and are added in reverse; testing at the end lets 0 still yield
  // one digit.
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) Add(out, std::string_view(&digits[--n], 1));
}

void AddBackground(AnsiBytes& out, unsigned bg) {
  Add(out, "\x1b[");
  AddNumber(out, 40u + PcToAnsiColor[bg & 7]);
  Add(out, "m");
}

}  // namespace

AnsiBytes PcAttrSgr(uint8_t attr, SgrForm form) {
  AnsiBytes out;
  const unsigned fg = attr & 0x0F;
  const unsigned bg = (attr >> 4) & 7;
  const bool blink = (attr & 0x80) != 0;
  switch (form) {
    case SgrForm::Driver: {
      const bool bright = (fg & 0x08) != 0;
      // 1Eh gives "ESC [00;33;01m" and then "ESC [44m"; with blink, 9Eh starts "ESC [33;01;05m"
      // instead.
      Add(out, bright && blink ? "\x1b[" : "\x1b[00;");
      AddNumber(out, 30u + PcToAnsiColor[fg & 7]);
      if (bright) Add(out, ";01");
      if (blink) Add(out, ";05");
      Add(out, "m");
      if (bg != 0) AddBackground(out, bg);
      break;
    }
    case SgrForm::Background:
      AddBackground(out, bg);
      break;
    case SgrForm::Terminal:
      Add(out, "\x1b[0;");
      AddNumber(out, (fg & 0x08 ? 90u : 30u) + PcToAnsiColor[fg & 7]);
      Add(out, ";");
      AddNumber(out, 40u + PcToAnsiColor[bg]);
      if (blink) Add(out, ";5");
      Add(out, "m");
      break;
  }
  return out;
}

std::string_view HomeAfterErase(std::string_view sent) {
  return sent.ends_with(EraseScreen) ? "\x1b[H" : "";
}
