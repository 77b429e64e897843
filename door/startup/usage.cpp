#include "door/startup/usage.h"

#include <algorithm>

#include "door/startup/drop_file_table.h"
#include "door/state/door_files.h"
#include "door/state/door_state.h"
#include "platform/host/clock.h"
#include "platform/host/host_io.h"

namespace {

// A sysop's terminal may be slow to take it, but never this slow.
constexpr int64_t AnswerWaitNs = 10'000'000'000;

constexpr std::string_view UsageHead = R"(
Usage: derrikon DIRECTIVE [OPTION]...
)";

// The verbs' synopses, a line each, come from their rows in between.

constexpr std::string_view UsageIntro = R"(
The BBS starts the door with one directive that names its drop file. DIR is
the directory the file lies in, written right behind the directive or after a
":" (with "/" or "\", a drive letter is dropped); without it, the current
directory. File names are found whatever their case.

Drop-file directives:
)";

// The lines of the drop-file directives come from their table, in between.
// The door's files are named by their keys in the list of them ({Key}).

constexpr std::string_view UsageOptions = R"(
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
  /Y:PATH       the hall of fame bulletin's file, or its directory ({bulletin})
  /Z:N          at most N minutes in the door
  F-  F+  F@    no FOSSIL driver; one required; release it at the end
  A+            offer AVATAR/1 in the display-mode menu

Environment:
  BKICOMn           the caller's line of COM port n (1-8): stdio (the
                    default), fd:D for an inherited descriptor D (telnet on
                    a TCP socket), telnet:D or raw:D for descriptor D with
                    or without telnet, tcp:HOST:PORT for a connection the
                    door makes to the board, or a device
  BKILOG            the error log's directory or file (default: {error-log} in
                    the current directory)
  BKIBBS            the board's name, for the hall of fame and the goodbye
  BKIWEB            the folder of the board's web site for the web pages of
                    the hall of fame and the league ({hall-of-fame-page}, {league-page};
                    default: beside their bulletins)
  BKICHARSET        the caller's character set: auto (the default: ask the
                    terminal on a TCP connection), ask (on every line),
                    cp437 or utf8 (never ask)
  DERRIKON_SEED     a number: the run's oil fields repeat from run to run
  DERRIKON_TRACE    a file the door appends a trace of its run to
  LC_ALL, LC_CTYPE, LANG
                    whether the sysop's terminal takes UTF-8
  XDG_RUNTIME_DIR   where the seats for --watch are kept (without it,
                    /tmp/derrikon-UID)

The hall of fame ({table}, {bulletin}) and the instructions ({instructions})
are kept in the program's own directory.

)";

// The verbs' sections, each followed by a blank line, come from their rows in
// between.

constexpr std::string_view UsageExitCodes = R"(Exit codes:
  0             the game ended, the caller hung up or the sysop ended the door
  1             a run-time error: a file the door needs could not be used
  255           the door could not start (the command line, the drop file
                or the caller's line); the reason is in the error log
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

// "derrikon " and the verbs' synopses, one line of the head for each group
// that shares a line.
std::string SynopsisLines(std::span<const VerbUsage> verbs) {
  std::string lines;
  for (const VerbUsage& verb : verbs) {
    if (verb.Synopsis.empty()) continue;
    if (verb.SameLine && !lines.empty()) {
      lines.back() = ' ';
      lines += "| ";
    } else {
      lines += "       derrikon ";
    }
    lines += std::string(verb.Synopsis) + "\n";
  }
  return lines;
}

// An entry of a verb's section: the left column padded to the section's
// column, or on a line of its own when it reaches it; every line of the words
// starts at the column.
std::string ItemLines(const UsageItem& item, std::size_t column) {
  const std::string indent(2 + column, ' ');
  std::string lines = "  " + std::string(item.Left);
  if (item.Left.size() < column)
    lines.append(column - item.Left.size(), ' ');
  else
    lines += "\n" + indent;
  std::string_view words = item.Words;
  for (bool first = true; !words.empty() || first; first = false) {
    const std::size_t end = std::min(words.find('\n'), words.size());
    if (!first) lines += indent;
    lines += std::string(words.substr(0, end)) + "\n";
    words.remove_prefix(std::min(end + 1, words.size()));
  }
  return lines;
}

// Each section with its verbs' entries, in the order of the verbs.
std::string SectionLines(std::span<const VerbUsage> verbs) {
  std::string lines;
  const UsageSection* open = nullptr;
  for (const VerbUsage& verb : verbs) {
    if (verb.Synopsis.empty() || verb.Section == nullptr) continue;
    if (verb.Section != open) {
      if (open != nullptr) lines += std::string(open->Notes) + "\n";
      open = verb.Section;
      lines += std::string(open->Title) + "\n";
    }
    for (const UsageItem& item : verb.Items) lines += ItemLines(item, open->Column);
  }
  if (open != nullptr) lines += std::string(open->Notes) + "\n";
  return lines;
}

}  // namespace

std::string VersionText() {
  return ProductName() + " " + ProductVersion() + "\n";
}

std::string UsageText(std::span<const VerbUsage> verbs) {
  const std::string text = ProductName() + " " + ProductVersion() +
                           ", an oil-prospecting door game for BBS callers.\n" +
                           std::string(UsageHead) + SynopsisLines(verbs) + std::string(UsageIntro) +
                           DropFileDirectiveLines() + std::string(UsageOptions) +
                           SectionLines(verbs) + std::string(UsageExitCodes);
  return ExpandDoorFileNames(text);
}

int WriteAnswer(std::string_view text) {
  return WriteAll(1, text, ClockNowNs() + AnswerWaitNs) == 0 ? 0 : 1;
}
