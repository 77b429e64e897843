/*
 * Lays one LeagueView out twice: as the plain text of the bulletin and as the coloured page on the
 * caller's screen. Both build their rows with LeagueRow, so the columns agree. For the screen,
 * PageLines first turns the view into a flat list of lines, each with its kind of colour, and
 * ShowLeaguePage then writes that list, so paging counts finished lines whatever section they
 * belong to.
 */
#include "door/league/league_page.h"

#include <algorithm>
#include <vector>

#include "door/state/door_state.h"
#include "door/term/colors.h"
#include "door/term/input.h"
#include "door/term/output.h"

namespace {

// A row is 26 + 2 + 22 + 11 + 2 columns and a date of up to 10, as 12/31/2026, so 73; with the
// page's rank and blank before it 78, which fits a line of 80.
constexpr std::size_t CallerColumn = 26;
constexpr std::size_t BoardColumn = 22;
constexpr std::size_t AmountColumn = 11;

// The text is cut before the padding is counted: width - text.size() is unsigned and would wrap
// for a longer text.
std::string Right(std::string_view text, std::size_t width) {
  text = text.substr(0, width);
  return std::string(width - text.size(), ' ') + std::string(text);
}

std::string Left(std::string_view text, std::size_t width) {
  text = text.substr(0, width);
  return std::string(text) + std::string(width - text.size(), ' ');
}

// A text of 20 gets (80 - 20) / 2 = 30 blanks; one longer than 80 gets none and is not cut.
std::string Centred(std::string_view text) {
  return std::string((80 - std::min<std::size_t>(text.size(), 80)) / 2, ' ') + std::string(text);
}

std::string Title(std::string_view leagueId) {
  return ProductName() + " League " + std::string(leagueId);
}

// A line of the page: how it is coloured, and its text.
enum class Ink : uint8_t { Heading, Section, Columns, First, Row, Blank };
struct PageLine {
  Ink Kind;
  std::string Text;
};

// An empty list leaves out its heading and blank line too.
void AddList(std::vector<PageLine>& page, std::string_view section,
             const std::vector<LeagueScore>& scores) {
  if (scores.empty()) return;
  page.push_back({Ink::Blank, ""});
  page.push_back({Ink::Section, std::string(section)});
  for (std::size_t i = 0; i < scores.size(); ++i)
    page.push_back({i == 0 ? Ink::First : Ink::Row,
                    Right(std::to_string(i + 1), 4) + " " + LeagueRow(scores[i])});
}

std::vector<PageLine> PageLines(const LeagueView& view, std::string_view leagueId) {
  std::vector<PageLine> page;
  page.push_back({Ink::Heading, Centred(Title(leagueId) + " - " + MonthText(view.Month))});
  // "Rank" is 4 wide and "Driller" is set in 27, which covers the blank after the rank and the 26
  // of the caller's column, so both end where the rows' do.
  page.push_back({Ink::Columns, "Rank" + Right("Driller", CallerColumn + 1) + "  " +
                                    Left("Board", BoardColumn) + Right("Amount", AmountColumn) +
                                    "  Date"});
  if (view.Table.ThisMonth.empty()) page.push_back({Ink::Row, "     No scores yet this month."});
  for (std::size_t i = 0; i < view.Table.ThisMonth.size(); ++i)
    page.push_back({i == 0 ? Ink::First : Ink::Row,
                    Right(std::to_string(i + 1), 4) + " " + LeagueRow(view.Table.ThisMonth[i])});
  AddList(page, "Last month's top three", view.Table.LastMonth);
  AddList(page, "All-time best", view.Table.Best);
  return page;
}

void WriteLine(const PageLine& line) {
  switch (line.Kind) {
    case Ink::Heading:
      DoorColor(LightCyan, White);
      break;
    case Ink::Section:
      DoorColor(LightGreen, White);
      break;
    case Ink::Columns:
      DoorColor(Brown, LightGray);
      break;
    case Ink::First:
      DoorAttr(White);
      break;
    case Ink::Row:
    case Ink::Blank:
      DoorColor(Green, LightGray);
      break;
  }
  DoorWrite(line.Text, true);
}

void WaitForKey(std::string_view prompt) {
  DoorColor(Brown, LightGray);
  DoorWrite(prompt, false);
  // Flushed between the prompt and the read, so that a key typed ahead does not answer it.
  FlushInput();
  DoorReadKey();
}

}  // namespace

std::string LeagueRow(const LeagueScore& s) {
  // A name a state of an earlier version kept may hold a C1 control in UTF-8;
  // the row shows it as text, every other name byte for byte.
  return Right(CleanText(s.Caller, CallerNameCapacity), CallerColumn) + "  " +
         Left(CleanText(s.Board, BoardNameCapacity), BoardColumn) +
         Right(std::to_string(s.Amount), AmountColumn) + "  " + std::to_string(s.Month) + "/" +
         std::to_string(s.Day) + "/" + std::to_string(s.Year);
}

std::string LeagueBulletinText(const LeagueView& view, std::string_view leagueId) {
  std::string out;
  const auto line = [&](std::string_view text) {
    out.append(text);
    out.append("\r\n");
  };
  line(Centred(Title(leagueId)));
  const auto list = [&](std::string_view heading, const std::vector<LeagueScore>& scores) {
    line("");
    line(Centred("- " + std::string(heading) + " -"));
    for (const LeagueScore& s : scores) line(LeagueRow(s));
  };
  // In the page's order: this month first, then last month's, then the best.
  list("This Month's Top Twenty (" + MonthText(view.Month) + ")", view.Table.ThisMonth);
  // Unlike this month's heading, which is written even over no scores, these two go out only with
  // a list under them.
  if (!view.Table.LastMonth.empty()) list("Last Month's Top Three", view.Table.LastMonth);
  if (!view.Table.Best.empty()) list("All Time Best Score", view.Table.Best);
  return out;
}

void ShowLeaguePage(const LeagueView& view, std::string_view leagueId) {
  DoorWrite("", true);
  WaitForKey("Press almost any key to see the League. ");
  const std::vector<PageLine> page = PageLines(view, leagueId);
  // A screenful at a time, the last row kept for the prompt.
  const std::size_t perScreen = std::max<std::size_t>(TheDoor.ScreenRows, 4) - 2;
  DoorClearScreen();
  for (std::size_t i = 0; i < page.size(); ++i) {
    // The prompt comes only when another line follows, so a page that just fills the screen ends
    // without one.
    if (i > 0 && i % perScreen == 0) {
      WaitForKey("Press almost any key to continue. ");
      DoorClearScreen();
    }
    WriteLine(page[i]);
  }
  DoorWrite("", true);
}
