/*
 * Checks the web page that a league send or toss writes beside the text bulletin. Each test writes
 * halls of fame with fixed dates, runs sends and tosses through the league fixture, then reads the
 * resulting files back from disk. The first compares the page's table rows, headings and file mode
 * on three boards; the second moves the page to a separate web folder and then makes that folder
 * fail.
 */
#include "door/league/league_web.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "door/state/door_state.h"
#include "tests/support/door_env.h"
#include "tests/support/league_fixture.h"

namespace {

class LeagueWeb : public LeagueTest {
 protected:
  void SetUp() override {
    LeagueTest::SetUp();
    // The log lies in the test's own directory, so its lines can be counted exactly.
    SetConfigName(ErrorLogPathSlot, dir / "DERERR.LOG");
  }
};

// The rows of a page's tables in order: "place caller board amount", one
// text a row.
std::vector<std::string> PageRows(const std::string& page) {
  std::vector<std::string> rows;
  // Header rows are passed over, since a match needs a td cell first. A page without a tbody gives
  // no rows: find from npos returns npos again.
  for (std::size_t at = page.find("<tbody>"); (at = page.find("<tr><td", at)) != page.npos;) {
    const std::size_t end = page.find("</tr>", at);
    std::string row = page.substr(at, end - at);
    std::string text;
    for (std::size_t cell = 0; (cell = row.find("<td", cell)) != row.npos;) {
      // Searching for the closing bracket skips attributes, so <td class="t">Hank</td> yields
      // Hank.
      const std::size_t from = row.find('>', cell) + 1;
      const std::size_t to = row.find("</td>", from);
      if (!text.empty()) text += " ";
      text += row.substr(from, to - from);
      cell = to;
    }
    rows.push_back(text.substr(0, text.rfind(' ')));  // the date left out
    at = end;
  }
  return rows;
}

TEST_F(LeagueWeb, EveryBoardPublishesTheLeaguesTableBesideItsBulletin) {
  WriteHallOfFame(hub(), DateOf(2026, 4, 1), {{"<script>alert(1)</script>", 420}});
  WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne & Co", 500}, {"Bob", 200}});
  WriteHallOfFame(m2(), DateOf(2026, 4, 3), {{"Carl", 350}});
  // With this umask a newly created file would normally end as 0600, so the 0644 expected below
  // must be set explicitly. The umask belongs to the whole process, hence the restore.
  const mode_t umaskWas = umask(077);
  ASSERT_TRUE(Send(hub()).Ok);
  Round();
  umask(umaskWas);
  // Amounts from all three boards are ranked together; the last row starts at 1 again because it
  // stands in another table.
  const std::vector<std::string> want = {
      "1 Anne &amp; Co Board m1 500", "2 &lt;script&gt;alert(1)&lt;/script&gt; Board hub 420",
      "3 Carl Board m2 350",          "4 Bob Board m1 200",
      "1 Anne &amp; Co Board m1 500",
  };
  for (const TestBoard* b : {&hub(), &m1(), &m2()}) {
    const std::string path = b->Dir + "DERLEAG.HTM";
    const std::string page = ReadFileBytes(path);
    EXPECT_EQ(PageRows(page), want) << b->Name << "\n" << page;
    EXPECT_NE(page.find("<p>Board " + b->Name + "</p>"), std::string::npos) << b->Name;
    EXPECT_NE(page.find("<caption>This Month&#39;s Top Twenty, April 2026</caption>"),
              std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << b->Name;
  }
  // Nothing new: neither the bulletin nor its page is written again.
  WriteFileBytes(m1().Dir + "DERLEAG.HTM", "as it was");
  ASSERT_TRUE(Toss(m1()).Ok);
  EXPECT_EQ(ReadFileBytes(m1().Dir + "DERLEAG.HTM"), "as it was");
}

TEST_F(LeagueWeb, BkiwebTakesThePageAndItsLeftoversAndAFolderThatFailsIsLogged) {
  WriteHallOfFame(hub(), DateOf(2026, 4, 1), {{"Hank", 420}});
  const std::string web = dir / "www/";
  MakeDirectory(web);
  WriteFileBytes(web + ".DERLEAG.HTM.4711.tmp", "left by a killed toss");
  TheDoor.WebPagesDir = web;
  ASSERT_TRUE(Send(hub()).Ok);
  EXPECT_NE(ReadFileBytes(web + "DERLEAG.HTM").find("<td class=\"t\">Hank</td>"),
            std::string::npos);
  // One exact entry shows both that the old temporary file is gone and that this write left none
  // behind.
  EXPECT_EQ(DirectoryEntries(web), std::vector<std::string>{"DERLEAG.HTM"});
  EXPECT_FALSE(PathExists(hub().Dir + "DERLEAG.HTM"));

  // A folder that is not there: the work and the bulletin go on.
  TheDoor.WebPagesDir = dir / "gone/";
  // Ida changes the table; with nothing new, no page would be written and the missing folder would
  // go unnoticed.
  WriteHallOfFame(hub(), DateOf(2026, 4, 2), {{"Hank", 420}, {"Ida", 300}});
  const LeagueResult sent = Send(hub());
  ASSERT_TRUE(sent.Ok);
  EXPECT_NE(ReadFileBytes(hub().Dir + "DERLEAG.TXT").find("Ida"), std::string::npos);
  const std::string log = ReadFileBytes(dir / "DERERR.LOG");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find(dir / "gone/DERLEAG.HTM"), std::string::npos) << log;
  const std::string line =
      dir / "gone/DERLEAG.HTM" + " cannot be written: No such file or directory";
  EXPECT_NE(std::find(sent.Lines.begin(), sent.Lines.end(), line), sent.Lines.end());
}

}  // namespace
