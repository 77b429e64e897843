#include "door/league/league_work.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include "door/league/league_page.h"
#include "door/league/league_web.h"
#include "door/league/outbound.h"
#include "door/shell/web_page.h"
#include "door/state/door_files.h"
#include "door/state/door_state.h"
#include "platform/host/host_io.h"
#include "platform/mail/mail_files.h"
#include "platform/text/ascii.h"

namespace {

// What came into the inbound under a packet's name.
struct Arrival {
  std::string Name;
  std::string Bytes;
  bool Over = false;
  bool Decoded = false;
  uint64_t Sequence = 0;
  bool Refused = false;  // judged again from the refused folder
};

// What an arrival's bytes say of it: a packet, and its sequence number.
void DecodeArrival(Arrival& a) {
  LeaguePacket p;
  std::string problem;
  a.Decoded = !a.Over && DecodePacket(a.Bytes, p, problem);
  a.Sequence = p.Sequence;
}

std::string Reason(int err) {
  return std::strerror(err);
}

LeagueResult Failed(std::string problem, std::vector<std::string> lines = {}) {
  return LeagueResult{false, std::move(problem), std::move(lines)};
}

// The state under the lock, for one piece of work that changes it.
struct LockedState {
  std::string Dir;
  LeagueFiles Files;
  LeagueLock Lock;
  // Held from the lock on: a piece of work is never cut short between its
  // files by a signal, only by SIGKILL or a crash, which it is ordered for.
  EndSignalsHeld Signals;
  LeagueState State;
  std::string Problem;
  std::vector<std::string> Lines;
  bool Changed = false;  // the state must be saved even when the work changes nothing
  LockedState(const LeagueConfig& config, int attempts, bool confirmsId)
      : Dir(config.Dir), Files(LeagueFilesIn(Dir)), Lock(Files, attempts) {
    if (!Lock.Held) {
      Problem = "the league's files are busy: another node or toss holds " + Files.Lock;
      return;
    }
    RemoveLeftovers();
    bool missing = false;
    if (!LoadLeagueState(Files, config.LeagueId, State, Problem, missing)) {
      LeagueLog(Files, {Problem});
      return;
    }
    // A process killed after it spooled a packet and before it saved the
    // state signed a number the state does not hold: the next is above it,
    // so that no number ever signs two different packets.
    State.OwnSequence = std::max(State.OwnSequence, HighestSpooledSequence(config, Files));
    // A board whose log is there has had a state before: it is lost, not new.
    if (missing && IsRegularFilePath(Files.Log))
      Lines.push_back(
          Files.State + " was not there: " +
          (config.IsHub ? std::string("this board's months come again from its hall of fame, the "
                                      "members' with their next packets; last month's three and "
                                      "the all-time best hold only what those bring")
                        : std::string("this board's months come again from its hall of fame, "
                                      "the league's table with the hub's next one")));
    if (AsciiSameBlind(State.LeagueId, config.LeagueId)) {
      if (!State.PendingId.empty()) {
        Lines.push_back("the league ID is " + State.LeagueId + " again: the change to " +
                        State.PendingId + " is not made");
        State.PendingId.clear();
        Changed = true;
      }
      return;
    }
    ChangeLeagueId(config, confirmsId);
  }
  bool Ok() const { return Problem.empty(); }
  // LEAGUE.CFG names another league than the table's: the table set aside
  // under that ID comes back; a new ID is taken only by the sysop's verb
  // (confirmsId), and the table it replaces is set aside. A toss or a game
  // does nothing under it: a typo mended loses nothing.
  void ChangeLeagueId(const LeagueConfig& config, bool confirmsId) {
    const std::string setAside = Files.SetAside;
    LeagueState old;
    bool none = false;
    std::string problem;
    if (LoadLeagueState(setAside, config.LeagueId, old, problem, none) && !none &&
        AsciiSameBlind(old.LeagueId, config.LeagueId)) {
      State.PendingId.clear();
      if (const int err = SaveLeagueState(setAside, State); err != 0) {
        Problem = setAside + " cannot be written: " + Reason(err);
        return;
      }
      Lines.push_back("the league ID is " + config.LeagueId + " again: its table comes back from " +
                      setAside + ", and the table of " + State.LeagueId + " is set aside there");
      old.PendingId.clear();
      State = std::move(old);
      Changed = true;
      return;
    }
    if (confirmsId) {
      State.PendingId.clear();
      if (const int err = SaveLeagueState(setAside, State); err != 0) {
        Problem = setAside + " cannot be written: " + Reason(err);
        return;
      }
      Lines.push_back("a new league ID, " + config.LeagueId + ": the table of " + State.LeagueId +
                      " is set aside in " + setAside + " (League " + State.LeagueId + " in " +
                      std::string(DoorFileName(DoorFileId::LeagueConfig)) + " brings it back)");
      State = LeagueState();
      State.LeagueId = config.LeagueId;
      Changed = true;
      return;
    }
    Problem = std::string(DoorFileName(DoorFileId::LeagueConfig)) + " gives the league ID " +
              config.LeagueId + ", and this board's table is of " + State.LeagueId +
              ": nothing was done. If it is a typo, mend the League line; if the league has a "
              "new ID, run derrikon --league-send: it starts the new league and sets the table "
              "of " +
              State.LeagueId + " aside in " + setAside;
    if (!AsciiSameBlind(State.PendingId, config.LeagueId)) {
      State.PendingId = config.LeagueId;
      SaveLeagueState(Files, State);
    }
    LeagueLog(Files, {Problem});
  }
  // Every writer of these files holds the lock while it writes, so a
  // temporary file found now was left by a process killed halfway. Where the
  // file system cannot lock, the lock proves nothing and they stay.
  void RemoveLeftovers() {
    if (!FileLockHeld(Files.Lock)) return;
    for (const DoorFile& f : DoorFiles()) {
      if (f.Owner != DoorFileOwner::League) continue;
      const std::string path = f.Id == DoorFileId::LeaguePage ? WebPagePath(f.Id, Files.Bulletin)
                                                              : Dir + std::string(f.Name);
      if (f.Left == Leftovers::Beside) RemoveLeftoverTemps(path);
      if (f.Left != Leftovers::Inside) continue;
      std::vector<std::string> names;
      ListRegularFiles(path, names);
      for (const std::string& name : names)
        if (name.starts_with(".") && name.ends_with(".tmp")) RemoveFile(path + "/" + name);
    }
  }
};

std::vector<FtnAddress> AllMembers(const LeagueConfig& config) {
  std::vector<FtnAddress> all;
  for (const LeagueMember& m : config.Members) all.push_back(m.Address);
  return all;
}

// The hub's table to each of targets, under one new sequence number.
void QueueTables(const LeagueConfig& config, const LeagueFiles& files, LeagueState& state,
                 const std::vector<FtnAddress>& targets, const LocalDateTime& now,
                 std::vector<std::string>& lines) {
  // Taken once before the loop, so that the tables of one round carry the same number whichever
  // member receives them.
  const uint64_t sequence = NextSequence(state, now);
  for (const LeagueMember& m : config.Members) {
    // Walking the members rather than the targets gives a board that is named twice among the
    // targets one table, and a target that is not a member none.
    if (std::none_of(targets.begin(), targets.end(),
                     [&](const FtnAddress& t) { return SameBoard(t, m.Address); }))
      continue;
    // Looked up afresh for each member, because the push_back below can move the entries an
    // earlier pointer led to.
    LeagueBoard* board = FindBoard(state, m.Address);
    if (board == nullptr) {
      state.Boards.push_back(LeagueBoard{});
      board = &state.Boards.back();
      board->Address = m.Address;
      board->Name = m.Name;
    }
    // Noted in memory before the packet is built and spooled; it lasts once the caller saves the
    // state. A failed write adds a line and the loop goes on, so one member's trouble does not
    // keep the table from the others.
    board->SentSequence = sequence;
    board->Sent = StampOf(now);
    std::string name;
    if (const int err =
            SpoolPacket(config, files, TablePacket(config, state, m.Address, sequence), name);
        err != 0)
      lines.push_back("the table for " + FtnAddressText(m.Address) +
                      " cannot be written to the spool: " + Reason(err));
  }
}

// Out of the inbound into the refused folder, with the reason beside it.
void SetAside(const LeagueConfig& config, const LeagueFiles& files, const std::string& name,
              const std::string& reason, std::vector<std::string>& lines) {
  const std::string what = "refused " + name + ": " + reason;
  if (const int err = MakePrivateDirectory(files.Refused); err != 0) {
    lines.push_back(what + "; it stays in the inbound: " + files.Refused + ": " + Reason(err));
    return;
  }
  std::string kept;
  int err = EEXIST;
  for (int n = 0; err == EEXIST && n < 1000; ++n) {
    kept = n == 0 ? name : name + "." + std::to_string(n);
    err = MoveFileNoReplace(config.Inbound + "/" + name, files.Refused + "/" + kept);
  }
  if (err != 0) {
    lines.push_back(what + "; it stays in the inbound: " + Reason(err));
    return;
  }
  const std::string came = kept == name ? kept : kept + " (came as " + name + ")";
  WriteFileWhole(files.Refused + "/" + kept + ".txt",
                 StampText(StampOf(ClockLocalNow())) + " " + came + ": " + reason + "\r\n",
                 PrivateFileMode, false);
  lines.push_back(what + " (kept as " + files.Refused + "/" + kept + ")");
}

// The bulletin, and its web page with it, when what they show changed.
void WriteBulletin(const LeagueConfig& config, const LeagueFiles& files, const LeagueState& state,
                   const LeagueNow& now, std::vector<std::string>& lines) {
  const LeagueView view = ViewOfLeague(config, state, now);
  const std::string text = LeagueBulletinText(view, config.LeagueId);
  std::string old;
  bool over = false;
  // A bulletin is public, as DERHOF.TXT is; one left 0600 by an earlier
  // version of the door is opened to the BBS too.
  if (FileModeBits(files.Bulletin) == static_cast<int>(PrivateFileMode))
    SetFileModeBits(files.Bulletin, BulletinFileMode);
  if (ReadFileBounded(files.Bulletin, text.size(), old, over) == 0 && !over && old == text) return;
  if (const int err = WriteFileWhole(files.Bulletin, text, BulletinFileMode, true); err != 0)
    lines.push_back(files.Bulletin + " cannot be written: " + Reason(err));
  const std::string page = WebPagePath(DoorFileId::LeaguePage, files.Bulletin);
  if (const int err = WriteWebPage(
          page, LeagueWebPage(view, config.LeagueId, LeagueBoardName(config, state), now.Local));
      err != 0)
    lines.push_back(page + " cannot be written: " + Reason(err));
}

// The end of every piece of work: the spool to the outbound, the bulletin,
// the log.
LeagueResult Finish(const LeagueConfig& config, LockedState& locked, const LeagueNow& now) {
  const std::vector<std::string> flushed = FlushSpool(config, locked.Files);
  locked.Lines.insert(locked.Lines.end(), flushed.begin(), flushed.end());
  WriteBulletin(config, locked.Files, locked.State, now, locked.Lines);
  LeagueLog(locked.Files, locked.Lines);
  return LeagueResult{true, {}, locked.Lines};
}

std::string Taken(const LeaguePacket& p, const std::string& name) {
  if (p.Kind == PacketKind::HubTable)
    return "took " + name + ": the hub's table of " + MonthText(p.Month) + ", sequence " +
           std::to_string(p.Sequence);
  return "took " + name + ": " + FtnAddressText(p.From) + "'s month " + MonthText(p.Month) +
         ", sequence " + std::to_string(p.Sequence) + ", " + Counted(p.Scores.size(), "score");
}

// The hub's part before its work: its month, the boards its list names and
// the names beside their callers.
MonthChange HubBefore(const LeagueConfig& config, LeagueState& state, const LeagueNow& now,
                      std::vector<std::string>& lines) {
  const MonthChange change = HubMonth(state, config, now, lines);
  DropRemovedBoards(state, config, lines);
  NameBoards(state, config);
  return change;
}

// The packets refused as stale or future-dated, to be judged again once the
// month a clock that ran ahead made is undone: they were refused by that clock.
void RefusedByTheClock(const LeagueFiles& files, std::vector<Arrival>& arrivals) {
  for (const RefusedPacket& r : RefusedPackets(files)) {
    if (!IsPacketFileName(r.Name.substr(0, 12)) ||
        (r.Reason.find(": stale: ") == std::string::npos &&
         r.Reason.find(": future-dated: ") == std::string::npos))
      continue;
    Arrival a{r.Name, {}, false, false, 0, true};
    if (ReadFileBounded(files.Refused + "/" + r.Name, PacketSizeLimit, a.Bytes, a.Over) != 0)
      continue;
    DecodeArrival(a);
    arrivals.push_back(std::move(a));
  }
}

// This board's own months from its hall of fame (see PutOwnMonths); a
// member spools each one put for the hub. False with the problem when a
// packet cannot be written.
bool OwnMonths(const LeagueConfig& config, LockedState& locked, const LeagueNow& now, OwnPut put,
               std::string& problem) {
  LeagueState& state = locked.State;
  ScoreTable table;
  if (!LoadScoreTable(table)) table = NewScoreTable(now.Local);
  const std::string boardName = LeagueBoardName(config, state);
  for (const int month :
       PutOwnMonths(state, config.Address, boardName, table, now.Today, now.Local, put)) {
    const LeagueBoard& own = *FindBoard(state, config.Address);
    uint64_t sequence = 0;
    const std::size_t scores = ListOf(own, month, &sequence)->size();
    locked.Lines.push_back("this board's month " + MonthText(month) + ": " +
                           Counted(scores, "score") + ", sequence " + std::to_string(sequence));
    std::string name;
    if (config.IsHub) continue;
    if (const int err =
            SpoolPacket(config, locked.Files, OwnMonthPacket(config, state, month), name);
        err != 0) {
      problem = locked.Files.Spool + ": the packet cannot be written: " + Reason(err);
      return false;
    }
  }
  return true;
}

// The hub's table merged and queued: to every member when it changed, else
// to the senders only (their receipts). A table poorer than the one before
// in the same month is said so.
void HubAfter(const LeagueConfig& config, LockedState& locked, const LeagueState& before,
              const std::vector<FtnAddress>& senders, bool always, const LocalDateTime& now) {
  LeagueState& state = locked.State;
  MergeBoards(state);
  const bool changed = state.Table != before.Table || state.Month != before.Month;
  const std::vector<FtnAddress> targets = always || changed ? AllMembers(config) : senders;
  if (targets.empty()) return;
  if (changed && state.Month == before.Month && before.LeagueId == state.LeagueId)
    if (const std::string poorer = TablePoorer(before.Table, state.Table); !poorer.empty())
      locked.Lines.push_back("the table sent holds less than the one before in " + poorer +
                             " (the lines before say why)");
  QueueTables(config, locked.Files, state, targets, now, locked.Lines);
}

}  // namespace

