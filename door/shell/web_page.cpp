/*
 * Builds a finished HTML page in memory and then puts it on disk as a separate step.
 * HallOfFameHtml turns the score table into a WebPage, and WebPageHtml renders that with the style
 * sheet from Styles and one AddTable call for each list. The page's texts stay in code page 437
 * until the moment they are written into the markup, where HtmlText converts and escapes them
 * once. WebPagePath reads the folder that LocateWebPages leaves in TheDoor.WebPagesDir, so
 * LocateWebPages has to run first for BKIWEB to have an effect.
 */
#include "door/shell/web_page.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "door/startup/fatal_error.h"
#include "door/state/door_state.h"
#include "door/term/colors.h"
#include "door/term/files.h"
#include "platform/mail/mail_files.h"
#include "platform/text/cp437.h"

namespace {

constexpr mode_t WebPageMode = 0644;

// The PC text screen's sixteen colours as a VGA card shows them.
constexpr std::array<std::string_view, 16> ScreenColours{
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

// The hall-of-fame screen's colours: the heading light cyan and light green,
// the column heads brown, the first row white, the others green.
std::string Styles() {
  // The colour is copied into a std::string so that + can join it to the literals around it. The
  // index is not checked: colour must be 0 to 15.
  const auto c = [](uint8_t colour) { return std::string(ScreenColours[colour]); };
  return "*{box-sizing:border-box}"
         "html{background:" +
         c(Black) + ";color:" + c(Green) +
         "}"
         "body{margin:0 auto;max-width:52rem;padding:.5rem;font:1rem/1.4 monospace}"
         "@media (max-width:30rem){body{font-size:.875rem}}"
         "h1{font-size:1.25rem;margin:.5rem 0;color:" +
         c(LightGreen) + "}h1 span{color:" + c(LightCyan) +
         "}"
         "p{margin:.25rem 0;color:" +
         c(Brown) +
         "}"
         "table{border-collapse:collapse;width:100%;margin:1rem 0}"
         "caption{text-align:left;font-weight:bold;padding:.25rem 0;color:" +
         c(LightGreen) +
         "}"
         "th{text-align:left;font-weight:normal;border-bottom:1px solid;color:" +
         c(Brown) +
         "}"
         "th,td{padding:.125rem .375rem;vertical-align:top;white-space:nowrap}"
         "@media (max-width:30rem){th,td{padding:.125rem .25rem}}"
         ".t{white-space:pre-wrap;overflow-wrap:anywhere}"
         // The board's name, a league's ID: a word wider than a phone's screen
         // breaks rather than scrolls.
         "h1,p,caption{overflow-wrap:anywhere}"
         "th:not(.t),td:not(.t){width:1%}"
         ".n{text-align:right}"
         "tbody tr:first-child{color:" +
         c(White) + "}";
}

// Pads to two digits, as the datetime attribute requires: 7 gives "07", 12 stays "12".
std::string Two(uint16_t n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

// The result begins with a space so that it can follow the tag name directly; a Word column gets
// no attribute at all. In the style sheet the columns without class t are 1% wide and do not wrap,
// which leaves the spare width to the names.
std::string_view ClassOf(const WebColumn& c) {
  switch (c.Kind) {
    case WebColumnKind::Name:
      return " class=\"t\"";
    case WebColumnKind::Number:
      return " class=\"n\"";
    case WebColumnKind::Word:
      break;
  }
  return "";
}

// Appends one list to out. A cell takes its class from the column with the same index, so the
// order within a row must match Columns.
void AddTable(std::string& out, const WebList& list) {
  out += "<table>\n<caption>" + HtmlText(list.Caption) + "</caption>\n<thead><tr>";
  for (const WebColumn& c : list.Columns)
    out += "<th scope=\"col\"" + std::string(ClassOf(c)) + ">" + HtmlText(c.Head) + "</th>";
  out += "</tr></thead>\n<tbody>\n";
  // The single cell spans all the columns, so the sentence is not squeezed into the narrow first
  // one.
  if (list.Rows.empty())
    out += "<tr><td colspan=\"" + std::to_string(list.Columns.size()) + "\">" +
           HtmlText(list.NoRows) + "</td></tr>\n";
  for (const std::vector<std::string>& row : list.Rows) {
    out += "<tr>";
    // Both bounds are needed: a cell beyond the last column has no kind to look up and is dropped,
    // and a short row just ends early.
    for (std::size_t i = 0; i < row.size() && i < list.Columns.size(); ++i)
      out += "<td" + std::string(ClassOf(list.Columns[i])) + ">" + HtmlText(row[i]) + "</td>";
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
}

std::string Reason(int err) {
  return std::strerror(err);
}

}  // namespace

// Must be applied exactly once to a text: a second pass would turn "&amp;" into "&amp;amp;" and
// read each UTF-8 byte as a separate code page 437 character. Quotes are escaped too, so the
// result also fits inside an attribute value.
std::string HtmlText(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char ch : cp437) {
    // char may be signed, in which case byte 82h would be negative and fail the test against 0x80;
    // the cast makes it 130.
    const auto b = static_cast<uint8_t>(ch);
    if (b >= 0x80) {
      out.append(Cp437ToUtf8(b));
      continue;
    }
    switch (b) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(b < 0x20 || b == 0x7F ? '?' : ch);
        break;
    }
  }
  return out;
}

std::string DateText(uint16_t month, uint16_t day, uint16_t year) {
  return std::to_string(month) + "/" + std::to_string(day) + "/" + std::to_string(year);
}

std::string MonthName(uint16_t year, uint16_t month) {
  static constexpr std::array<std::string_view, 12> Names{
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  // Keeps the index into Names within 0 to 11. A month that has no name is given as numbers: month
  // 0 of 2026 becomes "0/2026".
  if (month < 1 || month > 12) return std::to_string(month) + "/" + std::to_string(year);
  return std::string(Names[month - 1]) + " " + std::to_string(year);
}

std::string WebPageHtml(const WebPage& page) {
  const LocalDateTime& t = page.Updated;
  // The policy forbids every load and script and allows only inline styles; without
  // 'unsafe-inline' the browser would ignore the style element below.
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n<title>" +
      HtmlText(page.Title) + "</title>\n<style>" + Styles() + "</style>\n</head>\n<body>\n";
  // Nothing is put between the two parts, so Rest has to bring its own leading space.
  out += "<h1><span>" + HtmlText(page.Lead) + "</span>" + HtmlText(page.Rest) + "</h1>\n";
  out += "<p>" + HtmlText(page.Board) + "</p>\n";
  // The time is written twice: for programs as "2026-04-09T07:05" and for the reader as "4/9/2026
  // 07:05".
  out += "<p>Updated <time datetime=\"" + std::to_string(t.Year) + "-" + Two(t.Month) + "-" +
         Two(t.Day) + "T" + Two(t.Hour) + ":" + Two(t.Minute) + "\">" +
         DateText(t.Month, t.Day, t.Year) + " " + Two(t.Hour) + ":" + Two(t.Minute) +
         "</time></p>\n";
  for (const WebList& list : page.Lists) AddTable(out, list);
  out += "</body>\n</html>\n";
  return out;
}

// The month in the last caption comes from updated, not from the entries, so it fits only a table
// whose month change has already been made.
std::string HallOfFameHtml(const ScoreTable& table, std::string_view bbsName,
                           std::string_view productName, std::string_view title,
                           const LocalDateTime& updated) {
  WebPage page;
  page.Lead = productName;
  page.Rest = " Hall Of Fame";
  page.Board = bbsName;
  page.Title = std::string(bbsName) + " - " + std::string(productName) + " - Hall Of Fame";
  page.Updated = updated;
  // Makes a list from slots first to last, both included. The rank counts the rows added so far,
  // not the slots: slots 21 to 23 are ranked 1 to 3, and if slot 22 were empty, slot 23 would be
  // ranked 2.
  const auto list = [&](std::string caption, int first, int last) {
    WebList l{std::move(caption),
              {{"Rank", WebColumnKind::Number},
               {"Player", WebColumnKind::Name},
               {"Amount", WebColumnKind::Number},
               {"Date", WebColumnKind::Word}},
              {},
              "No scores yet this month."};
    for (int i = first; i <= last; ++i) {
      const ScoreEntry& e = table.Slot[i];
      if (e.Amount > 0)
        l.Rows.push_back({std::to_string(l.Rows.size() + 1), EntryName(e), std::to_string(e.Amount),
                          DateText(e.Month, e.Day, e.Year)});
    }
    return l;
  };
  // The bulletin's lists in its order, each only when the bulletin has it.
  if (table.Slot[AllTimeBestSlot].Amount > 0)
    page.Lists.push_back(list("All Time Best Score", AllTimeBestSlot, AllTimeBestSlot));
  // Slot 21 alone decides for all three: when it is empty, the list is left out.
  if (table.Slot[LastMonthSlot].Amount > 0)
    page.Lists.push_back(list("Last Month's Top Three", LastMonthSlot, LastMonthSlot + 2));
  // Added even when it has no rows, so this is the one list in which the "No scores yet" text can
  // appear.
  page.Lists.push_back(
      list("This Month's Top " + std::string(title) + ", " + MonthName(updated.Year, updated.Month),
           1, 10));
  return WebPageHtml(page);
}

// The fallback keeps everything up to and including the last slash: for a bulletin at
// /bbs/out/hof.txt the folder is /bbs/out/. A bulletin name without a slash leaves dir empty, and
// the page name is then relative to the current directory.
std::string WebPagePath(DoorFileId page, std::string_view besideFile) {
  std::string dir = TheDoor.WebPagesDir;
  if (dir.empty()) {
    const std::string beside = HostFileName(besideFile);
    const std::size_t slash = beside.rfind('/');
    if (slash != std::string::npos) dir = beside.substr(0, slash + 1);
  }
  return dir + std::string(DoorFileName(page));
}

int WriteWebPage(const std::string& path, std::string_view html) {
  // The error is kept in err rather than read from errno later, so the clock and log calls below
  // cannot change what is logged and returned.
  const int err = WriteFileWhole(path, html, WebPageMode, true);
  if (err == 0) return 0;
  const LocalDateTime t = ClockLocalNow();
  AppendErrorLogEntry(ProductName() + ": the web page " + path + " was not written at " +
                      ErrorLogTime(t, t) + ": " + Reason(err) + "\r\n");
  return err;
}

// With BKIWEB unset or blank, WebPagesDir becomes empty, which is the sign for WebPagePath to use
// the bulletin's folder. Run in /bbs, the value "web" becomes "/bbs/web/".
void LocateWebPages() {
  const char* value = std::getenv("BKIWEB");
  std::string dir = value == nullptr ? std::string() : std::string(value);
  TrimSpaces(dir);
  // Made absolute now, so that a later change of the current directory does not move the pages. If
  // getcwd fails, the path stays relative.
  if (!dir.empty() && dir.front() != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) dir = std::string(cwd) + "/" + dir;
  }
  // WebPagePath appends the file name directly, so the folder must end in a slash.
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  TheDoor.WebPagesDir = dir;
}
