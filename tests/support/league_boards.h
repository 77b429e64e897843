// Boards of one league on one machine, for the league's tests, fuzz targets
// and benchmark: each board with its own program directory, outbound and
// inbound under one root, its key made from a fixed seed, and its LEAGUE.CFG
// written as a sysop writes it. The mailers are played by Deliver.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "door/league/league_config.h"
#include "platform/host/clock.h"

struct TestBoard {
  std::string Name;  // "hub", "m1", "m2", ...
  std::string Dir;   // the program's directory, with a trailing "/"
  std::string Outbound, Inbound;
  FtnAddress Address;
  KeySeed Seed{};
  std::vector<std::string> ExtraLines;  // more lines for its LEAGUE.CFG
};

// 32 bytes of n: a key pair that is the same in every run.
KeySeed FixedSeed(uint8_t n);

struct TestLeague {
  std::string Id = "OilCup";
  TestBoard Hub;
  std::vector<TestBoard> Members;
};

// A hub, 21:1/100@testnet (seed 100), and members 21:1/101, 21:1/102, ...
// (seeds 1, 2, ...) under root, their folders made and their keys written.
TestLeague MakeTestLeague(const std::string& root, int members);
// The board's LEAGUE.CFG text; and every board's written.
std::string ConfigText(const TestLeague& league, const TestBoard& board);
void WriteConfigs(const TestLeague& league);
// The board's configuration as the door reads it from its directory.
LeagueConfigRead ReadBoardConfig(const TestBoard& board);
// Makes the board's directory the program's, as running its copy would.
void BeBoard(const TestBoard& board);

using TestScore = std::pair<std::string, int32_t>;
// The board's own hall of fame: this month's list, best first, dated date.
void WriteHallOfFame(const TestBoard& board, const LocalDateTime& date,
                     const std::vector<TestScore>& scores);

// What the mailers do: every packet listed in from's outbound for `to` moved
// into to's inbound, the flow file then gone. How many went.
int Deliver(const TestBoard& from, uint16_t hubZone, const TestBoard& to);