std::string LeagueBoardName(const LeagueConfig& config, const LeagueState& state) {
  if (!config.Board.empty()) return CleanText(config.Board, BoardNameCapacity);
  // A verb run by the mailer or cron has no BKIBBS: it keeps the name the
  // board's doors last sent, so that the name does not flip with who sent last.
  const LeagueBoard* own = FindBoard(state, config.Address);
  if (TheDoor.BbsName == DefaultBbsName && own != nullptr && !own->Name.empty()) return own->Name;
  return CleanText(TheDoor.BbsName, BoardNameCapacity);
}

LeagueResult SendOwnMonth(const LeagueConfig& config, int lockAttempts, bool confirmsId,
                          OwnPut put) {
  LockedState locked(config, lockAttempts, confirmsId);
  if (!locked.Ok()) return Failed(locked.Problem, locked.Lines);
  LeagueState& state = locked.State;
  const LeagueState before = state;
  const LeagueNow now = LeagueClockNow();
  if (config.IsHub) HubBefore(config, state, now, locked.Lines);
  std::string problem;
  if (!OwnMonths(config, locked, now, put, problem)) return Failed(problem);
  const bool always = put != OwnPut::IfChanged;
  if (config.IsHub) HubAfter(config, locked, before, {}, always, now.Local);
  LeagueStep("spooled");
  if (always || locked.Changed || !(state == before))
    if (const int err = SaveLeagueState(locked.Files, state); err != 0)
      return Failed(locked.Files.State + " cannot be written: " + Reason(err));
  LeagueStep("saved");
  return Finish(config, locked, now);
}

