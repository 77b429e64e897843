#include "door/league/outbound.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>

#include "platform/mail/mail_files.h"

namespace {

// Tries at a name of eight random hexadecimal digits before giving up: one
// taken already is as rare as a collision of two random 32-bit numbers.
constexpr int NameTries = 8;

std::string Reason(int err) {
  return std::strerror(err);
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Makes the node's folders in the outbound that the mailer has not made yet.
int MakeNodeFolders(const LeagueConfig& config, const BsoPlace& place) {
  std::string folder = WithoutTrailingSlashes(config.Outbound) + place.ZoneFolder;
  if (const int err = MakePrivateDirectory(folder); err != 0) return err;
  if (place.PointFolder.empty()) return 0;
  return MakePrivateDirectory(folder + "/" + place.PointFolder);
}

struct Spooled {
  std::string Name;
  LeaguePacket Packet;
};

// Moves one packet into the node's outbound under its lock and lists it in
// the flow file. What happened, for the log.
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
  std::string name = s.Name;
  int err = EEXIST;
  for (int i = 0; i < NameTries && err == EEXIST; ++i) {
    if (i > 0) name = PacketFileName(RandomFileNumber());
    err = MoveFileNoReplace(files.Spool + "/" + s.Name, out.Folder + name);
  }
  if (err != 0)
    return what + " waits in the spool: it cannot be moved to the outbound: " + Reason(err);
  err = AppendLine(out.Flow(), "^" + out.Folder + name, "\n");
  if (err != 0) {
    // Back to the spool, so that it is not left in the outbound unlisted.
    MoveFileNoReplace(out.Folder + name, files.Spool + "/" + s.Name);
    return what + " waits in the spool: " + out.Flow() + ": " + Reason(err);
  }
  return "queued " + (name == s.Name ? what : name + " (" + what + ")");
}

}  // namespace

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
    if (!IsRegularFilePath(path)) return WriteFileWhole(path, bytes, PrivateFileMode, false);
  }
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

Waiting WaitingPackets(const LeagueConfig& config, const LeagueFiles& files,
                       const std::vector<FtnAddress>& nodes) {
  Waiting waiting;
  std::vector<std::string> names;
  ListRegularFiles(files.Spool, names);
  for (const std::string& name : names) {
    std::string bytes, problem;
    bool over = false;
    LeaguePacket p;
    if (IsPacketFileName(name) &&
        ReadFileBounded(files.Spool + "/" + name, PacketSizeLimit, bytes, over) == 0 &&
        DecodePacket(bytes, p, problem))
      waiting.Spool.push_back(name + " for " + FtnAddressText(p.To));
  }
  for (const FtnAddress& node : nodes) {
    const NodeOutbound out = OutboundOf(config, node);
    std::string flow;
    bool over = false;
    if (ReadFileBounded(out.Flow(), 1024 * 1024, flow, over) != 0) continue;
    int count = 0;
    std::size_t at = 0;
    while (at < flow.size()) {
      std::size_t end = flow.find('\n', at);
      if (end == std::string::npos) end = flow.size();
      std::string line = flow.substr(at, end - at);
      at = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line.front() == '~') continue;  // sent, or to be skipped
      if (line.front() == '^' || line.front() == '#') line.erase(0, 1);
      const std::size_t slash = line.rfind('/');
      if (IsPacketFileName(line.substr(slash == std::string::npos ? 0 : slash + 1)) &&
          IsRegularFilePath(line))
        ++count;
    }
    if (count > 0) waiting.Outbound.emplace_back(node, count);
  }
  return waiting;
}
