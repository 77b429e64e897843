// What the program says to a sysop who asks it at a shell: the usage and the
// version. The verbs (the program's uses other than a door's run) are rows of
// game/verbs.cpp; their part of the usage comes from those rows, given here as
// data, since this layer cannot see the verbs' entry points.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// One entry of a section of the usage: the left column, and its words as
// lines ("\n" between them) that start at the section's column.
struct UsageItem {
  std::string_view Left;
  std::string_view Words;
};

// A section of the usage that lists verbs: its title, the column their words
// start at (counted from the entries' indent), and lines written after the
// entries ("\n" ends each). Texts may name the door's files as {Key}
// (ExpandDoorFileNames).
struct UsageSection {
  std::string_view Title;
  std::size_t Column = 0;
  std::string_view Notes;
};

// What the usage says of one verb.
struct VerbUsage {
  std::string_view Synopsis;  // in the "Usage:" head; "" keeps the verb out of the usage
  bool SameLine = false;      // on the head's line of the verb before it, " | " between
  const UsageSection* Section = nullptr;  // consecutive verbs of one section share it
  std::vector<UsageItem> Items;
};

std::string UsageText(std::span<const VerbUsage> verbs);
std::string VersionText();

// Writes an answer to standard output: exit code 0, or 1 when it could not be
// written.
int WriteAnswer(std::string_view text);
