/*
 * Turns the text of LEAGUE.CFG into a LeagueConfig and collects, line by line, what is wrong with
 * it. ReadLeagueConfig drives the work: the text is parsed through the Keywords table, whose rows
 * hand each value to a small taker, then the settings are judged together, then the folders and
 * the key file on disk. The order matters, since relative paths need Dir before the parse, and the
 * key checks need both IsHub and the seed. Problems are gathered instead of stopping at the first,
 * so a sysop sees as many as possible in one run.
 */
#include "door/league/league_config.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "door/league/league_data.h"
#include "door/state/door_files.h"
#include "door/term/files.h"
#include "platform/mail/mail_files.h"
#include "platform/text/ascii.h"

namespace {

// The key is written straight into the setting, so into counts only when this returns true.
bool TakeKey(PublicKey& into, std::string_view value, std::string& problem) {
  if (HexBytes(value, into.data(), into.size())) return true;
  problem = "a public key is 64 hexadecimal digits, as derrikon --league-keygen prints it";
  return false;
}

// Dir must be set before any path is taken: with Dir "/bbs/door/", "out" becomes "/bbs/door/out",
// while "/var/out" stays as it is. The value must not be empty, since its first character decides
// which.
bool TakePath(const LeagueConfig& c, std::string& into, std::string_view value,
              std::string& problem) {
  const std::string path = value.front() == '/' ? std::string(value) : c.Dir + std::string(value);
  // The length is judged after Dir is put in front, as the joined path is the one that gets
  // opened.
  if (!PathFits(path)) {
    problem = "the path is longer than Linux takes";
    return false;
  }
  into = path;
  return true;
}

bool TakeLeague(LeagueConfig& c, std::string_view v, int, std::string& problem) {
  if (ValidLeagueId(v)) {
    c.LeagueId = std::string(v);
    return true;
  }
  problem = "a league's ID is 1-32 letters, digits and \"-\"";
  return false;
}

// Shared by Board and Member lines, so a name the hub writes down for a member obeys the same
// limits as one a board gives itself. The length is counted in bytes.
bool BoardNameFits(std::string_view v, std::string& problem) {
  if (v.size() <= BoardNameCapacity && PrintableText(v) && !HasUtf8C1Control(v)) return true;
  problem = "a board's name is at most 40 characters, none of them a control character";
  return false;
}

bool TakeBoard(LeagueConfig& c, std::string_view v, int, std::string& problem) {
  if (!BoardNameFits(v, problem)) return false;
  c.Board = std::string(v);
  return true;
}

// Takes two words off the front of the value; whatever is left is the name, which may hold blanks
// or be missing.
bool TakeMember(LeagueConfig& c, std::string_view v, int line, std::string& problem) {
  LeagueMember m;
  m.Line = line;
  const std::string_view address = TakeWord(v);
  const std::string_view key = TakeWord(v);
  if (key.empty()) {
    problem = "a member is \"Member ADDRESS KEY [name]\"";
    return false;
  }
  // The tests run left to right and stop at the first failure, so problem holds the reason of that
  // one. A member joins the list only when its address, key and name have all passed.
  if (!ParseFtnAddress(address, m.Address, problem) || !TakeKey(m.Key, key, problem) ||
      !BoardNameFits(v, problem))
    return false;
  m.Name = std::string(v);
  c.Members.push_back(m);
  return true;
}

// Names a setting's line field once as a template argument, so that a row of the table needs no
// function of its own to reach it.
template <int LeagueConfig::*Field>
constexpr auto Once = GivenIn<LeagueConfig, Field>;

// A new setting needs a row here, a line field in LeagueConfig and, when it is required, a need
// call in CheckLeagueSettings. Member has no line field because it may be given many times; each
// LeagueMember keeps its own line.
const std::vector<LeagueKeyword> Keywords = {
    {"League", Once<&LeagueConfig::LeagueLine>, TakeLeague},
    {"Address", Once<&LeagueConfig::AddressLine>,
     [](LeagueConfig& c, std::string_view v, int, std::string& p) {
       return ParseFtnAddress(v, c.Address, p);
     }},
    {"Board", Once<&LeagueConfig::BoardLine>, TakeBoard},
    {"Hub", Once<&LeagueConfig::HubLine>,
     [](LeagueConfig& c, std::string_view v, int, std::string& p) {
       return ParseFtnAddress(v, c.Hub, p);
     }},
    {"Outbound", Once<&LeagueConfig::OutboundLine>,
     [](LeagueConfig& c, std::string_view v, int, std::string& p) {
       return TakePath(c, c.Outbound, v, p);
     }},
    {"Inbound", Once<&LeagueConfig::InboundLine>,
     [](LeagueConfig& c, std::string_view v, int, std::string& p) {
       return TakePath(c, c.Inbound, v, p);
     }},
    {"Key", Once<&LeagueConfig::KeyLine>,
     [](LeagueConfig& c, std::string_view v, int, std::string& p) {
       return TakePath(c, c.KeyPath, v, p);
     }},
    {"HubKey", Once<&LeagueConfig::HubKeyLine>,
     [](LeagueConfig& c, std::string_view v, int, std::string& p) {
       return TakeKey(c.HubKey, v, p);
     }},
    {"Member", nullptr, TakeMember},
};

void Add(std::vector<ConfigProblem>& problems, int line, std::string text) {
  problems.push_back(ConfigProblem{line, std::move(text)});
}

void CheckFolder(std::vector<ConfigProblem>& problems, int line, std::string_view name,
                 const std::string& path) {
  if (line == 0 || IsDirectoryPath(path)) return;
  Add(problems, line,
      std::string(name) + ": " + path +
          (NameTaken(path) ? " is not a folder"
                           : " does not exist (make it, or mend the path; binkd makes neither)"));
}

// Sets KeyRead only when the file was read and a seed parsed from it. A missing file gets its own
// message because the cure is to make one; for other failures the reason in why goes before the
// system's error text.
void ReadKey(LeagueConfig& c, std::vector<ConfigProblem>& problems) {
  std::string bytes, why;
  const int err = ReadSecretFile(c.KeyPath, bytes, why);
  if (err == ENOENT) {
    Add(problems, c.KeyLine,
        "Key: " + c.KeyPath + " does not exist (derrikon --league-keygen makes it)");
  } else if (err != 0) {
    Add(problems, c.KeyLine,
        "Key: " + c.KeyPath + " " +
            (why.empty() ? "cannot be read: " + std::string(std::strerror(err)) : why));
  } else if (!ParseSecretKeyFile(bytes, c.Seed)) {
    Add(problems, c.KeyLine, "Key: " + c.KeyPath + " holds no secret key of this door");
  } else {
    c.KeyRead = true;
  }
}

// A member given the hub's own key could post as the hub's members and the
// hub alike: the hub's sysop pasted the wrong line. A member's HubKey that is
// its own key is the same slip on a member: no table of the hub's would pass.
void CheckMemberKeys(const LeagueConfig& c, std::vector<ConfigProblem>& problems) {
  // Without a seed there is no own key to compare with, so ReadKey has to run first. ReadKey has
  // then already reported the reason, or the Key line itself is missing.
  if (!c.KeyRead) return;
  const PublicKey own = PublicKeyOf(c.Seed);
  if (!c.IsHub && c.HubKeyLine != 0 && c.HubKey == own)
    Add(problems, c.HubKeyLine,
        "HubKey: this is this board's own public key; give the key the hub's sysop sent");
  if (!c.IsHub) return;
  for (const LeagueMember& m : c.Members)
    if (m.Key == own)
      Add(problems, m.Line,
          "Member: " + FtnAddressText(m.Address) +
              " is given this board's own public key; give it the key its sysop sent");
}

}  // namespace

