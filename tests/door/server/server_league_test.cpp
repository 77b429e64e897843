// A door server as a board of a league: its callers' names carry their
// boards' tags, so two callers of one name from two boards keep two places.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/league/league_verbs.h"
#include "door/server/admission.h"
#include "tests/support/door_env.h"
#include "tests/support/league_boards.h"
#include "tests/support/league_fixture.h"

namespace {

using ServerInALeague = LeagueTest;

TEST_F(ServerInALeague, CallersOfOneNameFromTwoBoardsKeepTwoPlacesInTheLeague) {
  BoardsConfig boards;
  ASSERT_TRUE(ParseBoardsConfig("Board OPB\nPassword a\nBoard KC\nPassword b\n", boards).empty());
  const auto admit = [&](std::string_view bytes) {
    RloginHandshake h;
    HandshakeFeed(h, bytes);
    return AdmitConnection(boards, h, "-").Kept;
  };
  using namespace std::string_literals;
  const std::string opb = admit("\0[OPB]Anne\0a\0ansi\0"s);
  const std::string kc = admit("\0[KC]Anne\0b\0ansi\0"s);
  ASSERT_EQ(opb, "[OPB]Anne");
  ASSERT_EQ(kc, "[KC]Anne");

  // The server is board m1 of the league: its month goes to the hub, which merges it.
  WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{opb, 500}, {kc, 400}});
  ASSERT_TRUE(Send(m1()).Ok);
  Round();
  EXPECT_EQ(ListText(State(hub()).Table.ThisMonth),
            (std::vector<std::string>{"[OPB]Anne/Board m1:500", "[KC]Anne/Board m1:400"}));
}

}  // namespace