LeagueResult TossInbound(const LeagueConfig& config, int lockAttempts) {
  LockedState locked(config, lockAttempts, false);
  if (!locked.Ok()) return Failed(locked.Problem, locked.Lines);
  LeagueState& state = locked.State;
  std::vector<std::string>& lines = locked.Lines;
  const LeagueState before = state;
  const LeagueNow now = LeagueClockNow();
  const MonthChange change =
      config.IsHub ? HubBefore(config, state, now, lines) : MonthChange::None;

  std::vector<std::string> names;
  if (const int err = ListRegularFiles(config.Inbound, names); err != 0)
    return Failed("the inbound " + config.Inbound + " cannot be read: " + Reason(err));
  std::vector<Arrival> arrivals;
  for (const std::string& name : names) {
    if (!IsArrivedPacketName(name)) continue;
    Arrival a{name, {}, false, false, 0};
    if (const int err =
            ReadFileBounded(config.Inbound + "/" + name, PacketSizeLimit, a.Bytes, a.Over);
        err != 0) {
      lines.push_back("cannot read " + name + " in the inbound: " + Reason(err));
      continue;
    }
    DecodeArrival(a);
    arrivals.push_back(std::move(a));
  }
  if (change == MonthChange::ClockError) RefusedByTheClock(locked.Files, arrivals);
  // Oldest first, so that packets of one board that came together are each
  // taken in turn rather than the older ones refused.
  std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) {
    return std::tie(a.Decoded, a.Sequence) < std::tie(b.Decoded, b.Sequence);
  });

  std::vector<std::string> taken, takenBack;
  std::vector<std::pair<std::string, std::string>> refused;
  std::vector<FtnAddress> senders;
  // Packets the state holds already, found again, and the older ones of
  // their boards and months: a toss stopped before it removed what it took
  // leaves them together, and an older one then is no replay.
  std::vector<std::pair<FtnAddress, int>> left;
  struct OlderOne {
    std::string Name, Reason;
    FtnAddress From;
    int Month;
  };
  std::vector<OlderOne> older;
  for (const Arrival& a : arrivals) {
    LeaguePacket p;
    const Verdict v =
        a.Over
            ? Verdict{false, "oversized: more than " + std::to_string(PacketSizeLimit) + " bytes"}
            : JudgePacket(config, state, a.Bytes, now, p);
    if (v.HeldAlready && !a.Refused) {
      taken.push_back(a.Name);
      left.emplace_back(p.From, p.Month);
      lines.push_back("removed " + a.Name + ": taken already (sequence " +
                      std::to_string(p.Sequence) +
                      "), by a toss that stopped before it removed it");
      continue;
    }
    if (v.Older && !a.Refused) {
      older.push_back(OlderOne{a.Name, v.Reason, p.From, p.Month});
      continue;
    }
    if (!v.Taken) {
      if (!a.Refused) refused.emplace_back(a.Name, v.Reason);
      continue;
    }
    TakePacket(config, state, p, StampOf(now.Local));
    (a.Refused ? takenBack : taken).push_back(a.Name);
    senders.push_back(p.From);
    lines.push_back(Taken(p, a.Name) +
                    (a.Refused ? " (refused by that clock, from " + locked.Files.Refused + ")"
                               : std::string()));
  }
  for (const OlderOne& o : older) {
    if (std::none_of(left.begin(), left.end(), [&](const auto& l) {
          return SameBoard(l.first, o.From) && l.second == o.Month;
        })) {
      refused.emplace_back(o.Name, o.Reason);
      continue;
    }
    taken.push_back(o.Name);
    lines.push_back("removed " + o.Name + ": " + o.Reason +
                    ", which was left with it by a toss that stopped before it removed them");
  }
  // What this board's own sends missed (a game's end that did not get the
  // lock, a month's end) goes now; a member whose months the hub's table says
  // it holds none of sends them again (the hub lost its table).
  const LeagueBoard* own = FindBoard(state, config.Address);
  const bool hubHoldsNone = !config.IsHub && !senders.empty() && state.HeldMonth == 0 &&
                            own != nullptr && own->Month != 0;
  std::string problem;
  if (!OwnMonths(config, locked, now, hubHoldsNone ? OwnPut::Both : OwnPut::IfChanged, problem))
    return Failed(problem, lines);
  if (config.IsHub) HubAfter(config, locked, before, senders, false, now.Local);
  if (locked.Changed || !(state == before)) {
    if (const int err = SaveLeagueState(locked.Files, state); err != 0)
      return Failed(locked.Files.State + " cannot be written: " + Reason(err), lines);
  }
  LeagueStep("saved");
  // Only now that the state holds them: a crash before leaves them to be
  // tossed again, and removed then as the packets the state holds.
  for (const std::string& name : taken) RemoveFile(config.Inbound + "/" + name);
  for (const std::string& name : takenBack) {
    RemoveFile(locked.Files.Refused + "/" + name);
    RemoveFile(locked.Files.Refused + "/" + name + ".txt");
  }
  LeagueStep("removed");
  for (const auto& [name, reason] : refused) SetAside(config, locked.Files, name, reason, lines);
  return Finish(config, locked, now);
}