const std::vector<LeagueKeyword>& LeagueKeywords() {
  return Keywords;
}

std::vector<ConfigProblem> ParseLeagueConfig(std::string_view text, LeagueConfig& config) {
  return ParseSettings(text, DoorFileId::LeagueConfig, Keywords, config, &config.Malformed);
}

// Sets IsHub as well as reporting, so whatever depends on the board's part must come after it.
std::vector<ConfigProblem> CheckLeagueSettings(LeagueConfig& c) {
  std::vector<ConfigProblem> problems;
  const auto need = [&](int line, std::string_view name, std::string_view what) {
    // A setting whose line was there but could not be used already has a problem of its own;
    // calling it missing too would mislead the sysop.
    if (line == 0 && std::find(c.Malformed.begin(), c.Malformed.end(), name) == c.Malformed.end())
      Add(problems, 0, "no " + std::string(name) + " line (" + std::string(what) + ")");
  };
  need(c.LeagueLine, "League", "the league's ID");
  need(c.AddressLine, "Address", "this board's FTN address");
  need(c.HubLine, "Hub", "the hub's FTN address");
  need(c.OutboundLine, "Outbound", "the mailer's outbound folder for the hub's zone");
  need(c.InboundLine, "Inbound", "the mailer's secure inbound folder");
  need(c.KeyLine, "Key", "this board's secret key file");
  // Which part this board plays rests on both addresses, so nothing below can be judged without
  // them.
  if (c.AddressLine == 0 || c.HubLine == 0) return problems;
  // The domain may be left out on one side: 21:1/100 and 21:1/100@testnet are the same board, and
  // that board is the hub.
  c.IsHub = SameBoard(c.Address, c.Hub);
  if (!c.Address.Domain.empty() && !c.Hub.Domain.empty() && c.Address.Domain != c.Hub.Domain)
    Add(problems, c.HubLine,
        "Hub: " + FtnAddressText(c.Hub) + " is in another network than this board's Address (@" +
            c.Address.Domain + ")");
  if (c.IsHub && c.HubKeyLine != 0)
    Add(problems, c.HubKeyLine,
        "HubKey: this board is the hub, whose own key is the Key file's; only a member's " +
            std::string(DoorFileName(DoorFileId::LeagueConfig)) + " gives the hub's key");
  // An ordinary board knows only the hub's key. Each Member line is refused here, and the return
  // skips the checks of the list, which make sense only on the hub.
  if (!c.IsHub) {
    need(c.HubKeyLine, "HubKey", "the hub's public key");
    for (const LeagueMember& m : c.Members)
      Add(problems, m.Line,
          "Member: only the hub's " + std::string(DoorFileName(DoorFileId::LeagueConfig)) +
              " lists members (this board is not " + FtnAddressText(c.Hub) + ")");
    return problems;
  }
  for (std::size_t i = 0; i < c.Members.size(); ++i) {
    const LeagueMember& m = c.Members[i];
    const std::string text = "Member: " + FtnAddressText(m.Address);
    if (SameBoard(m.Address, c.Address)) {
      Add(problems, m.Line, text + " is this board, the hub");
    } else if (!m.Address.Domain.empty() && !c.Hub.Domain.empty() &&
               m.Address.Domain != c.Hub.Domain) {
      Add(problems, m.Line, text + " is in another network than the hub's (@" + c.Hub.Domain + ")");
    } else {
      for (std::size_t j = 0; j < i; ++j) {
        const LeagueMember& first = c.Members[j];
        // The address is tested before the key, so a line pasted twice is called a repeat and not
        // a shared key. The break leaves at most one such problem for a member.
        if (SameBoard(first.Address, m.Address)) {
          Add(problems, m.Line,
              text + " is listed twice (first on line " + std::to_string(first.Line) + ")");
          break;
        }
        // One key for two boards lets either post as the other.
        if (first.Key == m.Key) {
          Add(problems, m.Line,
              text + " has the public key of " + FtnAddressText(first.Address) + " (line " +
                  std::to_string(first.Line) + "): each board has a key of its own");
          break;
        }
      }
    }
    // One name for two boards shows one board's callers as the other's.
    if (m.Name.empty()) continue;
    // Names are compared as a reader sees them, so case and extra blanks do not make two names
    // differ.
    if (SameShownName(m.Name, c.Board)) {
      Add(problems, m.Line, text + " is given this board's name, " + c.Board);
      continue;
    }
    for (std::size_t j = 0; j < i; ++j)
      if (SameShownName(c.Members[j].Name, m.Name)) {
        Add(problems, m.Line,
            text + " is given the name of " + FtnAddressText(c.Members[j].Address) + " (line " +
                std::to_string(c.Members[j].Line) + "): each board has a name of its own");
        break;
      }
  }
  return problems;
}

