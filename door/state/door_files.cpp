/*
 * Holds one constant table of the door's files and answers questions about it: a row by its id, a
 * name by its id, a text with its {Key} marks filled in, and the tab-separated listing. Lookups by
 * id index the table directly, while keys are found by going through the rows. Nothing here
 * changes after compilation, so calls need no set-up and no particular order.
 */
#include "door/state/door_files.h"

#include <array>

namespace {

using enum DoorFileId;
using enum DoorFileOwner;

// A row that stops early takes the defaults of DoorFile: no folder, no leftovers, and Keep on
// install.
constexpr std::array Files{
    DoorFile{ScoreTable, "DERRBBS.DAT", "table", "the hall of fame's table", HallOfFame, false,
             Leftovers::Beside, OnInstall::Report},
    DoorFile{ScoreLock, "DERRBBS.LCK", "table-lock", "the hall of fame's update lock", HallOfFame},
    DoorFile{Bulletin, "DERHOF.TXT", "bulletin", "the hall of fame's bulletin", HallOfFame, false,
             Leftovers::Beside, OnInstall::Report},
    DoorFile{ErrorLog, "DERERR.LOG", "error-log", "the error log", Door},
    DoorFile{Instructions, "DERRIKON.INS", "instructions", "the instructions", Door, false,
             Leftovers::None, OnInstall::Copy},
    DoorFile{LeagueConfig, "LEAGUE.CFG", "league-config", "the league's settings", League},
    DoorFile{LeagueState, "DERLEAG.DAT", "league-state", "what this board keeps of its league",
             League, false, Leftovers::Beside},
    DoorFile{LeagueLock, "DERLEAG.LCK", "league-lock", "the league's update lock", League},
    DoorFile{LeagueLog, "DERLEAG.LOG", "league-log", "the league's log", League},
    DoorFile{LeagueBulletin, "DERLEAG.TXT", "league-bulletin", "the league's table for callers",
             League, false, Leftovers::Beside},
    DoorFile{LeagueSpool, "DERLEAG.SPL", "league-spool", "packets the mailer's lock kept back",
             League, true, Leftovers::Inside},
    DoorFile{LeagueRefused, "DERLEAG.BAD", "league-refused",
             "packets refused, each with its reason beside it", League, true},
    DoorFile{BoardsConfig, "BOARDS.CFG", "boards-config", "the boards this door server serves",
             Door},
    DoorFile{ServerLog, "DERSERV.LOG", "server-log", "the door server's log of connections", Door},
    DoorFile{NodeLocks, "DERNODES.LCK", "node-locks", "the door server's node locks", Door},
};

// The rows in the order of their ids, so that DoorFileOf is an index.
constexpr bool InIdOrder() {
  for (std::size_t i = 0; i < Files.size(); ++i)
    if (static_cast<std::size_t>(Files[i].Id) != i) return false;
  return true;
}
// A row out of place stops the build. The check walks the rows, not the ids, so a new id at the
// end of DoorFileId needs its row added here as well.
static_assert(InIdOrder());

std::string_view InstallWord(OnInstall install) {
  switch (install) {
    case OnInstall::Report:
      return "report";
    case OnInstall::Copy:
      return "copy";
    case OnInstall::Keep:
      break;
  }
  return "keep";
}

}  // namespace

std::span<const DoorFile> DoorFiles() {
  return Files;
}

// The id is not range-checked. The table is constexpr, so it is ready even while the global
// TheDoor takes its default file names from it during static initialization.
const DoorFile& DoorFileOf(DoorFileId id) {
  return Files[static_cast<std::size_t>(id)];
}

std::string_view DoorFileName(DoorFileId id) {
  return DoorFileOf(id).Name;
}

std::string ExpandDoorFileNames(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    const std::size_t close = open == text.npos ? text.npos : text.find('}', open);
    // Without a closing brace from here on no later key can be complete either, so the rest is
    // copied as it stands.
    if (close == text.npos) break;
    out.append(text.substr(at, open - at));
    const std::string_view key = text.substr(open + 1, close - open - 1);
    const DoorFile* named = nullptr;
    for (const DoorFile& f : Files)
      if (f.Key == key) named = &f;
    // Only the brace is passed over, so a key inside the failed span is still found: "{x {table}"
    // gives "{x DERRBBS.DAT".
    if (named == nullptr) {  // a brace that starts no key stays, and the text after it is read on
      out.push_back('{');
      at = open + 1;
      continue;
    }
    // The name goes straight to the output and is not searched for keys again.
    out.append(named->Name);
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

std::string DoorFilesListing() {
  std::string out;
  for (const DoorFile& f : Files) {
    out.append(f.Name);
    if (f.Folder) out.push_back('/');
    out.append("\t").append(InstallWord(f.Install)).append("\t").append(f.What).append("\n");
  }
  return out;
}
