#include "tests/support/screen_snapshot.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Code page 437, bytes 00h-1Fh and 7Fh-FFh as Unicode code points.
constexpr std::array<char32_t, 32> LowGlyphs = {
    0x2400, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr std::array<char32_t, 129> HighGlyphs = {
    0x2302,  // 7F
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

std::string Utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::string Cp437ToUtf8(uint8_t ch) {
  if (ch < 0x20) return Utf8(LowGlyphs[ch]);
  if (ch < 0x7F) return std::string(1, static_cast<char>(ch));
  return Utf8(HighGlyphs[ch - 0x7F]);
}

std::string ScreenText(const Console& con, int row, int first, int last) {
  std::string text;
  for (int col = first; col <= last; ++col)
    text += static_cast<char>(ConsoleCellAt(con, col, row).Ch);
  return text;
}

std::string ScreenSnapshot(const Console& con) {
  std::string out;
  for (int row = 1; row <= ConsoleRows; ++row) {
    for (int col = 1; col <= ConsoleColumns; ++col) out += Cp437ToUtf8(ConsoleCellAt(con, col, row).Ch);
    out += '\n';
  }
  for (int row = 1; row <= ConsoleRows; ++row) {
    char hex[3];
    for (int col = 1; col <= ConsoleColumns; ++col) {
      std::snprintf(hex, sizeof hex, "%02X", ConsoleCellAt(con, col, row).Attr);
      out += hex;
    }
    out += '\n';
  }
  return out;
}

std::string CompareWithSnapshot(const Console& con, std::string_view dir, std::string_view name) {
  const std::string path = std::string(dir) + "/" + std::string(name) + ".txt";
  const std::string actual = ScreenSnapshot(con);
  if (const char* record = std::getenv("DERRIKON_RECORD"); record != nullptr && *record == '1') {
    std::ofstream(path, std::ios::binary) << actual;
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return "no snapshot " + path + " (record it with DERRIKON_RECORD=1)";
  std::ostringstream stored;
  stored << in.rdbuf();
  const std::vector<std::string> want = Lines(stored.str()), got = Lines(actual);
  std::string diff;
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string w = i < want.size() ? want[i] : "", g = i < got.size() ? got[i] : "";
    if (w == g) continue;
    const bool chars = i < ConsoleRows;
    diff += (chars ? "characters" : "attributes") + std::string(" of row ") +
            std::to_string(chars ? i + 1 : i + 1 - ConsoleRows) + "\n  want: " + w +
            "\n  got:  " + g + "\n";
  }
  return diff;
}
