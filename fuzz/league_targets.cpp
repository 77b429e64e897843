// The league's readers of outside bytes: a packet another board sent, the
// stored table, and LEAGUE.CFG.
//
// league_packet: the first byte, then the file the mailer left in the inbound.
//   Bit 0 of the first byte: the rest is signed here first, with the key of
//   the board the toss expects it from (so that the reader past the
//   signature and the merge are reached); bit 1: the toss runs on a member
//   instead of the hub. Whatever the bytes, the file leaves the inbound: taken
//   only when its signature is one LEAGUE.CFG holds, or kept whole in the
//   refused folder; the state the toss leaves reads back to the same bytes;
//   every list is in order and within its places; no control byte reaches the
//   bulletin, nor a C1 control in UTF-8 the state; and --league, on a UTF-8
//   terminal and on another, writes nothing but text and line ends.
// league_table: DERLEAG.DAT. A state read writes back to the same bytes (but
//   for names with a C1 control, cleaned as they are read); a hub's toss on
//   it either stops with the file left as it was (one that cannot be read),
//   stops with the table as it was (one of another league ID, which only the
//   sysop's --league-send takes), or leaves a state that reads back, lists in
//   order, and a bulletin without control bytes.
// league_config: LEAGUE.CFG. Every problem names a line of the file (or 0)
//   and is printable; a file without problems has every setting its part
//   needs, and written back as a sysop would write it, reads to the same
//   settings.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "door/league/league_page.h"
#include "door/league/league_rules.h"
#include "door/league/league_verbs.h"
#include "door/league/league_work.h"
#include "door/league/packet.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "platform/host/clock.h"
#include "platform/text/ascii.h"
#include "tests/support/door_env.h"
#include "tests/support/league_boards.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// One league per target, made at first use: keys and folders stay, the
// league's own files go before every input.
const TestLeague& LeagueFor(std::string_view target) {
  static std::map<std::string, TestLeague, std::less<>> leagues;
  auto it = leagues.find(target);
  if (it == leagues.end()) {
    it = leagues.emplace(std::string(target), MakeTestLeague(ScratchDirFor(target), 2)).first;
    WriteConfigs(it->second);
  }
  return it->second;
}

void Clear(const TestBoard& board) {
  const LeagueFiles files = LeagueFilesIn(board.Dir);
  for (const std::string& file : {files.State, files.Bulletin, files.Log}) fs::remove(file);
  for (const std::string& folder : {files.Spool, files.Refused}) fs::remove_all(folder);
  for (const std::string& folder : {board.Outbound, board.Inbound}) {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
}

LeagueConfig ConfigOf(const TestBoard& board) {
  const LeagueConfigRead read = ReadBoardConfig(board);
  FuzzCheck(read.Usable(), "the test league's LEAGUE.CFG is usable");
  return read.Config;
}

void CheckList(const std::vector<LeagueScore>& list, std::size_t places, bool ordered) {
  FuzzCheck(list.size() <= places, "a list within its places");
  for (std::size_t i = 0; i < list.size(); ++i) {
    FuzzCheck(PrintableText(list[i].Caller) && PrintableText(list[i].Board),
              "every name in a list is printable");
    FuzzCheck(list[i].Amount > 0, "every score in a list is above 0");
    if (ordered && i > 0)
      FuzzCheck(!ScoreBefore(list[i], list[i - 1]), "a list the door made is in order");
  }
}

// The state the work left: it reads back to its own bytes, and its table and
// bulletin are sound.
void CheckStateAfter(const LeagueConfig& config, const TestBoard& board, bool merged) {
  const LeagueFiles files = LeagueFilesIn(board.Dir);
  if (!fs::exists(files.State)) return;
  const std::string bytes = ReadFileBytes(files.State);
  LeagueState state;
  std::string problem;
  FuzzCheck(DecodeLeagueState(bytes, state, problem), "the state the door wrote reads back");
  FuzzCheck(EncodeLeagueState(state) == bytes, "the state the door wrote writes back the same");
  CheckList(state.Table.ThisMonth, ThisMonthPlaces, merged);
  CheckList(state.Table.LastMonth, LastMonthPlaces, false);
  CheckList(state.Table.Best, BestPlaces, false);
  const LeagueView view = ViewOfLeague(config, state, LeagueClockNow());
  CheckList(view.Table.ThisMonth, ThisMonthPlaces, merged);
  if (fs::exists(files.Bulletin)) {
    const std::string bulletin = ReadFileBytes(files.Bulletin);
    for (char c : bulletin)
      FuzzCheck(c == '\r' || c == '\n' || PrintableText({&c, 1}),
                "no control byte reaches the bulletin");
  }
}

// What --league writes drives neither kind of terminal: no control byte but
// the line's end, no C1 control (raw, or as UTF-8 writes it).
void CheckStatusIsText() {
  for (const char* locale : {"C.UTF-8", "C"}) {
    setenv("LC_ALL", locale, 1);
    const VerbAnswer said = LeagueStatus({});
    unsetenv("LC_ALL");
    FuzzCheck(said.Code == 0, "--league reads the state the toss left");
    const std::string& out = said.Out;
    const bool utf8 = locale[1] == '.';
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto b = static_cast<uint8_t>(out[i]);
      FuzzCheck(b == '\n' || (b >= 0x20 && b != 0x7F), "--league writes no control byte");
      // In UTF-8 a C1 control is C2h and 80h-9Fh; elsewhere the byte alone.
      FuzzCheck(utf8 ? !HasUtf8C1Control(out.substr(i, 2)) : (b < 0x80 || b > 0x9F),
                "--league writes no C1 control");
    }
  }
}

