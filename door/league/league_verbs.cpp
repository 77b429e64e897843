/*
 * Answers the league's command-line verbs: making the board's key, sending its own month, tossing
 * the inbound and showing how the league stands. A Main function goes through RunVerb, which sets
 * up the door, calls the verb and has Answer write the result. The verbs hand back exit code,
 * output and error text in a VerbAnswer instead of writing them. Send, toss and status stop at a
 * configuration with problems, while keygen asks only for its Key line. The status text joins
 * three sources: the configuration, the saved state and the packets found waiting on disk.
 */
#include "door/league/league_verbs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "door/league/league_door.h"
#include "door/league/league_page.h"
#include "door/league/league_work.h"
#include "door/league/outbound.h"
#include "door/mtask/multitasker.h"
#include "door/shell/hall_of_fame.h"
#include "door/shell/web_page.h"
#include "door/startup/fatal_error.h"
#include "door/state/door_files.h"
#include "door/state/door_state.h"
#include "platform/console/sysop_terminal.h"
#include "platform/host/clock.h"
#include "platform/host/host_io.h"
#include "platform/mail/mail_files.h"
#include "platform/text/cp437.h"

namespace {

// Ten seconds in nanoseconds, the time Answer gives standard output to take the text, so a reader
// that has stopped does not hold the verb for good.
constexpr int64_t AnswerWaitNs = 10'000'000'000;

VerbAnswer Fail(int code, std::string err) {
  // The line end is added here, so callers pass their text without one.
  return VerbAnswer{code, {}, std::move(err) + "\n"};
}

// A verb with arguments it does not take.
bool TooMany(const std::vector<std::string>& arguments, std::size_t most, std::string_view verb,
             VerbAnswer& answer) {
  // True means that answer is filled and the verb must return it.
  if (arguments.size() <= most) return false;
  // Code 2 marks a wrong command line, against 1 for work that failed. The wording knows only
  // limits of 0 and 1; a verb that takes more needs a text of its own.
  answer = Fail(2, "derrikon: " + std::string(verb) +
                       (most == 0 ? " takes no arguments" : " takes at most one argument"));
  return true;
}

VerbAnswer NoLeague() {
  return Fail(1, "derrikon: there is no " + std::string(DoorFileName(DoorFileId::LeagueConfig)) +
                     " in " + TheMultitasker.ProgramDir + ": this board is in no league");
}

// LEAGUE.CFG for a verb: false with the answer when there is none, or it has
// problems (logged as the game logs them).
bool ConfigForVerb(ConfigUse use, LeagueConfigRead& read, VerbAnswer& answer) {
  // read is filled before any check, and callers may use it after a false: LeagueStatus still
  // takes the key from it.
  read = ReadLeagueConfig(TheMultitasker.ProgramDir, use);
  if (!read.Found) {
    answer = NoLeague();
    return false;
  }
  if (read.Problems.empty()) return true;
  answer = VerbAnswer{1, {}, ReportLeagueProblems(read, false)};
  return false;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

VerbAnswer FromResult(const LeagueResult& result) {
  // Lines gathered before the stop are still shown on standard output. The problem goes to
  // standard error and, through LogLeagueStop, to the log as well.
  if (!result.Ok) {
    LogLeagueStop(result.Problem);
    return VerbAnswer{1, Joined(result.Lines), "derrikon: " + result.Problem + "\n"};
  }
  return VerbAnswer{0, Joined(result.Lines), {}};
}

// A packet older than this in the outbound is one the mailer does not see.
constexpr int64_t UntakenSeconds = 60 * 60;

std::string AgeText(int64_t seconds) {
  // A unit is used from two of it upward, so little is lost in rounding down: 119 stays seconds,
  // 120 is 2 minutes, 7199 is 119 minutes and 7200 is 2 hours. A negative age, from a file dated
  // ahead of the clock, counts as 0; cast to size_t it would become a huge number.
  if (seconds < 120)
    return Counted(static_cast<std::size_t>(std::max<int64_t>(seconds, 0)), "second");
  if (seconds < 2 * 3600) return Counted(static_cast<std::size_t>(seconds / 60), "minute");
  if (seconds < 2 * 86400) return Counted(static_cast<std::size_t>(seconds / 3600), "hour");
  return Counted(static_cast<std::size_t>(seconds / 86400), "day");
}

// An address and, when there is one, the name beside it, drawn for the terminal.
std::string Named(const FtnAddress& address, std::string_view name, bool utf8) {
  return FtnAddressText(address) + (name.empty() ? "" : " " + Cp437ForTerminal(name, utf8));
}

// The packet of sequence for `to` that waits in list, if one does.
const WaitingPacket* FindWaiting(const std::vector<WaitingPacket>& list, uint64_t sequence,
                                 const FtnAddress& to) {
  // Both must match, since one list holds packets for several nodes. The pointer goes into list
  // and lasts no longer than it.
  for (const WaitingPacket& w : list)
    if (w.Sequence == sequence && SameBoard(w.To, to)) return &w;
  return nullptr;
}

// Why a packet for node waits in the spool: the mailer's lock, one a stopped
// door left, or none (a door stopped before it queued the packet).
std::string WhySpooled(const LeagueConfig& c, const FtnAddress& node) {
  const std::string busy = OutboundOf(c, node).Busy();
  std::string held;
  bool over = false;
  // Any failure to read the lock file counts as no lock, so the packet is said to wait for the
  // next league work.
  if (ReadFileBounded(busy, 256, held, over) != 0) return "the next piece of league work queues it";
  // A file longer than the 256 bytes read is not tested as a door's mark and is put down to the
  // mailer.
  if (!over && IsStaleDoorMark(held))
    return "a door that was stopped left the node's lock " + busy +
           ", which the next piece of league work removes";
  return "the mailer holds the node's lock " + busy;
}

// Where the hub's last table to a member is: here, or carried by the mailer.
std::string TableOnItsWay(const LeagueConfig& c, const LeagueBoard& b, const Waiting& waiting) {
  // The spool is looked at first, then the outbound. The last answer is a conclusion, not
  // something seen: a packet in neither list has left this board.
  if (FindWaiting(waiting.Spool, b.SentSequence, b.Address) != nullptr)
    return "waiting in the spool: " + WhySpooled(c, b.Address);
  if (const WaitingPacket* w = FindWaiting(waiting.Outbound, b.SentSequence, b.Address))
    return "queued in the outbound " + AgeText(w->AgeSeconds) + " ago";
  return "carried by the mailer";
}

std::string BoardLine(const LeagueConfig& c, const LeagueBoard& b, bool own, bool utf8,
                      const Waiting& waiting) {
  std::string text = "  " + Named(b.Address, b.Name, utf8) + (own ? " (this board)" : "");
  // Month 0 means that no list is held, so sequence, scores and date are left out. On the hub a
  // board can be in this state and still have been sent a table, which the next part shows.
  text += b.Month == 0 ? std::string(": nothing taken yet")
                       : ": " + MonthText(b.Month) + ", sequence " + std::to_string(b.Sequence) +
                             ", " + Counted(b.Scores.size(), "score") + ", " +
                             (own ? "made " : "taken ") + StampText(b.Taken);
  // Year 0 is the mark of a stamp never set: no table was queued to this board yet.
  if (b.Sent.Year != 0)
    text += "; table sent " + StampText(b.Sent) + " (sequence " + std::to_string(b.SentSequence) +
            "), " + TableOnItsWay(c, b, waiting);
  return text;
}

// Where a member's last month is on its way: waiting here, carried by the
// mailer, or held by the hub (its table says so).
std::string Delivery(const LeagueConfig& c, const LeagueState& state, const LeagueBoard& own,
                     const Waiting& waiting) {
  const FtnAddress& hub = c.Hub;
  // What still lies on this board's disk is asked before what the hub's table says, as a packet
  // found here gives the nearest answer.
  if (FindWaiting(waiting.Spool, own.Sequence, hub) != nullptr)
    return "it waits in the spool: " + WhySpooled(c, hub);
  if (const WaitingPacket* w = FindWaiting(waiting.Outbound, own.Sequence, hub))
    return "queued in the outbound as " + w->Path + " " + AgeText(w->AgeSeconds) + " ago" +
           (w->AgeSeconds >= UntakenSeconds
                ? "; the mailer has not taken it: check that Outbound is the folder of binkd's "
                  "domain line and Hub the address of its node line for the hub"
                : "");
  // The month must be the same and the sequence at least ours: with 500 sent, a held 500 is
  // acknowledged and a held 480 is not.
  if (state.HeldMonth == own.Month && state.HeldSequence >= own.Sequence)
    return "acknowledged: the hub's table holds it";
  std::string text = "carried by the mailer; the hub's table does not hold it yet";
  // A table that came after our month was made and still lacks it suggests a refusal but does not
  // prove it, since the two may have crossed; hence "may" in the text. The stamps are compared as
  // text, which needs StampText to keep the order of time. With equal stamps nothing is added.
  if (state.TableTaken.Year != 0 && StampText(state.TableTaken) > StampText(own.Taken))
    text += " (the table taken " + StampText(state.TableTaken) + " holds " +
            (state.HeldMonth == 0 ? std::string("nothing of this board's")
                                  : "sequence " + std::to_string(state.HeldSequence) + " of " +
                                        MonthText(state.HeldMonth)) +
            "): the hub may refuse this board's packets; its derrikon --league says why";
  else if (state.TableTaken.Year == 0)
    text +=
        ", and no table of the hub has come: check that Inbound is binkd's secure inbound "
        "and that the hub lists this board";
  return text;
}

void AddWaiting(std::string& out, std::string_view title, const std::vector<WaitingPacket>& list) {
  out += std::string(title) + ": " + (list.empty() ? "nothing" : Counted(list.size(), "packet")) +
         "\n";
  std::vector<FtnAddress> nodes;
  // Gathers each node once, in the order of its first packet. SameBoard decides here and in both
  // passes below, so no packet is counted under two nodes or left out.
  for (const WaitingPacket& w : list)
    if (std::none_of(nodes.begin(), nodes.end(),
                     [&](const FtnAddress& n) { return SameBoard(n, w.To); }))
      nodes.push_back(w.To);
  for (const FtnAddress& node : nodes) {
    const auto count = std::count_if(list.begin(), list.end(),
                                     [&](const WaitingPacket& w) { return SameBoard(w.To, node); });
    out += "  " + Counted(static_cast<std::size_t>(count), "packet") + " for " +
           FtnAddressText(node) + "\n";
    for (const WaitingPacket& w : list) {
      if (!SameBoard(w.To, node)) continue;
      out += "    " + w.Path;
      // With sequence 0 there is no month or number to show, and the line gives only path and age.
      if (w.Sequence != 0)
        out += " (" + MonthText(w.Month) + ", sequence " + std::to_string(w.Sequence) + ")";
      out += ", " + AgeText(w.AgeSeconds) + " old\n";
    }
  }
}

std::string StatusText(const LeagueConfig& c, const LeagueState& state, const LeagueView& view,
                       bool utf8) {
  std::string out = "League " + c.LeagueId + ": this board, " + FtnAddressText(c.Address) + " (" +
                    Cp437ForTerminal(LeagueBoardName(c, state), utf8) + "), is ";
  out += c.IsHub ? "the hub of " + Counted(c.Members.size(), "member") + ".\n"
                 : "a member; the hub is " + FtnAddressText(c.Hub) + ".\n";
  out += "This board's public key: " + PublicKeyText(PublicKeyOf(c.Seed)) + "\n";
  out += "The league's month: " + MonthText(view.Month) + "\n";
  for (const std::string& note : LeagueNotes(c, state)) out += note + "\n";
  // Null until this board has a list of its own in the state; both branches below allow for that.
  const LeagueBoard* own = FindBoard(state, c.Address);
  std::vector<FtnAddress> nodes;
  for (const LeagueMember& m : c.Members) nodes.push_back(m.Address);
  // A member's packets go to the hub, so the hub has to be among the nodes for Delivery to find
  // them.
  if (!c.IsHub) nodes.push_back(c.Hub);
  const LeagueFiles files = LeagueFilesIn(c.Dir);
  // Looked up once, so the board lines and the two lists at the end speak of the same moment.
  const Waiting waiting = WaitingPackets(c, files, nodes);
  if (c.IsHub) {
    out += "Boards:\n";
    if (own != nullptr) out += BoardLine(c, *own, true, utf8, waiting) + "\n";
    // Goes by the configuration's members, not by the state's boards, so a member that never sent
    // anything has its line too.
    for (const LeagueMember& m : c.Members) {
      const LeagueBoard* b = FindBoard(state, m.Address);
      out += (b != nullptr ? BoardLine(c, *b, false, utf8, waiting)
                           : "  " + Named(m.Address, m.Name, utf8) + ": nothing yet") +
             "\n";
    }
  } else {
    out += "The hub's table: " +
           (state.TableTaken.Year == 0
                ? std::string("none taken yet")
                : MonthText(state.Month) + ", sequence " + std::to_string(state.TableSequence) +
                      ", taken " + StampText(state.TableTaken)) +
           "\n";
    out += "This board's month: " +
           (own == nullptr ? std::string("nothing sent yet")
                           : MonthText(own->Month) + ", sequence " + std::to_string(own->Sequence) +
                                 ", " + Counted(own->Scores.size(), "score") + ", sent " +
                                 StampText(own->Taken) + "; " + Delivery(c, state, *own, waiting)) +
           "\n";
    // Before the first table HeldMonth is 0 as well, and would say something of the hub that this
    // board cannot know.
    if (state.TableTaken.Year != 0)
      out += state.HeldMonth == 0
                 ? std::string("The hub holds nothing of this board's yet\n")
                 : "The hub holds this board's month " + MonthText(state.HeldMonth) +
                       ", sequence " + std::to_string(state.HeldSequence) + "\n";
  }
  AddWaiting(out, "Waiting in the spool (" + files.Spool + ")", waiting.Spool);
  AddWaiting(out, "Waiting in the outbound", waiting.Outbound);
  const std::vector<RefusedPacket> refused = RefusedPackets(files);
  out += "Refused (" + files.Refused +
         "): " + (refused.empty() ? std::string("nothing") : Counted(refused.size(), "packet")) +
         "\n";
  // Each reason file's line names its packet, when it came and why it was refused.
  for (const RefusedPacket& r : refused)
    out += "  " + (r.Reason.empty() ? r.Name + ": no reason kept" : r.Reason) + "\n";
  out += "\n";
  // The bulletin's lines, names and all, as text for the terminal.
  const std::string bulletin = LeagueBulletinText(view, c.LeagueId);
  std::string_view table = bulletin;
  while (!table.empty()) {
    // Without a line end left, find gives npos and min turns it into the rest's length. "AB", CR,
    // LF, "C" gives "AB" and drops 4 characters, then gives "C" and drops 1, which ends the loop;
    // without the second min the prefix would be longer than the text.
    const std::size_t end = std::min(table.find("\r\n"), table.size());
    out += Cp437ForTerminal(table.substr(0, end), utf8) + "\n";
    table.remove_prefix(std::min(end + 2, table.size()));
  }
  return out;
}

int Answer(const VerbAnswer& answer) {
  int code = answer.Code;
  // The write stands before the test of code, so output is written for a failed verb too, such as
  // the public key of a key that exists already. A failed write turns 0 into 1 but leaves an
  // earlier failure's code as it is.
  if (!answer.Out.empty() &&
      WriteAll(STDOUT_FILENO, answer.Out, ClockNowNs() + AnswerWaitNs) != 0 && code == 0)
    code = 1;
  if (!answer.Err.empty()) WriteStandardError(answer.Err);
  return code;
}

// What every verb needs of the door: the program's directory, the error
// log's place and the BBS's name (Board's stand-in).
int RunVerb(VerbAnswer (*verb)(const std::vector<std::string>&),
            const std::vector<std::string>& arguments) {
  // Comes first, because the error log's place and the verbs' own paths are built from
  // TheMultitasker.ProgramDir.
  MultitaskerInit();
  PlaceVerbErrorLog();
  LoadBbsName();
  LocateWebPages();
  return Answer(verb(arguments));
}

}  // namespace

VerbAnswer LeagueKeygen(const std::vector<std::string>& arguments) {
  VerbAnswer answer;
  if (TooMany(arguments, 0, "--league-keygen", answer)) return answer;
  const LeagueConfigRead read = ReadLeagueConfig(TheMultitasker.ProgramDir, ConfigUse::Keygen);
  if (!read.Found) return NoLeague();
  // Only Key counts here: a sysop makes the key before the rest is known. The
  // other problems are told all the same.
  for (const ConfigProblem& p : read.Problems)
    answer.Err += ProblemText(read.Config.Path, p) + "\n";
  // No Key line means no place to put a key. The problems gathered above are already in Err and
  // tell the sysop why.
  if (read.Config.KeyLine == 0) {
    answer.Code = 1;
    return answer;
  }
  const KeySeed seed = NewKeySeed();
  // An existing file is found by the attempt to create it, with no test beforehand. The new seed
  // is then dropped, and the old key stays.
  const int err = CreateSecretFile(read.Config.KeyPath, SecretKeyFileText(seed));
  if (err == EEXIST) {
    // The key there is the board's: its public key, to send to the other sysops.
    std::string bytes, why;
    KeySeed old{};
    // Still a failure, even when the public key is printed: no key was made, and a script can tell
    // by the code.
    answer.Code = 1;
    if (ReadSecretFile(read.Config.KeyPath, bytes, why) == 0 && ParseSecretKeyFile(bytes, old)) {
      answer.Out = PublicKeyText(PublicKeyOf(old)) + "\n";
      answer.Err += "derrikon: " + read.Config.KeyPath +
                    " exists already, and a key is never written over; its public key is "
                    "printed above\n";
    } else {
      // An empty why means that the file was read but did not parse as a key; otherwise it says
      // why the file could not be read.
      answer.Err += "derrikon: " + read.Config.KeyPath +
                    " exists already, and a key is never written over" +
                    (why.empty() ? "; it holds no key this door can read" : ": it " + why) + "\n";
    }
    return answer;
  }
  if (err != 0) {
    answer.Code = 1;
    answer.Err += "derrikon: " + read.Config.KeyPath +
                  " cannot be made: " + std::string(std::strerror(err)) + "\n";
    return answer;
  }
  // Printed only once the secret is on disk, so no public key is handed out whose secret was lost.
  answer.Out = PublicKeyText(PublicKeyOf(seed)) + "\n";
  return answer;
}

VerbAnswer LeagueSend(const std::vector<std::string>& arguments) {
  VerbAnswer answer;
  LeagueConfigRead read;
  // The arguments are checked first: a wrong command line is answered before LEAGUE.CFG is read or
  // its problems are logged.
  if (TooMany(arguments, 0, "--league-send", answer) ||
      !ConfigForVerb(ConfigUse::League, read, answer))
    return answer;
  return FromResult(SendOwnMonth(read.Config, VerbLockAttempts));
}

VerbAnswer LeagueToss(const std::vector<std::string>& arguments) {
  VerbAnswer answer;
  LeagueConfigRead read;
  if (TooMany(arguments, 1, "--league-toss", answer) ||
      !ConfigForVerb(ConfigUse::League, read, answer))
    return answer;
  // Lines of what was tossed come back in the result even if the toss stopped part way, and
  // FromResult shows them with the problem.
  return FromResult(TossInbound(read.Config, VerbLockAttempts));
}

VerbAnswer LeagueStatus(const std::vector<std::string>& arguments) {
  VerbAnswer answer;
  LeagueConfigRead read;
  if (TooMany(arguments, 0, "--league", answer)) return answer;
  if (!ConfigForVerb(ConfigUse::League, read, answer)) {
    // A new member's LEAGUE.CFG may hold only Key yet: the public key is
    // what its sysop needs to send.
    if (read.Config.KeyRead)
      answer.Out =
          "This board's public key: " + PublicKeyText(PublicKeyOf(read.Config.Seed)) + "\n";
    return answer;
  }
  LeagueView view;
  LeagueState state;
  std::string problem;
  // One read gives both the view and the state, so the table and the board lines in the status
  // agree with each other.
  if (!ReadLeagueView(read.Config, view, state, problem)) return Fail(1, "derrikon: " + problem);
  answer.Out = StatusText(read.Config, state, view, EnvironmentIsUtf8());
  return answer;
}

void PlaceVerbErrorLog() {
  LocateErrorLog();
  // A verb may be started from any directory, by a mailer for one, so a relative path is tied to
  // the program's directory: ERR.LOG under /door/ becomes /door/ERR.LOG. An empty or absolute path
  // stays as it is.
  const std::string path = ErrorLogPath();
  if (!path.empty() && path.front() != '/')
    SetConfigName(ErrorLogPathSlot, TheMultitasker.ProgramDir + path);
}

// For the command line: sets up the door, writes the answer and returns the exit code.
// LeagueKeygen called directly needs that setup done already and leaves the answer to its caller;
// the same holds for the three pairs below.
int LeagueKeygenMain(const std::vector<std::string>& arguments) {
  return RunVerb(LeagueKeygen, arguments);
}

int LeagueSendMain(const std::vector<std::string>& arguments) {
  return RunVerb(LeagueSend, arguments);
}

int LeagueTossMain(const std::vector<std::string>& arguments) {
  return RunVerb(LeagueToss, arguments);
}

int LeagueStatusMain(const std::vector<std::string>& arguments) {
  return RunVerb(LeagueStatus, arguments);
}
