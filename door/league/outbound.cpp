#include "door/league/outbound.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>

#include "platform/mail/mail_files.h"
#include "platform/text/ascii.h"

namespace {

// Tries at a name of eight random hexadecimal digits before giving up: one
// taken already is as rare as a collision of two random 32-bit numbers.
constexpr int NameTries = 8;
constexpr std::size_t FlowSizeLimit = 1024 * 1024;

void (*stepHook)(std::string_view step) = nullptr;

std::string Reason(int err) {
  return std::strerror(err);
}

// The zone folder is a suffix joined directly to this path, so a slash left at the end would put
// it inside the outbound instead of beside it. A lone "/" is kept, as it is the root.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Makes the node's folders in the outbound that the mailer has not made yet.
int MakeNodeFolders(const LeagueConfig& config, const BsoPlace& place) {
  // Must build the same path as OutboundOf, or the packet would be moved to a folder that was not
  // made. The zone's folder comes first because the point's folder lies in it.
  std::string folder = WithoutTrailingSlashes(config.Outbound) + place.ZoneFolder;
  if (const int err = MakePrivateDirectory(folder); err != 0) return err;
  if (place.PointFolder.empty()) return 0;
  return MakePrivateDirectory(folder + "/" + place.PointFolder);
}

bool ReadSpooled(const std::string& path, LeaguePacket& p) {
  std::string bytes, problem;
  bool over = false;
  return ReadFileBounded(path, PacketSizeLimit, bytes, over) == 0 && !over &&
         DecodePacket(bytes, p, problem);
}

struct Spooled {
  std::string Name;
  LeaguePacket Packet;
};

// The paths a flow file lists, as the mailer reads them: a line's first
// character "^" or "#" says what to do once sent, "~" that it was sent.
std::vector<std::string> FlowPaths(const std::string& flow, bool withSent) {
  std::vector<std::string> paths;
  std::string text;
  bool over = false;
  if (ReadFileBounded(flow, FlowSizeLimit, text, over) != 0) return paths;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || (line.front() == '~' && !withSent)) continue;
    if (line.front() == '^' || line.front() == '#' || line.front() == '~') line.erase(0, 1);
    paths.push_back(line);
  }
  return paths;
}

// The flow file without the lines `drop` picks (each given without its end),
// rewritten only when one goes. Only under the node's lock, when the mailer
// does not read or write it.
template <typename Drop>
void Unlist(const std::string& flow, Drop drop) {
  std::string text;
  bool over = false;
  if (ReadFileBounded(flow, FlowSizeLimit, text, over) != 0 || over) return;
  std::string kept;
  bool dropped = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string_view line = std::string_view(text).substr(at, end - at);
    at = end;
    std::string_view bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.remove_suffix(1);
    if (drop(bare)) {
      dropped = true;
      continue;
    }
    kept.append(line);
  }
  if (dropped) WriteFileWhole(flow, kept, PrivateFileMode, false);
}

// A line of this door's own that lists a packet no longer there: left by a
// door killed after it wrote the line, whose packet stayed in the spool and
// was replaced there by a newer one.
bool StaleDoorLine(std::string_view line, const std::string& folder) {
  if (!line.starts_with('^')) return false;
  const std::string path(line.substr(1));
  return path.starts_with(folder) && path.find('/', folder.size()) == std::string::npos &&
         IsPacketFileName(path.substr(folder.size())) && !NameTaken(path);
}

// A name of the door's own in the outbound: a packet, or a node's flow file
// or busy lock.
bool DoorOutboundName(std::string_view name) {
  if (IsPacketFileName(name)) return true;
  if (name.size() != 12 || (!name.ends_with(".clo") && !name.ends_with(".bsy"))) return false;
  return std::all_of(name.begin(), name.begin() + 8, IsAsciiHexDigit);
}

// This board's packets for the node in its outbound folder that its flow
// file does not list (an earlier version killed between its move and its
// line left them so): listed now, for the mailer to carry. What was done,
// for the log.
template <typename Listed>
std::string ListLeftovers(const LeagueConfig& config, const NodeOutbound& out,
                          const FtnAddress& node, Listed isListed) {
  std::vector<std::string> names;
  ListRegularFiles(WithoutTrailingSlashes(out.Folder), names);
  std::string said;
  for (const std::string& name : names) {
    const std::string path = out.Folder + name;
    LeaguePacket p;
    if (!IsPacketFileName(name) || isListed(path) || !ReadSpooled(path, p) ||
        !SameBoard(p.From, config.Address) || !SameBoard(p.To, node))
      continue;
    if (AppendLine(out.Flow(), "^" + path, "\n") == 0)
      said += "listed " + path + ", which a door that was stopped left unlisted; ";
  }
  return said;
}

