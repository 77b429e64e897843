// The caller's line on an rlogin connection, once the handshake is over: an
// 8-bit stream both ways (FFh is a character, not telnet), except the client's
// window-size message, FF FF 73 73 ("ss") and eight bytes (rows, columns, x
// and y pixels, 16 bits each, high byte first), which is taken out wherever it
// falls, split across reads included, and never reaches the door as keys. A
// pure state machine with no I/O: received bytes go in one at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::array<uint8_t, 4> RloginWindowMagic{0xFF, 0xFF, 0x73, 0x73};
inline constexpr std::size_t RloginWindowMessageSize = 12;

struct RloginStream {
  // 0-3: that many bytes of the magic seen and held back, since they may
  // begin a message; 4-11: inside a message, its size bytes being taken.
  uint8_t Matched = 0;
  std::array<uint8_t, 8> Size{};
  // The last window size the client sent.
  bool SizeSeen = false;
  uint16_t Rows = 0, Columns = 0;
  // Data decided that did not fit the reader's buffer, given first next time.
  std::array<uint8_t, 4> Spill{};
  uint8_t SpillCount = 0;
};

// One received byte: the data bytes it decides (at most four: bytes held back
// that turned out to be data, and this one) go to out. Returns their number.
std::size_t RloginFeedByte(RloginStream& stream, uint8_t b, uint8_t* out);
// Filters count received bytes into out (room for max): the data, first any
// spilled before; what does not fit is spilled. Returns the bytes given. The
// reader gives no more than max bytes, and none while some are spilled, so
// the spill never holds more than the three bytes a message's start held.
std::size_t RloginFilter(RloginStream& stream, const uint8_t* in, std::size_t count, uint8_t* out,
                         std::size_t max);
