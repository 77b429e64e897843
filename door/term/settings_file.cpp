/*
 * Turns the text of a settings file into numbered name and value lines, and gathers what is wrong
 * as ConfigProblem entries instead of stopping at the first. ReadSettingsText fetches the bytes;
 * SplitSettings cuts them up with SettingsLines and TakeWord and passes each usable line to its
 * callback; ProblemText words a problem for display. The lines, words and values are views into
 * the text passed in, so that text must outlive them.
 */
#include "door/term/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "door/term/files.h"
#include "platform/mail/mail_files.h"
#include "platform/text/ascii.h"
#include "platform/text/printable.h"

namespace {

// A sysop's settings are a few lines; the bound keeps a wrong file (a log, a
// device) from being read whole.
constexpr std::size_t SettingsSizeLimit = 1024 * 1024;

bool Blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::string ProblemText(const std::string& path, const ConfigProblem& p) {
  // The sysop's own text quoted back, shown on a terminal: printable.
  const std::string text = CleanText(p.Text, p.Text.size());
  if (p.Line == 0) return path + ": " + text;
  return path + ", line " + std::to_string(p.Line) + ": " + text;
}

std::vector<std::string_view> SettingsLines(std::string_view text) {
  // Only a Ctrl-Z that is the very last byte goes; one followed by a line end stays in its line.
  if (!text.empty() && text.back() == '\x1A') text.remove_suffix(1);
  std::vector<std::string_view> lines;
  // Empty lines are kept, so that index + 1 is the line number: "a\n\nb\n" gives "a", "" and "b",
  // with no extra line after the last LF.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view TakeWord(std::string_view& text) {
  text = TrimBlanks(text);
  std::size_t n = 0;
  while (n < text.size() && !Blank(text[n])) ++n;
  const std::string_view word = text.substr(0, n);
  // With "Hub  a b " the word is "Hub" and text becomes "a b": blanks inside the rest survive.
  text = TrimBlanks(text.substr(n));
  return word;
}

std::vector<ConfigProblem> SplitSettings(
    std::string_view text, DoorFileId file, const std::vector<std::string_view>& names,
    const std::function<void(const SettingLine&, std::vector<ConfigProblem>&)>& take) {
  std::vector<ConfigProblem> problems;
  const std::vector<std::string_view> lines = SettingsLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int lineNo = static_cast<int>(i + 1);
    // The comment goes before the check below, so control characters inside it do no harm; a value
    // can therefore hold no ";".
    std::string_view line = lines[i].substr(0, lines[i].find(';'));
    // A control character would cut a path short or reach a terminal.
    if (std::any_of(line.begin(), line.end(), [](char c) {
          return c != '\t' && !PrintableText({&c, 1});
        })) {
      problems.push_back({lineNo, "a control character on the line"});
      continue;
    }
    const std::string_view name = TakeWord(line);
    if (name.empty()) continue;
    const auto row = std::find_if(names.begin(), names.end(),
                                  [&](std::string_view n) { return AsciiSameBlind(n, name); });
    if (row == names.end()) {
      problems.push_back({lineNo, "\"" + CleanText(name, 40) + "\" is no setting of " +
                                      std::string(DoorFileName(file))});
      continue;
    }
    // TakeWord has trimmed the rest, so a name followed only by blanks ends up here too.
    if (line.empty()) {
      problems.push_back({lineNo, std::string(*row) + " needs a value"});
      continue;
    }
    // The callback adds to the same list, which keeps all problems in line order.
    take(SettingLine{lineNo, static_cast<std::size_t>(row - names.begin()), line}, problems);
  }
  return problems;
}

SettingsText ReadSettingsText(const std::string& dir, DoorFileId file) {
  SettingsText read;
  read.Path = HostFileName(dir + std::string(DoorFileName(file)));
  bool over = false;
  const int err = ReadFileBounded(read.Path, SettingsSizeLimit, read.Text, over);
  if (err == ENOENT) return read;
  read.Found = true;
  if (err != 0 || over)
    read.Problems.push_back({0, err != 0 ? "cannot be read: " + std::string(std::strerror(err))
                                         : "is larger than 1 MiB"});
  return read;
}
