#include "door/shell/web_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "tests/support/door_env.h"
#include "tests/support/scratch_dir.h"

namespace {

ScoreTable WebTableOf(const std::vector<std::pair<std::string, int32_t>>& thisMonth) {
  ScoreTable t = NewScoreTable(DateOf(2026, 4, 1));
  for (std::size_t i = 0; i < thisMonth.size(); ++i) {
    ScoreEntry& e = t.Slot[i + 1];
    SetEntryName(e, thisMonth[i].first);
    e.Amount = thisMonth[i].second;
    e.Month = 4;
    e.Day = static_cast<uint16_t>(i + 1);
    e.Year = 2026;
  }
  return t;
}

LocalDateTime WebUpdated() {
  LocalDateTime t = DateOf(2026, 4, 9);
  t.Hour = 7;
  t.Minute = 5;
  return t;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(WebPage, TextIsEscapedTranslatedAndFreeOfControlBytes) {
  struct Case {
    std::string cp437;
    std::string html;
  };
  const std::vector<Case> cases = {
      {"Oil Town BBS", "Oil Town BBS"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"&amp;", "&amp;amp;"},
      {"\"Tex\" & <Son>", "&quot;Tex&quot; &amp; &lt;Son&gt;"},
      // Code page 437 as a UTF-8 caller sees it: ü, ß, a box corner, the
      // non-breaking space of FFh.
      {"M\x81ller \xE1 \xC9\xFF", "M\xC3\xBCller \xC3\x9F \xE2\x95\x94\xC2\xA0"},
      // Control bytes never reach the page, not even as their PC glyphs.
      {std::string("a\0b\x01\x1B[2J\x7F\r\n", 11), "a?b??[2J???"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlText(c.cp437), c.html) << c.cp437;
}

TEST(WebPage, MonthNames) {
  EXPECT_EQ(MonthName(2026, 1), "January 2026");
  EXPECT_EQ(MonthName(2027, 12), "December 2027");
  EXPECT_EQ(MonthName(2026, 13), "13/2026");  // a damaged date is shown, not guessed
}

// The page's frame and its tables, byte for byte where a browser, a screen
// reader or a web server relies on them.
TEST(WebPage, TheHallOfFameIsAPageOfRealTables) {
  ScoreTable t = WebTableOf({{"<script>alert('x')</script>", 900}, {"&amp;", 800}, {"Cy", 700}});
  t.Slot[AllTimeBestSlot] = t.Slot[1];
  t.Slot[LastMonthSlot] = t.Slot[3];
  t.Slot[LastMonthSlot].Month = 3;
  const std::string page = HallOfFameHtml(t, "Oil & Gas BBS", "Derrikon", "Drillers", WebUpdated());

  EXPECT_TRUE(
      page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                       "style-src 'unsafe-inline'\">\n"
                       "<title>Oil &amp; Gas BBS - Derrikon - Hall Of Fame</title>\n<style>"))
      << page;
  EXPECT_TRUE(page.ends_with("</tbody>\n</table>\n</body>\n</html>\n"));
  const std::string body = page.substr(page.find("</head>"));
  EXPECT_TRUE(
      body.starts_with("</head>\n<body>\n<h1><span>Derrikon</span> Hall Of Fame</h1>\n"
                       "<p>Oil &amp; Gas BBS</p>\n"
                       "<p>Updated <time datetime=\"2026-04-09T07:05\">4/9/2026 "
                       "07:05</time></p>\n<table>\n"))
      << body;

  const std::string heads =
      "<thead><tr><th scope=\"col\" class=\"n\">Rank</th><th scope=\"col\" class=\"t\">Player</th>"
      "<th scope=\"col\" class=\"n\">Amount</th><th scope=\"col\">Date</th></tr></thead>\n";
  // The bulletin's lists in its order, each with its caption and heads.
  const std::vector<std::string> parts = {
      "<caption>All Time Best Score</caption>\n" + heads,
      "<tr><td class=\"n\">1</td><td "
      "class=\"t\">&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</td>"
      "<td class=\"n\">900</td><td>4/1/2026</td></tr>\n",
      "<caption>Last Month&#39;s Top Three</caption>\n" + heads,
      "<tr><td class=\"n\">1</td><td class=\"t\">Cy</td><td "
      "class=\"n\">700</td><td>3/3/2026</td></tr>\n",
      "<caption>This Month&#39;s Top Drillers, April 2026</caption>\n" + heads,
      "<tr><td class=\"n\">1</td><td "
      "class=\"t\">&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</td>",
      "<tr><td class=\"n\">2</td><td class=\"t\">&amp;amp;</td><td class=\"n\">800</td>",
      "<tr><td class=\"n\">3</td><td class=\"t\">Cy</td><td "
      "class=\"n\">700</td><td>4/3/2026</td></tr>\n",
  };
  std::size_t at = 0;
  for (const std::string& part : parts) {
    const std::size_t found = page.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\nafter " << at << " in\n" << page;
    at = found + part.size();
  }
  EXPECT_EQ(page.find("<table>", page.find("Top Drillers")), std::string::npos);

  // The colours of the caller's hall-of-fame screen: the product light cyan and
  // the rest of the heading light green, the column heads brown, the first row
  // white and the others green, on black.
  for (const char* style :
       {"html{background:#000000;color:#00aa00}", "h1 span{color:#55ffff}", "color:#55ff55}h1 span",
        "border-bottom:1px solid;color:#aa5500}", "tbody tr:first-child{color:#ffffff}"})
    EXPECT_NE(page.find(style), std::string::npos) << style;

  // Nothing runs and nothing is fetched: no script, no address, no resource.
  for (const char* never : {"<script", "src=", "href", "url(", "@import", "http:", "https:", "//"})
    EXPECT_EQ(page.find(never), std::string::npos) << never;
}

TEST(WebPage, AHallOfFameWithoutScoresSaysSo) {
  const std::string page = HallOfFameHtml(NewScoreTable(DateOf(2026, 4, 1)), "BBS", "Derrikon",
                                          "Drillers", WebUpdated());
  EXPECT_EQ(page.find("All Time Best"), std::string::npos);
  EXPECT_EQ(page.find("Last Month"), std::string::npos);
  EXPECT_NE(page.find("<tbody>\n<tr><td colspan=\"4\">No scores yet this month.</td></tr>\n"
                      "</tbody>"),
            std::string::npos)
      << page;
}

// Only the top ten, as the bulletin.
TEST(WebPage, TheHallOfFameShowsTheBulletinsTopTen) {
  std::vector<std::pair<std::string, int32_t>> twenty;
  for (int i = 1; i <= 20; ++i) twenty.emplace_back("P" + std::to_string(i), 3000 - i);
  const std::string page =
      HallOfFameHtml(WebTableOf(twenty), "BBS", "Derrikon", "Drillers", WebUpdated());
  EXPECT_NE(page.find("<td class=\"t\">P10</td>"), std::string::npos);
  EXPECT_EQ(page.find("<td class=\"t\">P11</td>"), std::string::npos);
}

class WebPageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorEnvironment();
    TheClock.FakeLocal = WebUpdated();
    StartTimer();
    TheMultitasker.ProgramDir = dir / "";
    TheMultitasker.StartDate = DateOf(2026, 4, 3);
    TheDoor.BbsName = "Oil Town BBS";
    SetConfigName(ErrorLogPathSlot, dir / "DERERR.LOG");
  }
  void TearDown() override { unsetenv("BKIWEB"); }

