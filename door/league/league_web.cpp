/*
 * Turns a league view into one HTML page: each score list of the view becomes a captioned table
 * with the same five columns, and the shared page writer renders them under the product's and
 * league's name.
 */
#include "door/league/league_web.h"

#include <vector>

#include "door/shell/web_page.h"
#include "door/state/door_state.h"

namespace {

WebList List(std::string caption, const std::vector<LeagueScore>& scores) {
  WebList list{std::move(caption),
               {{"Rank", WebColumnKind::Number},
                {"Driller", WebColumnKind::Name},
                {"Board", WebColumnKind::Name},
                {"Amount", WebColumnKind::Number},
                {"Date", WebColumnKind::Word}},
               {},
               "No scores yet this month."};
  // The rank is the row's place, counted before the row is added: the first gets 1, and equal
  // amounts still get different ranks. The scores must therefore come already sorted.
  for (const LeagueScore& s : scores)
    list.Rows.push_back({std::to_string(list.Rows.size() + 1), s.Caller, s.Board,
                         std::to_string(s.Amount), DateText(s.Month, s.Day, s.Year)});
  return list;
}

}  // namespace

std::string LeagueWebPage(const LeagueView& view, std::string_view leagueId,
                          std::string_view boardName, const LocalDateTime& updated) {
  WebPage page;
  page.Lead = ProductName();
  page.Rest = " League " + std::string(leagueId);
  page.Board = boardName;
  page.Title = page.Lead + page.Rest;
  // WriteBulletin gets here only when the bulletin's text differs from its file, so this is the
  // time of the last change, not of the last toss.
  page.Updated = updated;
  // The bulletin's lists, in its order.
  const auto month = static_cast<uint16_t>(view.Month % 12 + 1);
  // Month is year * 12 plus the month from 0: 24315 is 2026 * 12 + 3, April 2026.
  const auto year = static_cast<uint16_t>(view.Month / 12);
  page.Lists.push_back(
      List("This Month's Top Twenty, " + MonthName(year, month), view.Table.ThisMonth));
  // List's text for no rows speaks of this month, so only the first list may go in empty.
  if (!view.Table.LastMonth.empty())
    page.Lists.push_back(List("Last Month's Top Three", view.Table.LastMonth));
  if (!view.Table.Best.empty()) page.Lists.push_back(List("All Time Best Score", view.Table.Best));
  return WebPageHtml(page);
}