bool ReadLeagueView(const LeagueConfig& config, LeagueView& view, LeagueState& state,
                    std::string& problem) {
  bool missing = false;
  // The state is only ever replaced whole: reading it needs no lock.
  if (!LoadLeagueState(LeagueFilesIn(config.Dir), config.LeagueId, state, problem, missing))
    return false;
  view = ViewOfLeague(config, state, LeagueClockNow());
  return true;
}

std::vector<std::string> LeagueNotes(const LeagueConfig& config, const LeagueState& state) {
  std::vector<std::string> notes;
  const LeagueNow now = LeagueClockNow();
  const std::string held = MonthText(state.Month) + ", held in " +
                           std::string(DoorFileName(DoorFileId::LeagueState)) +
                           ", is ahead of this board's clock (" + MonthText(now.Today) + ")";
  if (MonthIsClockError(state, config, now))
    notes.push_back("The month " + held +
                    " and of every member's month: a clock that ran ahead made it, and the next "
                    "toss takes the league back to " +
                    MonthText(now.Today) + ".");
  else if (config.IsHub && state.Month > now.Latest)
    notes.push_back("The month " + held +
                    ", and members' months are of it: check this board's clock.");
  else if (!config.IsHub && state.Month > now.Latest)
    notes.push_back("The hub's table of " + held +
                    ": a clock that ran ahead made it, and the hub's next table is taken.");
  if (!AsciiSameBlind(state.LeagueId, config.LeagueId))
    notes.push_back("This board's table is of the league " + state.LeagueId + ", and " +
                    std::string(DoorFileName(DoorFileId::LeagueConfig)) + " gives " +
                    config.LeagueId +
                    ": mend the League line, or run derrikon --league-send to take the new ID.");
  return notes;
}