  HallOfFame PlaceOne(int32_t score, const std::string& name) {
    HallOfFame hof;
    OpenHallOfFame(hof, "Drillers");
    ScoreRules rules;
    rules.Score = score;
    rules.Eligible = true;
    if (Qualifies(hof.Table, rules, hof.LimitSlot)) SaveScore(hof, rules, name, "Drillers");
    return hof;
  }

  ScratchDir dir;
};

TEST_F(WebPageFiles, APageGoesBesideItsBulletinOrIntoBkiweb) {
  TheDoor.HallOfFamePath = dir / "bulletins/HOF.TXT";
  EXPECT_EQ(WebPagePath(DoorFileId::HallOfFamePage, BulletinPath()), dir / "bulletins/DERHOF.HTM");
  EXPECT_EQ(WebPagePath(DoorFileId::LeaguePage, "DERLEAG.TXT"), "DERLEAG.HTM");
  TheDoor.WebPagesDir = "/srv/www/bbs/";
  EXPECT_EQ(WebPagePath(DoorFileId::HallOfFamePage, BulletinPath()), "/srv/www/bbs/DERHOF.HTM");
  EXPECT_EQ(WebPagePath(DoorFileId::LeaguePage, dir / "DERLEAG.TXT"), "/srv/www/bbs/DERLEAG.HTM");
}

