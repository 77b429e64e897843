/*
 * Lays a league out on disk and plays the mail between its boards. MakeTestLeague makes the
 * folders and key files, and WriteConfigs then turns the structs into each LEAGUE.CFG, so a change
 * to the league's Id, an address or ExtraLines has to come before WriteConfigs to reach the
 * boards. BeBoard switches the process-wide program directory, while Deliver carries files from
 * one board's outbound to another's inbound.
 */
#include "tests/support/league_boards.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/league/outbound.h"
#include "door/mtask/multitasker.h"
#include "door/shell/hall_of_fame.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

TestBoard MakeBoard(const std::string& root, const std::string& name, uint16_t node, uint8_t seed) {
  TestBoard b;
  b.Name = name;
  b.Dir = root + "/" + name + "/door/";
  b.Outbound = root + "/" + name + "/out";
  b.Inbound = root + "/" + name + "/in";
  b.Address.Zone = 21;
  b.Address.Net = 1;
  b.Address.Node = node;
  b.Address.Domain = "testnet";
  b.Seed = FixedSeed(seed);
  for (const std::string& dir : {b.Dir, b.Outbound, b.Inbound}) fs::create_directories(dir);
  WriteFileBytes(b.Dir + name + ".key", SecretKeyFileText(b.Seed));
  // Sets the mode outright, whatever the umask left, so that the secret key is open to its owner
  // alone.
  fs::permissions(b.Dir + name + ".key", fs::perms::owner_read | fs::perms::owner_write);
  return b;
}

}  // namespace

KeySeed FixedSeed(uint8_t n) {
  KeySeed seed;
  seed.fill(n);
  return seed;
}

TestLeague MakeTestLeague(const std::string& root, int members) {
  TestLeague league;
  league.Hub = MakeBoard(root, "hub", 100, 100);
  // Node and seed both follow i: m2 gets node 102 and seed 2. Seed 100 is the hub's, so fewer than
  // 100 members keep every key different.
  for (int i = 1; i <= members; ++i)
    league.Members.push_back(MakeBoard(root, "m" + std::to_string(i),
                                       static_cast<uint16_t>(100 + i), static_cast<uint8_t>(i)));
  return league;
}

std::string ConfigText(const TestLeague& league, const TestBoard& board) {
  std::ostringstream text;
  text << "; " << board.Name << "\r\n"
       << "League " << league.Id << "\r\n"
       << "Address " << FtnAddressText(board.Address) << "\r\n"
       << "Board Board " << board.Name << "\r\n"
       << "Hub " << FtnAddressText(league.Hub.Address) << "\r\n"
       << "Outbound " << board.Outbound << "\r\n"
       << "Inbound " << board.Inbound << "\r\n"
       << "Key " << board.Name << ".key\r\n";
  // The hub lists each member's public key, while a member is given just the hub's; both come from
  // the same seeds as the key files.
  if (board.Name == league.Hub.Name) {
    for (const TestBoard& m : league.Members)
      text << "Member " << FtnAddressText(m.Address) << " " << PublicKeyText(PublicKeyOf(m.Seed))
           << " Board " << m.Name << "\r\n";
  } else {
    text << "HubKey " << PublicKeyText(PublicKeyOf(league.Hub.Seed)) << "\r\n";
  }
  for (const std::string& line : board.ExtraLines) text << line << "\r\n";
  return text.str();
}

void WriteConfigs(const TestLeague& league) {
  WriteFileBytes(league.Hub.Dir + "LEAGUE.CFG", ConfigText(league, league.Hub));
  for (const TestBoard& m : league.Members)
    WriteFileBytes(m.Dir + "LEAGUE.CFG", ConfigText(league, m));
}

LeagueConfigRead ReadBoardConfig(const TestBoard& board) {
  return ReadLeagueConfig(board.Dir, ConfigUse::League);
}

void BeBoard(const TestBoard& board) {
  TheMultitasker.ProgramDir = board.Dir;
}

void WriteHallOfFame(const TestBoard& board, const LocalDateTime& date,
                     const std::vector<TestScore>& scores) {
  ScoreTable table = NewScoreTable(date);
  for (std::size_t i = 0; i < scores.size(); ++i) {
    // Slot 0 stays as NewScoreTable made it; scores[0] goes to slot 1.
    ScoreEntry& e = table.Slot[i + 1];
    SetEntryName(e, scores[i].first);
    e.Amount = scores[i].second;
  }
  WriteFileBytes(board.Dir + "DERRBBS.DAT", EncodeScoreTable(table));
}

int Deliver(const TestBoard& from, uint16_t hubZone, const TestBoard& to) {
  LeagueConfig config;
  config.Outbound = from.Outbound;
  config.Hub.Zone = hubZone;
  const NodeOutbound out = OutboundOf(config, to.Address);
  std::ifstream flow(out.Flow());
  int moved = 0;
  for (std::string line; std::getline(flow, line);) {
    // The path follows the '^': "^/r/m1/out/a" ends up as /r/hub/in/a when to is the hub. Other
    // lines are passed over and not counted.
    if (line.empty() || line.front() != '^') continue;
    const fs::path file = line.substr(1);
    fs::rename(file, fs::path(to.Inbound) / file.filename());
    ++moved;
  }
  // With no flow file the loop above never runs, this removes nothing without throwing, and 0 is
  // returned.
  fs::remove(out.Flow());
  return moved;
}
