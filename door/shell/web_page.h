// The standings as web pages for the board's web site: the hall of fame
// (DERHOF.HTM) and the league's table (DERLEAG.HTM), written whenever their
// bulletins are. Each is one HTML5 file in UTF-8 that fetches nothing and runs
// nothing, in the colours of the caller's hall-of-fame screen, so that any web
// server can serve it as it is. The page's text is built without any I/O; the
// writers put it in place whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/shell/hall_of_fame.h"
#include "door/state/door_files.h"
#include "platform/host/clock.h"

// A text of the door (code page 437) as page text: each glyph in UTF-8 as a
// UTF-8 caller sees it, & < > " ' as character references, and every control
// byte (below 20h, and 7Fh) as "?", so that no name can add markup or bytes a
// browser would act on.
std::string HtmlText(std::string_view cp437);

// "January 2027"
std::string MonthName(uint16_t year, uint16_t month);
// A date as the bulletins give it: "4/9/2026".
std::string DateText(uint16_t month, uint16_t day, uint16_t year);

// One list of the page: a table with its caption and column heads; every text
// in code page 437.
// How a column's cells may be laid out on a narrow screen: a name is broken
// anywhere rather than pushing the table past the screen's edge; a number
// (right-aligned) and a word such as a date are never broken.
enum class WebColumnKind : uint8_t { Name, Number, Word };
struct WebColumn {
  std::string_view Head;
  WebColumnKind Kind = WebColumnKind::Name;
};
struct WebList {
  std::string Caption;
  std::vector<WebColumn> Columns;
  std::vector<std::vector<std::string>> Rows;  // a cell a column
  std::string NoRows;                          // said in the table when there are none
};
struct WebPage {
  std::string Lead, Rest;  // the heading: Lead in light cyan, Rest in light green
  std::string Board;       // the board the page is published by
  std::string Title;       // the document's title
  LocalDateTime Updated;
  std::vector<WebList> Lists;
};
std::string WebPageHtml(const WebPage& page);

// The hall of fame's page: what the bulletin shows (the all-time best, last
// month's top three, this month's top ten), with places.
std::string HallOfFameHtml(const ScoreTable& table, std::string_view bbsName,
                           std::string_view productName, std::string_view title,
                           const LocalDateTime& updated);

// Where a page goes: into the folder BKIWEB names, or else beside the
// bulletin it goes with (besideFile).
std::string WebPagePath(DoorFileId page, std::string_view besideFile);

// Writes the page whole under a temporary name and renames it into place, a
// new page readable by everyone (0644; one that exists keeps its mode). A page
// that cannot be written is one line in the error log; the game and the
// bulletins go on. 0, or the errno.
int WriteWebPage(const std::string& path, std::string_view html);

// Takes the pages' folder from the environment variable BKIWEB: a relative one
// is taken from the current directory, as BKILOG is.
void LocateWebPages();