TEST_F(WebPageFiles, BkiwebIsAFolderByItsFullPath) {
  struct Case {
    const char* value;
    std::string dir;
  };
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::vector<Case> cases = {
      {nullptr, ""},
      {"   ", ""},
      {"/srv/www", "/srv/www/"},
      {" /srv/www/ ", "/srv/www/"},
      {"www/bbs", std::string(cwd) + "/www/bbs/"},
  };
  for (const Case& c : cases) {
    if (c.value == nullptr)
      unsetenv("BKIWEB");
    else
      setenv("BKIWEB", c.value, 1);
    LocateWebPages();
    EXPECT_EQ(TheDoor.WebPagesDir, c.dir) << (c.value ? c.value : "(unset)");
  }
}

// The page comes with the bulletin, never without it, public whatever the
// umask; one that is there keeps the mode the sysop gave it.
TEST_F(WebPageFiles, ThePageIsWrittenWithTheBulletinForEveryoneToRead) {
  TheDoor.HallOfFamePath = dir / "DERHOF.TXT";
  const mode_t umaskWas = umask(077);
  PlaceOne(5000, "Alice");
  EXPECT_EQ(ModeOf(dir / "DERHOF.HTM"), 0644u);
  EXPECT_EQ(ModeOf(dir / "DERHOF.TXT"), 0600u);
  const std::string page = ReadFileBytes(dir / "DERHOF.HTM");
  EXPECT_NE(page.find("<td class=\"t\">Alice</td><td class=\"n\">5000</td>"), std::string::npos)
      << page;

  // Placed at 11-20: the bulletin is not written, nor is the page.
  for (int i = 0; i < 10; ++i) PlaceOne(6000 + i, "Top" + std::to_string(i));
  chmod((dir / "DERHOF.HTM").c_str(), 0640);
  const std::string before = ReadFileBytes(dir / "DERHOF.HTM");
  EXPECT_FALSE(PlaceOne(5500, "Eleventh").BulletinWritten);
  EXPECT_EQ(ReadFileBytes(dir / "DERHOF.HTM"), before);
  EXPECT_TRUE(PlaceOne(9000, "Leader").BulletinWritten);
  EXPECT_NE(ReadFileBytes(dir / "DERHOF.HTM").find("<td class=\"t\">Leader</td>"),
            std::string::npos);
  EXPECT_EQ(ModeOf(dir / "DERHOF.HTM"), 0640u);
  umask(umaskWas);
  EXPECT_FALSE(PathExists(dir / "DERERR.LOG"));
}

TEST_F(WebPageFiles, AFolderThatCannotBeWrittenIsOneLineInTheErrorLog) {
  TheDoor.HallOfFamePath = dir / "DERHOF.TXT";
  TheDoor.WebPagesDir = dir / "missing/";
  TheClock.FakeLocal.Second = 9;
  const HallOfFame hof = PlaceOne(5000, "Alice");
  // The game and the bulletin go on.
  EXPECT_TRUE(hof.Placed);
  EXPECT_TRUE(hof.BulletinWritten);
  EXPECT_NE(ReadFileBytes(dir / "DERHOF.TXT").find("Alice"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir / "DERERR.LOG"),
            "Derrikon: the web page " + dir / "missing/DERHOF.HTM" +
                " was not written at 7:5:9  4/9/2026: No such file or directory\r\n");
  EXPECT_EQ(DirectoryEntries(dir.Path),
            (std::vector<std::string>{"DERERR.LOG", "DERHOF.TXT", "DERRBBS.DAT", "DERRBBS.LCK"}));
}

