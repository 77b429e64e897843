// Reads back a trace file as its events.
#pragma once

#include <string>
#include <vector>

struct TraceLine {
  std::string Stamp;  // date, time, seconds since the start and "[pid]"
  std::string Kind;
  std::string Data;
  bool operator==(const TraceLine&) const = default;
};

// Every line of the file; a line that does not have the trace's layout comes
// back with the whole line as its Stamp and an empty Kind.
std::vector<TraceLine> ReadTraceLines(const std::string& path);

// Kind and data of each line, "kind data", without the stamps.
std::vector<std::string> TraceEvents(const std::vector<TraceLine>& lines);