// Moves one packet into the node's outbound under its lock and lists it in
// the flow file. The line comes first and the packet after it, so that a
// process killed at any point leaves the packet in the spool or listed (a
// line whose file is not there yet is one the mailer passes over, and the
// next try uses it again). What happened, for the log.
std::string QueueOne(const LeagueConfig& config, const LeagueFiles& files, const Spooled& s) {
  const std::string node = FtnAddressText(s.Packet.To);
  const std::string what = s.Name + " for " + node + " (" + MonthText(s.Packet.Month) +
                           ", sequence " + std::to_string(s.Packet.Sequence) + ")";
  const BsoPlace place = BsoPlaceOf(s.Packet.To, config.Hub.Zone);
  if (const int err = MakeNodeFolders(config, place); err != 0)
    return what + " waits in the spool: the outbound cannot be used: " + Reason(err);
  const NodeOutbound out = OutboundOf(config, s.Packet.To);
  const NodeBusyLock lock(out.Busy());
  if (lock.Err == EEXIST)
    return what + " waits in the spool: the mailer is working with " + node + " (" + out.Busy() +
           ")";
  if (!lock.Held()) return what + " waits in the spool: " + out.Busy() + ": " + Reason(lock.Err);
  std::string said =
      lock.RemovedStale ? "removed " + out.Busy() + ", left by a door that was stopped; " : "";
  LeagueStep("node locked");
  for (const std::string& left :
       RemoveDeadProcessTemps(WithoutTrailingSlashes(out.Folder), DoorOutboundName))
    said += "removed " + out.Folder + left + ", left by a door that was stopped; ";
  Unlist(out.Flow(), [&](std::string_view l) { return StaleDoorLine(l, out.Folder); });
  const std::vector<std::string> listed = FlowPaths(out.Flow(), true);
  const auto isListed = [&](const std::string& path) {
    return std::find(listed.begin(), listed.end(), path) != listed.end();
  };
  const std::string relisted = ListLeftovers(config, out, s.Packet.To, isListed);
  // A name that is free in the outbound; the spool's own when it is.
  std::string name = s.Name;
  for (int i = 1; i < NameTries && NameTaken(out.Folder + name); ++i)
    name = PacketFileName(RandomFileNumber());
  if (NameTaken(out.Folder + name))
    return said + what + " waits in the spool: no free name in " + out.Folder;
  const std::string line = "^" + out.Folder + name;
  const bool append = !isListed(out.Folder + name);
  if (append) {
    if (const int err = AppendLine(out.Flow(), line, "\n"); err != 0)
      return said + what + " waits in the spool: " + out.Flow() + ": " + Reason(err);
  }
  LeagueStep("listed");
  if (const int err = MoveFileNoReplace(files.Spool + "/" + s.Name, out.Folder + name); err != 0) {
    if (append) Unlist(out.Flow(), [&](std::string_view l) { return l == line; });
    return said + what + " waits in the spool: it cannot be moved to the outbound: " + Reason(err);
  }
  LeagueStep("moved");
  return said + relisted + "queued " + (name == s.Name ? what : name + " (" + what + ")") + " as " +
         out.Folder + name;
}

}  // namespace

void SetLeagueStepHook(void (*hook)(std::string_view step)) {
  stepHook = hook;
}

void LeagueStep(std::string_view step) {
  if (stepHook != nullptr) stepHook(step);
}

// For 21:1/100 in the hub's zone BSO names the files after net and node in hexadecimal:
// 00010064.clo and 00010064.bsy, directly in the outbound.
NodeOutbound OutboundOf(const LeagueConfig& config, const FtnAddress& node) {
  const BsoPlace place = BsoPlaceOf(node, config.Hub.Zone);
  std::string folder = WithoutTrailingSlashes(config.Outbound) + place.ZoneFolder + "/";
  if (!place.PointFolder.empty()) folder += place.PointFolder + "/";
  return NodeOutbound{folder, place.Base};
}