void StartRun() {
  FreshDoor();
  TheClock.FakeLocal = DateOf(2026, 4, 9);
}

}  // namespace

int FuzzLeaguePacket(const uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  StartRun();
  const TestLeague& league = LeagueFor("league_packet");
  const bool sign = data[0] & 1, onMember = data[0] & 2;
  const TestBoard& board = onMember ? league.Members[0] : league.Hub;
  const KeySeed& signer = onMember ? league.Hub.Seed : league.Members[0].Seed;
  std::string file(AsText(data + 1, size - 1));
  if (sign) file += SignDetached(file, signer);
  Clear(board);
  WriteFileBytes(board.Inbound + "/0000f00d.dlg", file);
  BeBoard(board);
  const LeagueConfig config = ConfigOf(board);
  const LeagueResult result = TossInbound(config, 1);
  FuzzCheck(result.Ok, "a toss takes or refuses whatever came");
  FuzzCheck(DirectoryEntries(board.Inbound).empty(), "the packet leaves the inbound");
  const std::string refused = LeagueFilesIn(board.Dir).Refused + "/0000f00d.dlg";
  const bool taken = !fs::exists(refused);
  if (taken) {
    bool known = false;
    if (onMember) known = PacketSignedBy(file, config.HubKey);
    for (const LeagueMember& m : config.Members) known = known || PacketSignedBy(file, m.Key);
    FuzzCheck(known, "only a packet signed with a key LEAGUE.CFG holds is taken");
  } else {
    FuzzCheck(ReadFileBytes(refused) == file, "a refused packet is kept whole");
  }
  CheckStateAfter(config, board, !onMember);
  LeagueState state;
  std::string problem;
  bool reset = false;
  if (LoadLeagueState(LeagueFilesIn(board.Dir), config.LeagueId, state, problem, reset)) {
    for (const std::vector<LeagueScore>* list :
         {&state.Table.ThisMonth, &state.Table.LastMonth, &state.Table.Best})
      for (const LeagueScore& s : *list)
        FuzzCheck(!HasUtf8C1Control(s.Caller) && !HasUtf8C1Control(s.Board),
                  "no C1 control of a packet reaches the table");
    for (const LeagueBoard& b : state.Boards)
      FuzzCheck(!HasUtf8C1Control(b.Name), "no C1 control of a packet reaches a board's name");
  }
  CheckStatusIsText();
  return 0;
}

int FuzzLeagueTable(const uint8_t* data, std::size_t size) {
  StartRun();
  const std::string bytes(AsText(data, size));
  LeagueState state;
  std::string problem;
  const bool readable = DecodeLeagueState(bytes, state, problem);
  if (readable) {
    // A state of the first version is written back in the current one.
    LeagueState again;
    FuzzCheck(DecodeLeagueState(EncodeLeagueState(state), again, problem) && again == state,
              "a state read writes back to a state that reads the same");
    // Names with a C1 control (an earlier version let them in) are cleaned as
    // they are read, so only a state without one comes back byte for byte.
    if (static_cast<uint8_t>(bytes[4]) != 1 && !HasUtf8C1Control(bytes))
      FuzzCheck(EncodeLeagueState(state) == bytes, "a state read writes back to the same bytes");
    const LeagueConfig none;
    const std::string text =
        LeagueBulletinText(ViewOfLeague(none, state, LeagueClockNow()), "OilCup");
    for (char c : text)
      FuzzCheck(c == '\r' || c == '\n' || PrintableText({&c, 1}),
                "no control byte of a stored table reaches the bulletin");
    FuzzCheck(!HasUtf8C1Control(text), "no C1 control of a stored table reaches the bulletin");
  }
  const TestLeague& league = LeagueFor("league_table");
  Clear(league.Hub);
  const LeagueFiles files = LeagueFilesIn(league.Hub.Dir);
  WriteFileBytes(files.State, bytes);
  BeBoard(league.Hub);
  const LeagueConfig config = ConfigOf(league.Hub);
  const LeagueResult result = TossInbound(config, 1);
  if (!readable) {
    FuzzCheck(!result.Ok, "a state that cannot be read stops the toss");
    FuzzCheck(ReadFileBytes(files.State) == bytes, "a state that cannot be read is left as it is");
    return 0;
  }
  // A table of another league than LEAGUE.CFG's waits for the sysop's verb:
  // the toss does nothing to it.
  if (!AsciiSameBlind(state.LeagueId, config.LeagueId)) {
    FuzzCheck(!result.Ok, "a toss on another league's table stops");
    LeagueState after;
    FuzzCheck(DecodeLeagueState(ReadFileBytes(files.State), after, problem) &&
                  after.Table == state.Table && after.Boards == state.Boards,
              "a toss on another league's table leaves it as it was");
    return 0;
  }
  FuzzCheck(result.Ok, "a toss on a readable state goes through");
  // Lists the file held are its own; what the hub merged is in order.
  CheckStateAfter(config, league.Hub, false);
  return 0;
}