// What a sysop may leave where the page goes. A link in the page's place is
// replaced, never followed; a leftover of a node killed halfway is removed by
// the next writer; a place that cannot hold the page is one line in the error
// log, and the bulletin is written all the same.
TEST_F(WebPageFiles, WhatIsInThePagesPlace) {
  struct Case {
    std::string name;
    void (*arrange)(const std::string& web);
    std::string webDir;  // BKIWEB below the scratch directory
    std::string reason;  // of the error log's line; empty: the page is written
  };
  const std::vector<Case> cases = {
      {"a link to another file at the page",
       [](const std::string& web) {
         mkdir(web.c_str(), 0755);
         WriteFileBytes(web + "/victim.txt", "keep me");
         ASSERT_EQ(symlink("victim.txt", (web + "/DERHOF.HTM").c_str()), 0);
       },
       "www", ""},
      {"the folder a link to the real one",
       [](const std::string& web) {
         mkdir((web + ".real").c_str(), 0755);
         ASSERT_EQ(symlink((web + ".real").c_str(), web.c_str()), 0);
       },
       "www", ""},
      {"a leftover of a node killed halfway",
       [](const std::string& web) {
         mkdir(web.c_str(), 0755);
         WriteFileBytes(web + "/.DERHOF.HTM.99999.tmp", "<!DOCTYPE html><p>half");
       },
       "www", ""},
      {"a file in place of the folder",
       [](const std::string& web) { WriteFileBytes(web, "not a folder"); }, "www",
       "Not a directory"},
      {"a folder at the page's name",
       [](const std::string& web) {
         mkdir(web.c_str(), 0755);
         mkdir((web + "/DERHOF.HTM").c_str(), 0755);
       },
       "www", "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir place;
    TheMultitasker.ProgramDir = place / "";
    TheDoor.HallOfFamePath = place / "DERHOF.TXT";
    SetConfigName(ErrorLogPathSlot, place / "DERERR.LOG");
    const std::string web = place / c.webDir;
    c.arrange(web);
    TheDoor.WebPagesDir = web + "/";
    const HallOfFame hof = PlaceOne(5000, "Alice");
    EXPECT_TRUE(hof.BulletinWritten);
    EXPECT_NE(ReadFileBytes(place / "DERHOF.TXT").find("Alice"), std::string::npos);
    const std::string page = web + "/DERHOF.HTM";
    if (c.reason.empty()) {
      struct stat st {};
      ASSERT_EQ(lstat(page.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0644u);
      EXPECT_NE(ReadFileBytes(page).find("<td class=\"t\">Alice</td>"), std::string::npos);
      EXPECT_FALSE(PathExists(place / "DERERR.LOG"));
      for (const std::string& entry : DirectoryEntries(web))
        EXPECT_FALSE(entry.ends_with(".tmp")) << entry;
      if (PathExists(web + "/victim.txt")) {
        EXPECT_EQ(ReadFileBytes(web + "/victim.txt"), "keep me");
      }
    } else {
      EXPECT_EQ(ReadFileBytes(place / "DERERR.LOG"),
                "Derrikon: the web page " + page +
                    " was not written at 7:5:0  4/9/2026: " + c.reason + "\r\n");
    }
  }
}

// The month's turn is a moment of the bulletin: the first door that opens the
// hall of fame in the new month writes the page, which names the new month
// and the minute of the turn, with the old month's best as last month's.
TEST_F(WebPageFiles, TheMonthsTurnWritesThePageOfTheNewMonth) {
  TheDoor.HallOfFamePath = dir / "DERHOF.TXT";
  TheClock.FakeLocal = DateOf(2026, 3, 31);
  TheClock.FakeLocal.Hour = 23;
  TheClock.FakeLocal.Minute = 59;
  TheClock.FakeLocal.Second = 50;
  PlaceOne(5000, "Alice");
  std::string page = ReadFileBytes(dir / "DERHOF.HTM");
  EXPECT_NE(page.find(">3/31/2026 23:59</time>"), std::string::npos) << page;
  EXPECT_NE(page.find("Top Drillers, March 2026</caption>"), std::string::npos) << page;

  TheClock.FakeLocal = DateOf(2026, 4, 1);
  TheClock.FakeLocal.Second = 5;
  HallOfFame hof;
  OpenHallOfFame(hof, "Drillers");
  EXPECT_TRUE(hof.MonthChanged);
  page = ReadFileBytes(dir / "DERHOF.HTM");
  EXPECT_NE(page.find("<time datetime=\"2026-04-01T00:00\">4/1/2026 00:00</time>"),
            std::string::npos)
      << page;
  const std::size_t last = page.find("<caption>Last Month&#39;s Top Three</caption>");
  ASSERT_NE(last, std::string::npos) << page;
  const std::size_t alice =
      page.find("<td class=\"t\">Alice</td><td class=\"n\">5000</td><td>3/31/2026</td>", last);
  const std::size_t april =
      page.find("<caption>This Month&#39;s Top Drillers, April 2026</caption>");
  EXPECT_LT(alice, april);
  EXPECT_NE(page.find("No scores yet this month.", april), std::string::npos) << page;

  // Later the same month, a door that places nothing leaves the page as it is.
  TheClock.FakeLocal.Hour = 9;
  HallOfFame again;
  OpenHallOfFame(again, "Drillers");
  EXPECT_FALSE(again.MonthChanged);
  EXPECT_EQ(ReadFileBytes(dir / "DERHOF.HTM"), page);
}

}  // namespace
