#include "door/startup/usage.h"

#include <algorithm>

#include "door/startup/drop_file_table.h"
#include "door/state/door_state.h"
#include "platform/host/clock.h"
#include "platform/host/host_io.h"

namespace {

// A sysop's terminal may be slow to take it, but never this slow.
constexpr int64_t AnswerWaitNs = 10'000'000'000;

constexpr std::string_view UsageHead = R"(
Usage: derrikon DIRECTIVE [OPTION]...
       derrikon --help | -h | --version
       derrikon --watch [NODE | PID]
       derrikon --league-keygen | --league-send | --league-toss [FILE] | --league

The BBS starts the door with one directive that names its drop file. DIR is
the directory the file lies in, written right behind the directive or after a
":" (with "/" or "\", a drive letter is dropped); without it, the current
directory. File names are found whatever their case.

Drop-file directives:
)";

// The lines of the drop-file directives come from their table, in between.

constexpr std::string_view UsageTail = R"(
Options:
  /A[:M]        offer another game while more than M minutes are left (10)
  /B            accepted; changes nothing
  /C:N          the caller is on COM port N (1-8)
  /I:I:HHHH     the caller is on the door's own serial driver, IRQ I, base HHHH
  /K            no carrier check
  /L            local play at the console
  /N:NAME       the caller's name ("_" for a blank)
  /Q            no bells on the console
  /X:N          places one caller may hold in this month's hall of fame (1-19)
  /Y:PATH       the hall of fame bulletin's file, or its directory (DERHOF.TXT)
  /Z:N          at most N minutes in the door
  F-  F+  F@    no FOSSIL driver; one required; release it at the end
  A+            offer AVATAR/1 in the display-mode menu

Environment:
  BKICOMn           the caller's line of COM port n (1-8): stdio (the
                    default), fd:D for an inherited descriptor D (telnet on
                    a TCP socket), telnet:D or raw:D for descriptor D with
                    or without telnet, tcp:HOST:PORT for a connection the
                    door makes to the board, or a device
  BKILOG            the error log's directory or file (default: DERERR.LOG in
                    the current directory)
  BKIBBS            the board's name, for the hall of fame and the goodbye
  BKICHARSET        the caller's character set: auto (the default: ask the
                    terminal on a TCP connection), ask (on every line),
                    cp437 or utf8 (never ask)
  DERRIKON_SEED     a number: the run's oil fields repeat from run to run
  DERRIKON_TRACE    a file the door appends a trace of its run to
  LC_ALL, LC_CTYPE, LANG
                    whether the sysop's terminal takes UTF-8
  XDG_RUNTIME_DIR   where the seats for --watch are kept (without it,
                    /tmp/derrikon-UID)

The hall of fame (DERRBBS.DAT, DERHOF.TXT) and the instructions (DERRIKON.INS)
are kept in the program's own directory.

The sysop's seat:
  --watch       list this user's running doors: node, process id, caller,
                display mode, minutes left, playing since
  --watch N     watch the door on node N (or with process id N) on this
                terminal, its keys the console's (F2, F7, F8, F9, F10);
                Ctrl-] leaves the door playing

The league (LEAGUE.CFG in the program's directory; without it, none):
  --league-keygen   make this board's key pair: the secret key is written to
                    Key's file (never over one), the public key printed for
                    the other side's LEAGUE.CFG
  --league-send     send this board's month now (the hub: merge it and queue
                    the table to every member); games send on their own
  --league-toss [FILE]
                    take the league's packets from the inbound (what the
                    mailer runs when one arrives; FILE is not used)
  --league          the league as this board sees it: the boards, what waits
                    in the outbound, what was refused and why, the table
  The league's table for callers is DERLEAG.TXT, in the program's directory.
  The verbs end with 0, or 1 with the reason on standard error.

Exit codes:
  0             the game ended, the caller hung up or the sysop ended the door
  1             a run-time error: a file the door needs could not be used
  255           the door could not start; the reason is in the error log
  128+N         ended by signal N (SIGTERM 143, SIGINT 130)
)";

// A line of the directive lists: the left column as wide as the widest entry.
std::string DirectiveLine(std::string left, std::string_view text) {
  constexpr std::size_t Column = 14;
  left.resize(std::max(left.size() + 1, Column), ' ');
  return "  " + left + std::string(text) + "\n";
}

std::string DropFileDirectiveLines() {
  std::string lines;
  std::string unsupported;
  for (const DropFileDirective& directive : DropFileDirectives()) {
    const std::string letter = std::string("/") + directive.Letter;
    if (directive.Reader == DropReader::Unsupported) {
      unsupported += (unsupported.empty() ? "" : ", ") + letter;
      continue;
    }
    std::string left = letter;
    std::string text(directive.FileName);
    if (!directive.Note.empty()) text += (text.empty() ? "" : ", ") + std::string(directive.Note);
    if (directive.Node != NodeNumber::None) {
      const bool digit = directive.Node == NodeNumber::Digit;
      const std::string number = digit ? "N" : "HH";
      left += "[" + number + "]";
      text += ", or " + std::string(directive.NodeStem) + number +
              std::string(directive.NodeExtension) + " for " +
              (digit ? "a digit N" : "two hexadecimal digits HH");
    }
    if (directive.Reader != DropReader::NoFile) left += "[DIR]";
    lines += DirectiveLine(left, text);
  }
  if (!unsupported.empty()) lines += DirectiveLine(unsupported, "formats that are not supported");
  return lines;
}

}  // namespace

std::string VersionText() {
  return ProductName() + " " + ProductVersion() + "\n";
}

std::string UsageText() {
  return ProductName() + " " + ProductVersion() +
         ", an oil-prospecting door game for BBS callers.\n" + std::string(UsageHead) +
         DropFileDirectiveLines() + std::string(UsageTail);
}

bool AsksForInformation(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return false;
  const std::string& a = arguments.front();
  return a == "--help" || a == "-h" || a == "--version";
}

int AnswerInformationRequest(std::string_view argument) {
  const std::string text = argument == "--version" ? VersionText() : UsageText();
  return WriteAll(1, text, ClockNowNs() + AnswerWaitNs) == 0 ? 0 : 1;
}
