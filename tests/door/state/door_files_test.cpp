#include "door/state/door_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "door/state/door_state.h"
#include "tests/support/door_env.h"

namespace {

TEST(DoorFiles, EachRowHasAnIdANameAndAKeyOfItsOwn) {
  std::set<std::string_view> names, keys;
  for (const DoorFile& f : DoorFiles()) {
    EXPECT_EQ(&DoorFileOf(f.Id), &f) << f.Name;
    EXPECT_TRUE(names.insert(f.Name).second) << f.Name;
    EXPECT_TRUE(keys.insert(f.Key).second) << f.Key;
    // A name a DOS program could have written: the door's files keep those.
    const std::size_t dot = f.Name.find('.');
    EXPECT_TRUE(dot != f.Name.npos && dot <= 8 && f.Name.size() - dot - 1 <= 3) << f.Name;
    EXPECT_TRUE(f.Folder || f.Left != Leftovers::Inside) << f.Name;
  }
}

// The names the door's settings start from are the list's.
TEST(DoorFiles, TheConfigNamesStartAsTheListNamesThem) {
  ResetDoorEnvironment();
  EXPECT_EQ(BbsDataFileName(), DoorFileName(DoorFileId::ScoreTable));
  EXPECT_EQ(HallOfFameFileName(), DoorFileName(DoorFileId::Bulletin));
  EXPECT_EQ(ErrorLogPath(), DoorFileName(DoorFileId::ErrorLog));
}

TEST(DoorFiles, ATextNamesTheFilesByTheirKeys) {
  struct Case {
    std::string text;
    std::string expanded;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"no files", "no files"},
      {"{table}", "DERRBBS.DAT"},
      {"The hall of fame ({table}, {bulletin}).\n",
       "The hall of fame (DERRBBS.DAT, DERHOF.TXT).\n"},
      {"{league-config}{league-bulletin}", "LEAGUE.CFGDERLEAG.TXT"},
      // Braces that name no file stay as they are.
      {"{nothing} {} {TABLE}", "{nothing} {} {TABLE}"},
      {"a { that never closes {table", "a { that never closes {table"},
      {"{{table}}", "{DERRBBS.DAT}"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandDoorFileNames(c.text), c.expanded) << c.text;
}

// What the install script reads: a line a file, three fields between tabs;
// it copies the instructions and names the hall of fame's files it kept.
TEST(DoorFiles, TheListingHasALineForEachFile) {
  const std::string listing = DoorFilesListing();
  std::size_t lines = 0;
  for (std::size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = listing.substr(at, end - at);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
    ++lines;
  }
  EXPECT_EQ(lines, DoorFiles().size());
  EXPECT_TRUE(listing.ends_with("\n"));
  for (const char* line : {"DERRIKON.INS\tcopy\t", "DERRBBS.DAT\treport\t", "DERHOF.TXT\treport\t",
                           "\nDERERR.LOG\tkeep\t", "\nDERLEAG.SPL/\tkeep\t", "\nDERHOF.HTM\tkeep\t",
                           "\nDERLEAG.HTM\tkeep\t"})
    EXPECT_NE(listing.find(line), std::string::npos) << line;
}

}  // namespace
