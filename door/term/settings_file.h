// The door's settings files (LEAGUE.CFG, BOARDS.CFG), in the program's
// directory: one setting a line, "Name value", names case-blind, ";" starts a
// comment, LF or CR LF line ends and a final Ctrl-Z dropped. Each file has one
// table of its settings (SettingsKeyword rows); a line the door cannot use is a
// problem that names the file, the line and what is wrong.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/state/door_files.h"

// Line 0: the file as a whole (a setting missing, a file that cannot be read).
struct ConfigProblem {
  int Line = 0;
  std::string Text;
};
// "PATH, line 4: Hub: ...", or "PATH: ..." for line 0.
std::string ProblemText(const std::string& path, const ConfigProblem& problem);

// One setting of a file: its name, where the line it was given on is kept (so
// that it is given only once; nullptr: it may repeat) and what takes the value.
template <class Config>
struct SettingsKeyword {
  std::string_view Name;
  int* (*Given)(Config& config);
  // False with the problem when the value cannot be used; line is its line.
  bool (*Take)(Config& config, std::string_view value, int line, std::string& problem);
};
// The Given of a setting kept in a field of the configuration itself.
template <class Config, int Config::*Field>
int* GivenIn(Config& config) {
  return &(config.*Field);
}

// The lines of a text file as the door reads them: LF or CR LF, a final Ctrl-Z dropped.
std::vector<std::string_view> SettingsLines(std::string_view text);
// text without the blanks (spaces, tabs) around it.
std::string_view TrimBlanks(std::string_view text);
// The first word of text, and text after it.
std::string_view TakeWord(std::string_view& text);

// A setting's line as the reader hands it on: the row of the table its name
// is, and its value (never empty).
struct SettingLine {
  int Line = 0;
  std::size_t Row = 0;
  std::string_view Value;
};
// Splits text into setting lines and hands each to take; a comment or blank
// line is skipped, and a line with a control character, a name that is in no
// row of names, or a setting without a value is a problem.
std::vector<ConfigProblem> SplitSettings(
    std::string_view text, DoorFileId file, const std::vector<std::string_view>& names,
    const std::function<void(const SettingLine&, std::vector<ConfigProblem>&)>& take);

// The file's lines into config by its table: a problem for each line the door
// cannot use, a setting given twice included.
template <class Config>
std::vector<ConfigProblem> ParseSettings(std::string_view text, DoorFileId file,
                                         const std::vector<SettingsKeyword<Config>>& keywords,
                                         Config& config) {
  std::vector<std::string_view> names;
  for (const SettingsKeyword<Config>& k : keywords) names.push_back(k.Name);
  return SplitSettings(
      text, file, names, [&](const SettingLine& s, std::vector<ConfigProblem>& problems) {
        const SettingsKeyword<Config>& row = keywords[s.Row];
        const std::string label(row.Name);
        int* given = row.Given != nullptr ? row.Given(config) : nullptr;
        if (given != nullptr && *given != 0) {
          problems.push_back(
              {s.Line, label + " is given twice (first on line " + std::to_string(*given) + ")"});
          return;
        }
        std::string problem;
        if (!row.Take(config, s.Value, s.Line, problem)) {
          problems.push_back({s.Line, label + ": " + problem});
          return;
        }
        if (given != nullptr) *given = s.Line;
      });
}

// What reading the file found.
struct SettingsText {
  bool Found = false;  // false: there is no such file
  std::string Path;    // the file's path, found case-blind in dir
  std::string Text;
  std::vector<ConfigProblem> Problems;  // the file cannot be read, or is too large
};
// Reads dir's file (dir with a trailing "/"), at most 1 MiB.
SettingsText ReadSettingsText(const std::string& dir, DoorFileId file);
