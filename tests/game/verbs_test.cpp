#include "game/verbs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/door_env.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::string VerbsSourceDir = DERRIKON_SOURCE_DIR;

// The verb a command line names, or "" for a door's run.
std::string VerbOf(const std::vector<std::string>& arguments) {
  const Verb* verb = FindVerb(arguments);
  return verb == nullptr ? "" : std::string(verb->Name);
}

TEST(Verbs, ACommandLineIsAVerbOnlyAsItsRowSays) {
  struct Case {
    std::vector<std::string> arguments;
    std::string verb;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"/L"}, ""},
      {{"/S/bbs/node1", "/A"}, ""},
      {{"--help"}, "--help"},
      {{"-h"}, "-h"},
      {{"--version"}, "--version"},
      {{"--files"}, "--files"},
      // The questions count only alone; with more, the door starts (and
      // refuses the command line as ever).
      {{"--help", "/L"}, ""},
      {{"/L", "--help"}, ""},
      {{"--version", "x"}, ""},
      {{"--files", "x"}, ""},
      // The others take their arguments along, to check themselves.
      {{"--watch"}, "--watch"},
      {{"--watch", "3"}, "--watch"},
      {{"--watch", "3", "4"}, "--watch"},
      {{"--league-toss", "/in/0badf00d.dlg"}, "--league-toss"},
      {{"--league", "x"}, "--league"},
      {{"--league-keygen"}, "--league-keygen"},
      {{"--league-send"}, "--league-send"},
      {{"--serve", "2513"}, "--serve"},
      {{"--serve"}, "--serve"},
      {{"--serve", "2513", "--max-connections", "8"}, "--serve"},
      // Names are whole and as they stand.
      {{"--leagu"}, ""},
      {{"--league-"}, ""},
      {{"--HELP"}, ""},
      {{"--bogus"}, ""},
      {{"-help"}, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.arguments) line += a + " ";
    EXPECT_EQ(VerbOf(c.arguments), c.verb) << line;
  }
}

// Every row is reached by its name (a second row of the same name never
// would be), and has an entry point.
TEST(Verbs, EveryRowIsFoundByItsName) {
  for (const Verb& verb : Verbs()) {
    EXPECT_EQ(FindVerb({std::string(verb.Name)}), &verb) << verb.Name;
    EXPECT_NE(verb.Main, nullptr) << verb.Name;
  }
}

// The usage, byte for byte: the verbs' rows, the drop-file directives' and the
// door's files' names all go into it.
TEST(Verbs, HelpIsTheUsageByteForByte) {
  ResetDoorEnvironment();
  EXPECT_EQ(HelpText(), ReadFileBytes(VerbsSourceDir + "/tests/game/help.txt"));
}

// A sysop reads --help on an 80-column terminal: no line wraps there.
TEST(Verbs, EveryLineOfHelpFitsSeventyNineColumns) {
  ResetDoorEnvironment();
  const std::string help = HelpText();
  std::size_t start = 0;
  while (start < help.size()) {
    const std::size_t end = std::min(help.find('\n', start), help.size());
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    start = end + 1;
  }
}

// A verb meant for sysops (one with words of its own in --help) is shown in
// the README as it is typed.
TEST(Verbs, TheReadmeShowsEveryVerbWithWordsInHelp) {
  const std::string readme = ReadFileBytes(VerbsSourceDir + "/README.md");
  for (const Verb& verb : Verbs()) {
    if (verb.Usage.Synopsis.empty() || verb.Usage.Items.empty()) continue;
    EXPECT_NE(readme.find("derrikon " + std::string(verb.Name)), std::string::npos) << verb.Name;
  }
}

}  // namespace
