/*
 * Cuts trace lines by position into stamp, six-character kind and data, which can then be rejoined
 * without the stamp.
 */
#include "tests/support/trace_lines.h"

#include <sstream>

#include "tests/support/scratch_dir.h"

std::vector<TraceLine> ReadTraceLines(const std::string& path) {
  std::vector<TraceLine> lines;
  std::istringstream in(ReadFileBytes(path));
  std::string text;
  while (std::getline(in, text)) {
    TraceLine line;
    const std::size_t end = text.find("] ");
    if (end == std::string::npos || text.size() < end + 2 + 6) {
      line.Stamp = text;
      lines.push_back(line);
      continue;
    }
    line.Stamp = text.substr(0, end + 1);
    line.Kind = text.substr(end + 2, 6);
    // Drops the padding: "AB" plus four spaces keeps two characters, and an all-blank kind becomes
    // empty because npos + 1 wraps to 0.
    line.Kind.erase(line.Kind.find_last_not_of(' ') + 1);
    line.Data = text.substr(end + 2 + 6);
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> TraceEvents(const std::vector<TraceLine>& lines) {
  std::vector<std::string> events;
  // A line without the layout yields a single space.
  for (const TraceLine& line : lines) events.push_back(line.Kind + " " + line.Data);
  return events;
}
