/*
 * Turns a first argument into an entry point and builds the help from the same rows. One constant
 * table ties a name to a function, an argument rule and its usage text; FindVerb searches it,
 * HelpText gathers the usage from it, and Verbs exposes it. The table is filled during static
 * initialisation, so these functions are for use from main onwards, not from another file's static
 * initialisers.
 */
#include "game/verbs.h"

#include "door/league/league_verbs.h"
#include "door/server/serve_verb.h"
#include "door/state/door_files.h"
#include "game/door_run.h"
#include "platform/seat/watch.h"

namespace {

// The unused parameter is there because each row holds a VerbMain pointer. The row is marked to
// stand alone, so a match found by FindVerb leaves no further arguments to ignore. The exit code
// is whatever WriteAnswer returns.
int AnswerHelp(const std::vector<std::string>&) {
  return WriteAnswer(HelpText());
}

int AnswerVersion(const std::vector<std::string>&) {
  return WriteAnswer(VersionText());
}

// The list of the door's files, for the install script.
int AnswerFiles(const std::vector<std::string>&) {
  return WriteAnswer(DoorFilesListing());
}

// The sections live at namespace scope because table rows keep their addresses; a local one would
// leave those pointers dangling.
const UsageSection SeatSection{"The sysop's seat:", 14, ""};

// Shared by the --rlogin and --serve rows, which point to this same object.
const UsageSection ServerSection{
    "The door server ({boards-config} in the program's directory lists its boards):", 14,
    "  The connection is standard input and output, as inetd or a systemd socket\n"
    "  with Accept=yes gives it; every connection is a line in {server-log}.\n"
    "  A connection refused ends with 1, after one line to the caller. --serve ends\n"
    "  with 0 after a stop, 1 when it cannot listen, 2 for bad arguments.\n"};

const UsageSection LeagueSection{
    "The league ({league-config} in the program's directory; without it, none):", 18,
    "  The league's table for callers is {league-bulletin}, in the program's directory.\n"
    "  The verbs end with 0, or 1 with the reason on standard error.\n"};

// Row order is also the help order. The flag after the name decides whether extra arguments still
// select the verb: true for --rlogin, false for --watch, which can take a node.
const std::vector<Verb> Table = {
    {"--help", true, AnswerHelp, {"--help", false, nullptr, {}}},
    {"-h", true, AnswerHelp, {"-h", true, nullptr, {}}},
    {"--version", true, AnswerVersion, {"--version", true, nullptr, {}}},
    // The install script's list of the door's files; not for sysops.
    {"--files", true, AnswerFiles, {"", false, nullptr, {}}},
    {"--watch",
     false,
     WatchMain,
     {"--watch [NODE | PID]",
      false,
      &SeatSection,
      {{"--watch",
        "list this user's running doors: node, process id, caller,\n"
        "display mode, minutes left, playing since"},
       {"--watch N",
        "watch the door on node N (or with process id N) on this\n"
        "terminal, its keys the console's (F2, F7, F8, F9, F10);\n"
        "Ctrl-] leaves the door playing"}}}},
    {"--rlogin",
     true,
     RloginMain,
     {"--rlogin",
      false,
      &ServerSection,
      {{"--rlogin",
        "play one rlogin connection: its handshake names the\n"
        "caller and their board ([TAG] before the name, the\n"
        "password); no drop file is read"}}}},
    {"--serve",
     false,
     ServeMain,
     {"--serve [ADDRESS:]PORT",
      true,
      &ServerSection,
      {{"--serve [ADDRESS:]PORT",
        "listen on PORT (every address, or the IPv4 or [IPv6]\n"
        "ADDRESS) and run --rlogin for each connection; SIGTERM\n"
        "or SIGINT stops taking them and lets the games end"},
       {"  --max-connections N", "games at once (the server's Nodes); more are refused"},
       {"  --max-per-source N", "of those, from one address (16)"}}}},
    {"--league-keygen",
     false,
     LeagueKeygenMain,
     {"--league-keygen",
      false,
      &LeagueSection,
      {{"--league-keygen",
        "make this board's key pair: the secret key is written to\n"
        "Key's file (never over one), the public key printed for\n"
        "the other side's {league-config}"}}}},
    {"--league-send",
     false,
     LeagueSendMain,
     {"--league-send",
      true,
      &LeagueSection,
      {{"--league-send",
        "send this board's month now (the hub: merge it and queue\n"
        "the table to every member); games send on their own"}}}},
    {"--league-toss",
     false,
     LeagueTossMain,
     {"--league-toss [FILE]",
      true,
      &LeagueSection,
      {{"--league-toss [FILE]",
        "take the league's packets from the inbound (what the\n"
        "mailer runs when one arrives; FILE is not used)"}}}},
    {"--league",
     false,
     LeagueStatusMain,
     {"--league",
      false,  // on a line of its own: the row before is full
      &LeagueSection,
      {{"--league",
        "the league as this board sees it: the boards, what waits\n"
        "in the outbound, what was refused and why, the table"}}}},
};

}  // namespace

// A view of the table, not a copy.
std::span<const Verb> Verbs() {
  return Table;
}

// The whole first argument must match, so --league is not mistaken for --league-send. With "--help
// x" the size is 2, the --help row is refused and the result is null; "--watch 3" still finds its
// row. The pointer refers into the constant table, so the caller must not free it.
const Verb* FindVerb(const std::vector<std::string>& arguments) {
  // Calling front() on an empty vector is undefined, so this check comes first.
  if (arguments.empty()) return nullptr;
  for (const Verb& verb : Table)
    if (verb.Name == arguments.front() && (!verb.Alone || arguments.size() == 1)) return &verb;
  return nullptr;
}

std::string HelpText() {
  std::vector<VerbUsage> usage;
  // Copies the usage of every row, --files included; the copies still point to the shared sections
  // above.
  for (const Verb& verb : Table) usage.push_back(verb.Usage);
  return UsageText(usage);
}
