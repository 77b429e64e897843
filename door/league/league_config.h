// LEAGUE.CFG, in the program's directory, read as every settings file of the
// door is (door/term/settings_file.h). Every setting is a row of one table
// (LeagueKeywords); a line the door cannot use is a problem that names the
// file, the line and what is wrong, and a board with any problem plays without
// the league.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/league/ftn_address.h"
#include "door/term/settings_file.h"
#include "platform/mail/signature.h"

struct LeagueMember {
  FtnAddress Address;
  PublicKey Key{};
  std::string Name;  // the sysop's note; the board names itself in its packets
  int Line = 0;
};

struct LeagueConfig {
  std::string Dir;   // the program's directory, with a trailing "/": relative paths start there
  std::string Path;  // the file read
  std::string LeagueId;
  FtnAddress Address;
  std::string Board;  // empty: the BBS's name
  FtnAddress Hub;
  std::string Outbound, Inbound, KeyPath;  // absolute
  PublicKey HubKey{};
  std::vector<LeagueMember> Members;
  // Which settings were given, and on which line (0: not given).
  int LeagueLine = 0, AddressLine = 0, BoardLine = 0, HubLine = 0, OutboundLine = 0,
      InboundLine = 0, KeyLine = 0, HubKeyLine = 0;
  // Filled by ReadLeagueConfig.
  bool IsHub = false;
  KeySeed Seed{};  // this board's secret key, read from KeyPath
};

// The settings one row knows: its name and what it takes the value to.
using LeagueKeyword = SettingsKeyword<LeagueConfig>;
const std::vector<LeagueKeyword>& LeagueKeywords();

// The file's lines into config (its Dir set): a problem for each line it
// cannot use.
std::vector<ConfigProblem> ParseLeagueConfig(std::string_view text, LeagueConfig& config);
// What the league needs of the settings as a whole, without the files:
// every setting the board's part needs given, and the members' list sound.
std::vector<ConfigProblem> CheckLeagueSettings(LeagueConfig& config);

enum class ConfigUse : uint8_t {
  League,  // everything: the game's league and the verbs that send and toss
  Keygen,  // only Key
};
struct LeagueConfigRead {
  bool Found = false;  // false: no LEAGUE.CFG, and no league at all
  LeagueConfig Config;
  std::vector<ConfigProblem> Problems;
  bool Usable() const { return Found && Problems.empty(); }
};
// Reads dir's LEAGUE.CFG (found case-blind), checks the settings, that the
// folders exist and reads the secret key.
LeagueConfigRead ReadLeagueConfig(const std::string& dir, ConfigUse use);

// The secret key's file: a comment line, then the seed in 64 hexadecimal digits.
std::string SecretKeyFileText(const KeySeed& seed);
bool ParseSecretKeyFile(std::string_view text, KeySeed& seed);
std::string PublicKeyText(const PublicKey& key);