int SpoolPacket(const LeagueConfig& config, const LeagueFiles& files, const LeaguePacket& packet,
                std::string& name) {
  if (const int err = MakePrivateDirectory(files.Spool); err != 0) return err;
  const std::string bytes = EncodePacket(packet, config.Seed);
  for (int i = 0; i < NameTries; ++i) {
    name = PacketFileName(RandomFileNumber());
    const std::string path = files.Spool + "/" + name;
    // The look and the write are two steps. They fit together because the work that spools packets
    // holds the league's update lock.
    if (!IsRegularFilePath(path)) return WriteFileWhole(path, bytes, PrivateFileMode, false);
  }
  // Reached when all eight names drawn were in use; nothing has been written then.
  return EEXIST;
}

std::vector<std::string> FlushSpool(const LeagueConfig& config, const LeagueFiles& files) {
  std::vector<std::string> log;
  std::vector<std::string> names;
  if (ListRegularFiles(files.Spool, names) != 0) return log;
  // The newest of each node and kind; the others are older snapshots.
  std::map<std::tuple<std::string, int, int>, Spooled> newest;
  for (const std::string& name : names) {
    if (!IsPacketFileName(name)) continue;
    const std::string path = files.Spool + "/" + name;
    std::string bytes, problem;
    bool over = false;
    Spooled s{name, {}};
    if (ReadFileBounded(path, PacketSizeLimit, bytes, over) != 0) continue;
    if (!DecodePacket(bytes, s.Packet, problem)) {
      // Only a crash halfway through writing leaves one: the next send repairs it.
      RemoveFile(path);
      log.push_back("removed " + name + " from the spool: " + problem);
      continue;
    }
    // A member's months each go: the one before may carry a late score.
    const int month = s.Packet.Kind == PacketKind::MemberMonth ? s.Packet.Month : 0;
    const auto key =
        std::make_tuple(FtnAddressText(s.Packet.To), static_cast<int>(s.Packet.Kind), month);
    auto [at, fresh] = newest.try_emplace(key, s);
    if (fresh) continue;
    Spooled& older = at->second.Packet.Sequence < s.Packet.Sequence ? at->second : s;
    RemoveFile(files.Spool + "/" + older.Name);
    log.push_back("removed " + older.Name + " from the spool: a newer packet replaces it");
    if (&older == &at->second) at->second = s;
  }
  for (const auto& [key, s] : newest) log.push_back(QueueOne(config, files, s));
  return log;
}

namespace {

WaitingPacket WaitingOf(const std::string& path, const FtnAddress& node) {
  WaitingPacket w{path, node};
  LeaguePacket p;
  if (ReadSpooled(path, p)) {
    w.To = p.To;
    w.Month = p.Month;
    w.Sequence = p.Sequence;
  }
  w.AgeSeconds = FileAgeSeconds(path);
  return w;
}

}  // namespace

Waiting WaitingPackets(const LeagueConfig& config, const LeagueFiles& files,
                       const std::vector<FtnAddress>& nodes) {
  Waiting waiting;
  std::vector<std::string> names;
  ListRegularFiles(files.Spool, names);
  for (const std::string& name : names) {
    LeaguePacket p;
    if (IsPacketFileName(name) && ReadSpooled(files.Spool + "/" + name, p))
      waiting.Spool.push_back(WaitingOf(files.Spool + "/" + name, p.To));
  }
  for (const FtnAddress& node : nodes) {
    for (const std::string& path : FlowPaths(OutboundOf(config, node).Flow(), false)) {
      const std::size_t slash = path.rfind('/');
      if (IsPacketFileName(path.substr(slash == std::string::npos ? 0 : slash + 1)) &&
          IsRegularFilePath(path))
        waiting.Outbound.push_back(WaitingOf(path, node));
    }
  }
  return waiting;
}

uint64_t HighestSpooledSequence(const LeagueConfig& config, const LeagueFiles& files) {
  uint64_t highest = 0;
  std::vector<std::string> names;
  ListRegularFiles(files.Spool, names);
  for (const std::string& name : names) {
    LeaguePacket p;
    if (IsPacketFileName(name) && ReadSpooled(files.Spool + "/" + name, p) &&
        SameBoard(p.From, config.Address))
      highest = std::max(highest, p.Sequence);
  }
  return highest;
}
