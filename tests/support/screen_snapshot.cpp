/*
 * Renders the console as text, a block of characters followed by a block of attributes, and
 * compares it line by line with a stored fixture. CompareWithSnapshot turns a line's index back
 * into a screen row by the layout ScreenSnapshot writes, so the two must change together, and
 * stored fixtures with them.
 */
#include "tests/support/screen_snapshot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/text/cp437.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // The newline that ends the text yields no extra empty line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::string ScreenText(const Console& con, int row, int first, int last) {
  std::string text;
  for (int col = first; col <= last; ++col)
    text += static_cast<char>(ConsoleCellAt(con, col, row).Ch);
  return text;
}

std::string ScreenSnapshot(const Console& con) {
  std::string out;
  for (int row = 1; row <= ConsoleRows; ++row) {
    for (int col = 1; col <= ConsoleColumns; ++col)
      out += Cp437ToUtf8(ConsoleCellAt(con, col, row).Ch);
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
  // Recording overwrites an existing fixture and returns before any comparison, so the result is
  // always a match.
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
  // Runs to the longer of the two and takes a missing line as empty, so a fixture cut short shows
  // up as differences.
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string w = i < want.size() ? want[i] : "", g = i < got.size() ? got[i] : "";
    if (w == g) continue;
    // With 25 rows, index 24 is the characters of row 25, and index 25 is the attributes of row 1,
    // from 25 + 1 - 25.
    const bool chars = i < ConsoleRows;
    diff += (chars ? "characters" : "attributes") + std::string(" of row ") +
            std::to_string(chars ? i + 1 : i + 1 - ConsoleRows) + "\n  want: " + w +
            "\n  got:  " + g + "\n";
  }
  return diff;
}