std::vector<RefusedPacket> RefusedPackets(const LeagueFiles& files) {
  struct Found {
    RefusedPacket Packet;
    std::string When;  // the reason's stamp
    int64_t WrittenNs;
  };
  std::vector<Found> found;
  std::vector<std::string> names;
  ListRegularFiles(files.Refused, names);
  for (const std::string& name : names) {
    // A reason, or a copy a killed toss left unfinished.
    if (name.ends_with(".txt") || name.starts_with(".")) continue;
    std::string reason;
    bool over = false;
    ReadFileBounded(files.Refused + "/" + name + ".txt", 4096, reason, over);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    reason = CleanText(reason, 4096);
    // "2026-04-09 12:00:01 NAME: why": a second arrival of one name, kept as
    // NAME.1, is listed under its own name.
    const std::string when = reason.substr(0, std::min<std::size_t>(reason.size(), 19));
    const std::size_t colon = reason.find(": ", 20);
    if (reason.size() > 20 && colon != std::string::npos) {
      const std::string said = reason.substr(20, colon - 20);
      if (said != name && !said.starts_with(name + " ") && name.starts_with(said + "."))
        reason = when + " " + name + " (came as " + said + ")" + reason.substr(colon);
    }
    found.push_back(Found{{name, reason}, when, FileWrittenNs(files.Refused + "/" + name)});
  }
  // In the order they came.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::tie(a.When, a.WrittenNs) < std::tie(b.When, b.WrittenNs);
  });
  std::vector<RefusedPacket> list;
  for (Found& f : found) list.push_back(std::move(f.Packet));
  return list;
}
