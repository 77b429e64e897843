#include "platform/line/rlogin_stream.h"

#include <algorithm>

namespace {

// Feeds b in a state that has none of the magic held: at most one byte out.
std::size_t FeedFresh(RloginStream& s, uint8_t b, uint8_t* out) {
  if (b == RloginWindowMagic[0]) {
    s.Matched = 1;
    return 0;
  }
  out[0] = b;
  return 1;
}

}  // namespace

std::size_t RloginFeedByte(RloginStream& s, uint8_t b, uint8_t* out) {
  if (s.Matched >= RloginWindowMagic.size()) {
    s.Size[s.Matched - RloginWindowMagic.size()] = b;
    if (++s.Matched == RloginWindowMessageSize) {
      s.Rows = static_cast<uint16_t>(s.Size[0] << 8 | s.Size[1]);
      s.Columns = static_cast<uint16_t>(s.Size[2] << 8 | s.Size[3]);
      s.SizeSeen = true;
      s.Matched = 0;
    }
    return 0;
  }
  if (b == RloginWindowMagic[s.Matched]) {
    ++s.Matched;
    return 0;
  }
  // No message after all: the first byte held is data, and the rest of what
  // was held, then b, are looked at again from the start.
  const uint8_t held = s.Matched;
  if (held == 0) return FeedFresh(s, b, out);
  s.Matched = 0;
  std::size_t n = 0;
  out[n++] = RloginWindowMagic[0];
  for (uint8_t i = 1; i <= held; ++i) {
    const uint8_t next = i < held ? RloginWindowMagic[i] : b;
    if (s.Matched > 0 && next == RloginWindowMagic[s.Matched]) {
      ++s.Matched;
      continue;
    }
    if (s.Matched > 0) {
      // Only FF FF 73 can be held here, and 73 after one FF is no magic: the
      // FF held goes out and next is looked at afresh.
      out[n++] = RloginWindowMagic[0];
      s.Matched = 0;
    }
    n += FeedFresh(s, next, out + n);
  }
  return n;
}

std::size_t RloginFilter(RloginStream& s, const uint8_t* in, std::size_t count, uint8_t* out,
                         std::size_t max) {
  std::size_t given = std::min<std::size_t>(s.SpillCount, max);
  std::copy(s.Spill.begin(), s.Spill.begin() + given, out);
  std::copy(s.Spill.begin() + given, s.Spill.begin() + s.SpillCount, s.Spill.begin());
  s.SpillCount = static_cast<uint8_t>(s.SpillCount - given);
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t decided[4];
    const std::size_t n = RloginFeedByte(s, in[i], decided);
    for (std::size_t j = 0; j < n; ++j) {
      if (given < max && s.SpillCount == 0)
        out[given++] = decided[j];
      else if (s.SpillCount < s.Spill.size())
        s.Spill[s.SpillCount++] = decided[j];
    }
  }
  return given;
}
