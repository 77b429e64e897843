// A test league of a hub and two members in one process: each board's work
// run with its own program directory, as its own copy of the program would.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/league/league_work.h"
#include "door/league/packet.h"
#include "tests/support/league_boards.h"
#include "tests/support/scratch_dir.h"

class LeagueTest : public ::testing::Test {
 protected:
  void SetUp() override;

  LeagueConfig Config(const TestBoard& board);
  LeagueResult Send(const TestBoard& board);
  LeagueResult Toss(const TestBoard& board);
  LeagueState State(const TestBoard& board);
  // This month's list as the board shows it: "caller/board:amount", best first.
  std::vector<std::string> Shown(const TestBoard& board);
  // The month a member sends, as its own door makes it, at sequence; signed
  // with its own key.
  LeaguePacket MonthOf(const TestBoard& member, uint64_t sequence,
                       const std::vector<TestScore>& scores, int month);
  std::string Signed(const LeaguePacket& packet, const KeySeed& seed);
  // A file dropped into the board's inbound, as the mailer leaves it.
  void Arrives(const TestBoard& board, const std::string& name, const std::string& bytes);
  // Every packet from's outbound holds for to, into to's inbound.
  int Mail(const TestBoard& from, const TestBoard& to);
  // The whole round: each member's month to the hub, tossed, the tables back.
  void Round();

  ScratchDir dir;
  TestLeague league;
  const TestBoard& hub() const { return league.Hub; }
  const TestBoard& m1() const { return league.Members[0]; }
  const TestBoard& m2() const { return league.Members[1]; }
};

std::vector<std::string> ListText(const std::vector<LeagueScore>& scores);