namespace {

std::string ConfigBack(const LeagueConfig& c) {
  std::string text = "League " + c.LeagueId + "\nAddress " + FtnAddressText(c.Address) + "\nHub " +
                     FtnAddressText(c.Hub) + "\nOutbound " + c.Outbound + "\nInbound " + c.Inbound +
                     "\nKey " + c.KeyPath + "\n";
  if (c.BoardLine != 0) text += "Board " + c.Board + "\n";
  if (c.HubKeyLine != 0) text += "HubKey " + PublicKeyText(c.HubKey) + "\n";
  for (const LeagueMember& m : c.Members)
    text +=
        "Member " + FtnAddressText(m.Address) + " " + PublicKeyText(m.Key) + " " + m.Name + "\n";
  return text;
}

bool SameSettings(const LeagueConfig& a, const LeagueConfig& b) {
  if (a.Members.size() != b.Members.size()) return false;
  for (std::size_t i = 0; i < a.Members.size(); ++i)
    if (FtnAddressText(a.Members[i].Address) != FtnAddressText(b.Members[i].Address) ||
        a.Members[i].Key != b.Members[i].Key || a.Members[i].Name != b.Members[i].Name)
      return false;
  return a.LeagueId == b.LeagueId && FtnAddressText(a.Address) == FtnAddressText(b.Address) &&
         FtnAddressText(a.Hub) == FtnAddressText(b.Hub) && a.Board == b.Board &&
         a.Outbound == b.Outbound && a.Inbound == b.Inbound && a.KeyPath == b.KeyPath &&
         a.IsHub == b.IsHub && (a.HubKeyLine == 0) == (b.HubKeyLine == 0) &&
         (a.HubKeyLine == 0 || a.HubKey == b.HubKey);
}

}  // namespace

int FuzzLeagueConfig(const uint8_t* data, std::size_t size) {
  const std::string_view text = AsText(data, size);
  LeagueConfig config;
  config.Dir = "/bbs/doors/derrikon/";
  std::vector<ConfigProblem> problems = ParseLeagueConfig(text, config);
  const std::vector<ConfigProblem> whole = CheckLeagueSettings(config);
  problems.insert(problems.end(), whole.begin(), whole.end());
  const int lines = static_cast<int>(TextFileLines(text).size());
  for (const ConfigProblem& p : problems) {
    FuzzCheck(p.Line >= 0 && p.Line <= lines, "a problem names a line of the file");
    FuzzCheck(!p.Text.empty(), "a problem says what is wrong");
    FuzzCheck(PrintableText(ProblemText("LEAGUE.CFG", p)), "a problem's text is printable");
  }
  if (!problems.empty()) return 0;
  FuzzCheck(ValidLeagueId(config.LeagueId) && config.AddressLine != 0 && config.HubLine != 0 &&
                config.OutboundLine != 0 && config.InboundLine != 0 && config.KeyLine != 0,
            "a file without problems has every setting");
  FuzzCheck(config.IsHub || config.HubKeyLine != 0, "a member without problems has the hub's key");
  FuzzCheck(config.IsHub || config.Members.empty(), "only the hub lists members");
  LeagueConfig again;
  again.Dir = config.Dir;
  std::vector<ConfigProblem> back = ParseLeagueConfig(ConfigBack(config), again);
  const std::vector<ConfigProblem> backWhole = CheckLeagueSettings(again);
  FuzzCheck(back.empty() && backWhole.empty(), "the settings written back have no problems");
  FuzzCheck(SameSettings(config, again), "the settings written back read the same");
  return 0;
}
