// The rlogin line's filter: the window-size message out, every other byte
// (FFh included) through, wherever the reads split the stream.
#include "platform/line/rlogin_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string Window = std::string(
    "\xFF\xFF"
    "ss\x00\x18\x00\x50\x00\x00\x00\x00",
    12);

// The stream through the filter in reads of `step` bytes into a buffer of
// `room`, as the line reads: never more than the room.
std::string Filtered(const std::string& in, std::size_t step, std::size_t room, RloginStream& s) {
  std::string out;
  std::vector<uint8_t> buffer(room);
  for (std::size_t at = 0; at < in.size(); at += step) {
    const std::string part = in.substr(at, step);
    std::size_t n = RloginFilter(s, reinterpret_cast<const uint8_t*>(part.data()), part.size(),
                                 buffer.data(), buffer.size());
    out.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    // What did not fit comes with the next read, before anything read then.
    while (s.SpillCount > 0) {
      n = RloginFilter(s, nullptr, 0, buffer.data(), buffer.size());
      out.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  return out;
}

TEST(RloginStream, TheWindowSizeMessageNeverBecomesKeysWhereverTheReadsSplitIt) {
  struct Case {
    std::string In, Out;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"a" + Window + "b", "ab"},
      {Window + Window, ""},
      // FFh is a character: alone, doubled, before "s" or "ss" that end otherwise.
      {"\xFFx", "\xFFx"},
      {"\xFF\xFFx", "\xFF\xFFx"},
      {"\xFF\xFFsx", "\xFF\xFFsx"},
      {"\xFF\xFF\xFF"
       "ss" +
           Window.substr(4) + "z",
       "\xFFz"},
      {"\xFF\xFFs\xFF\xFFss" + Window.substr(4) + "q", "\xFF\xFFsq"},
      {"\xFF"
       "s" +
           Window,
       "\xFFs"},
      {std::string("\x00\x7F\x80\xFE", 4), std::string("\x00\x7F\x80\xFE", 4)},
  };
  for (const Case& c : cases)
    for (std::size_t step = 1; step <= c.In.size(); ++step)
      for (std::size_t room : {step, step + 1, std::size_t{64}}) {
        RloginStream s;
        EXPECT_EQ(Filtered(c.In, step, room, s), c.Out) << "step " << step << " room " << room;
        // The message after them is still found: the state ends clean.
        EXPECT_EQ(Filtered(Window + "k", step, room, s), "k");
      }
}

TEST(RloginStream, TheSizeTheClientSentIsKept) {
  RloginStream s;
  const std::string in = "\xFF\xFFss" + std::string("\x00\x19\x00\x84\x01\x02\x03\x04", 8);
  EXPECT_EQ(Filtered(in, 5, 16, s), "");
  EXPECT_TRUE(s.SizeSeen);
  EXPECT_EQ(s.Rows, 25);
  EXPECT_EQ(s.Columns, 132);
}

TEST(RloginStream, AnFFhAtTheEndOfWhatArrivedWaitsForTheNextByte) {
  RloginStream s;
  EXPECT_EQ(Filtered("a\xFF", 2, 16, s), "a");
  EXPECT_EQ(Filtered("b", 1, 16, s),
            "\xFF"
            "b");
}

}  // namespace
