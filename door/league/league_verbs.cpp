#include "door/league/league_verbs.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "door/league/league_door.h"
#include "door/league/league_page.h"
#include "door/league/league_work.h"
#include "door/league/outbound.h"
#include "door/mtask/multitasker.h"
#include "door/shell/hall_of_fame.h"
#include "door/startup/fatal_error.h"
#include "door/state/door_files.h"
#include "platform/host/clock.h"
#include "platform/host/host_io.h"
#include "platform/mail/mail_files.h"

namespace {

constexpr int64_t AnswerWaitNs = 10'000'000'000;

VerbAnswer Fail(int code, std::string err) {
  return VerbAnswer{code, {}, std::move(err) + "\n"};
}

// A verb with arguments it does not take.
bool TooMany(const std::vector<std::string>& arguments, std::size_t most, std::string_view verb,
             VerbAnswer& answer) {
  if (arguments.size() <= most) return false;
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
  if (!result.Ok) return VerbAnswer{1, Joined(result.Lines), "derrikon: " + result.Problem + "\n"};
  return VerbAnswer{0, Joined(result.Lines), {}};
}

std::string BoardLine(const LeagueBoard& b, bool own) {
  std::string text = "  " + FtnAddressText(b.Address) + " " + b.Name + (own ? " (this board)" : "");
  text += b.Month == 0 ? std::string(": nothing taken yet")
                       : ": " + MonthText(b.Month) + ", sequence " + std::to_string(b.Sequence) +
                             ", " + Counted(b.Scores.size(), "score") + ", " +
                             (own ? "made " : "taken ") + StampText(b.Taken);
  if (b.Sent.Year != 0)
    text +=
        "; table sent " + StampText(b.Sent) + " (sequence " + std::to_string(b.SentSequence) + ")";
  return text;
}

std::string StatusText(const LeagueConfig& c, const LeagueState& state, const LeagueView& view) {
  std::string out = "League " + c.LeagueId + ": this board, " + FtnAddressText(c.Address) + " (" +
                    LeagueBoardName(c, state) + "), is ";
  out += c.IsHub ? "the hub of " + Counted(c.Members.size(), "member") + ".\n"
                 : "a member; the hub is " + FtnAddressText(c.Hub) + ".\n";
  out += "This board's public key: " + PublicKeyText(PublicKeyOf(c.Seed)) + "\n";
  out += "The league's month: " + MonthText(view.Month) + "\n";
  for (const std::string& note : LeagueNotes(c, state)) out += note + "\n";
  const LeagueBoard* own = FindBoard(state, c.Address);
  std::vector<FtnAddress> nodes;
  if (c.IsHub) {
    out += "Boards:\n";
    if (own != nullptr) out += BoardLine(*own, true) + "\n";
    for (const LeagueMember& m : c.Members) {
      nodes.push_back(m.Address);
      const LeagueBoard* b = FindBoard(state, m.Address);
      out += (b != nullptr ? BoardLine(*b, false)
                           : "  " + FtnAddressText(m.Address) + " " + m.Name + ": nothing yet") +
             "\n";
    }
  } else {
    nodes.push_back(c.Hub);
    out += "The hub's table: " +
           (state.TableTaken.Year == 0
                ? std::string("none taken yet")
                : MonthText(state.Month) + ", sequence " + std::to_string(state.TableSequence) +
                      ", taken " + StampText(state.TableTaken)) +
           "\n";
    out += "This board's month: " +
           (own == nullptr
                ? std::string("nothing sent yet")
                : MonthText(own->Month) + ", sequence " + std::to_string(own->Sequence) + ", " +
                      Counted(own->Scores.size(), "score") + ", sent " + StampText(own->Taken)) +
           "\n";
    if (state.TableTaken.Year != 0)
      out += "The hub holds this board's month " + MonthText(state.HeldMonth) + ", sequence " +
             std::to_string(state.HeldSequence) + "\n";
  }
  const LeagueFiles files = LeagueFilesIn(c.Dir);
  const Waiting waiting = WaitingPackets(c, files, nodes);
  out += "Waiting in the spool (" + files.Spool +
         "): " + (waiting.Spool.empty() ? "nothing" : Counted(waiting.Spool.size(), "packet")) +
         "\n";
  for (const std::string& s : waiting.Spool) out += "  " + s + "\n";
  out += "Waiting in the outbound: " + std::string(waiting.Outbound.empty() ? "nothing\n" : "\n");
  for (const auto& [node, count] : waiting.Outbound)
    out += "  " + Counted(static_cast<std::size_t>(count), "packet") + " for " +
           FtnAddressText(node) + "\n";
  const std::vector<RefusedPacket> refused = RefusedPackets(files);
  out += "Refused (" + files.Refused + "): " + std::string(refused.empty() ? "nothing\n" : "\n");
  // Each reason file's line names its packet, when it came and why it was refused.
  for (const RefusedPacket& r : refused)
    out += "  " + (r.Reason.empty() ? r.Name + ": no reason kept" : r.Reason) + "\n";
  out += "\n";
  const std::string table = LeagueBulletinText(view, c.LeagueId);
  for (char ch : table)
    if (ch != '\r') out.push_back(ch);
  return out;
}

int Answer(const VerbAnswer& answer) {
  int code = answer.Code;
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
  MultitaskerInit();
  LocateErrorLog();
  LoadBbsName();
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
  if (read.Config.KeyLine == 0) {
    answer.Code = 1;
    return answer;
  }
  const KeySeed seed = NewKeySeed();
  const int err = CreateSecretFile(read.Config.KeyPath, SecretKeyFileText(seed));
  if (err != 0) {
    answer.Code = 1;
    answer.Err += "derrikon: " + read.Config.KeyPath +
                  (err == EEXIST ? " exists already, and a key is never written over; derrikon "
                                   "--league prints its public key\n"
                                 : " cannot be made: " + std::string(std::strerror(err)) + "\n");
    return answer;
  }
  answer.Out = PublicKeyText(PublicKeyOf(seed)) + "\n";
  return answer;
}

VerbAnswer LeagueSend(const std::vector<std::string>& arguments) {
  VerbAnswer answer;
  LeagueConfigRead read;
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
  return FromResult(TossInbound(read.Config, VerbLockAttempts));
}

VerbAnswer LeagueStatus(const std::vector<std::string>& arguments) {
  VerbAnswer answer;
  LeagueConfigRead read;
  if (TooMany(arguments, 0, "--league", answer) || !ConfigForVerb(ConfigUse::League, read, answer))
    return answer;
  LeagueView view;
  LeagueState state;
  std::string problem;
  if (!ReadLeagueView(read.Config, view, state, problem)) return Fail(1, "derrikon: " + problem);
  answer.Out = StatusText(read.Config, state, view);
  return answer;
}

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