LeagueConfigRead ReadLeagueConfig(const std::string& dir, ConfigUse use) {
  LeagueConfigRead read;
  SettingsText file = ReadSettingsText(dir, DoorFileId::LeagueConfig);
  read.Config.Path = file.Path;
  read.Found = file.Found;
  read.Problems = std::move(file.Problems);
  // Without a file there is no league and nothing to complain of: Found stays false and Problems
  // empty. A file that could not be read properly stops here with its problems.
  if (!read.Found || !read.Problems.empty()) return read;
  read.Config.Dir = dir;
  read.Problems = ParseLeagueConfig(file.Text, read.Config);
  LeagueConfig& c = read.Config;
  // Keygen needs only the path in KeyPath. The key file is not read, since it may not exist yet,
  // and missing settings other than Key are no hindrance.
  if (use == ConfigUse::Keygen) {
    if (c.KeyLine == 0 &&
        std::find(c.Malformed.begin(), c.Malformed.end(), "Key") == c.Malformed.end())
      Add(read.Problems, 0, "no Key line (this board's secret key file)");
    return read;
  }
  const std::vector<ConfigProblem> whole = CheckLeagueSettings(c);
  read.Problems.insert(read.Problems.end(), whole.begin(), whole.end());
  CheckFolder(read.Problems, c.OutboundLine, "Outbound", c.Outbound);
  CheckFolder(read.Problems, c.InboundLine, "Inbound", c.Inbound);
  // A toss of the outbound would take this board's own packets away before
  // the mailer sends them.
  if (c.InboundLine != 0 && c.OutboundLine != 0 && SamePlace(c.Inbound, c.Outbound))
    Add(read.Problems, c.InboundLine,
        "Inbound: " + c.Inbound +
            " is the Outbound folder; give binkd's secure inbound (its inbound line)");
  // Comes after CheckLeagueSettings, which sets IsHub, and before CheckMemberKeys, which needs the
  // seed.
  if (c.KeyLine != 0) ReadKey(c, read.Problems);
  CheckMemberKeys(c, read.Problems);
  std::stable_sort(read.Problems.begin(), read.Problems.end(),
                   [](const ConfigProblem& a, const ConfigProblem& b) { return a.Line < b.Line; });
  return read;
}

// The two opening lines start with ";", which ParseSecretKeyFile skips, so the text reads back to
// the same seed.
std::string SecretKeyFileText(const KeySeed& seed) {
  return "; This board's secret key for its Derrikon league: keep it to yourself.\n"
         "; Its public key is what derrikon --league prints.\n" +
         HexText(seed.data(), seed.size()) + "\n";
}

// The first line that is neither blank nor a comment decides: it is the seed or the file is
// refused, and lines after it are not looked at.
bool ParseSecretKeyFile(std::string_view text, KeySeed& seed) {
  for (std::string_view line : SettingsLines(text)) {
    line = TrimBlanks(line);
    if (line.empty() || line.front() == ';') continue;
    return HexBytes(line, seed.data(), seed.size());
  }
  return false;
}

// The same hexadecimal form that TakeKey reads from HubKey and Member lines.
std::string PublicKeyText(const PublicKey& key) {
  return HexText(key.data(), key.size());
}
