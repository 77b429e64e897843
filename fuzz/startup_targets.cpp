// Start-up from any command line and any drop file: it either ends through a
// fatal error with one of its codes in the error log, or returns with a door
// state that is complete and within every field's limits, and the program
// then ends cleanly.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "door/startup/drop_file_table.h"
#include "door/startup/drop_files.h"
#include "door/startup/startup.h"
#include "door/state/door_state.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "platform/host/host_exit.h"
#include "platform/host/host_io.h"
#include "platform/line/fossil.h"
#include "platform/text/ascii.h"
#include "tests/support/drop_file_layouts.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/startup_run.h"

namespace {

struct DropFile {
  const DropFileDirective* Directive = nullptr;  // null: the argument reads no drop file
  std::string Name;  // as a BBS may write it, in capitals: the door finds it whatever its case
};

std::string InCapitals(std::string_view name) {
  std::string text(name);
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

// Which directive an argument is and the file it reads, as ParseCommandLine
// takes them. An unsupported format counts as none here: it ends start-up
// before any file is looked at.
DropFile DropFileOf(std::string_view argument) {
  if (argument.size() < 2 || argument[0] != '/') return {};
  const DropFileDirective* directive = FindDropFileDirective(argument[1]);
  if (directive == nullptr || directive->Reader == DropReader::Unsupported) return {};
  return {directive, InCapitals(NameDropFile(*directive, argument).FileName)};
}

DropReader ReaderOf(const DropFile& drop) {
  return drop.Directive == nullptr ? DropReader::NoFile : drop.Directive->Reader;
}

// A FOSSIL driver that is there and never has a caller's byte: start-up only
// opens the port.
struct QuietFossil : FossilService {
  uint16_t Init(uint16_t) override { return FossilSignature; }
  uint16_t Status(uint16_t) override { return 0x6088; }
  uint8_t Receive(uint16_t) override { return 0; }
  uint16_t TransmitNoWait(uint16_t, uint8_t) override { return 1; }
  void PurgeInput(uint16_t) override {}
  void LowerDtr(uint16_t) override {}
  void Deinit(uint16_t) override {}
  std::string Identification(uint16_t) override { return "Fuzz FOSSIL"; }
};

// Words of the input that set up the run instead of being arguments.
constexpr std::string_view NoFossilWord = "#nofossil";
constexpr std::string_view CarrierLostWord = "#carrierlost";

struct Run {
  std::vector<std::string> Arguments;
  bool NoFossil = false;
  bool CarrierLost = false;
};

Run RunFrom(const std::vector<std::string>& words, const std::string& dir) {
  Run run;
  for (const std::string& word : words) {
    if (word == NoFossilWord)
      run.NoFossil = true;
    else if (word == CarrierLostWord)
      run.CarrierLost = true;
    else
      run.Arguments.push_back(WithDirectory(word, dir));
  }
  return run;
}

// The codes a start-up error may end with: those of the command line and of
// the drop-file readers (31: a FOSSIL driver required and none answers).
constexpr std::array<int, 17> StartupErrorCodes = {2,  3,  4,  5,  6,  7,  8,  9, 11,
                                                   12, 13, 16, 17, 18, 19, 20, 31};

bool WithinDirectory(const std::string& path, const std::string& dir) {
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

// A decimal number as the drop files write one (a sign, digits, a fraction,
// an exponent), read by the C library; none for any other text.
std::optional<double> DecimalOf(const std::string& text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && IsAsciiDigit(text[i])) ++i;
    return i > start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (!digits()) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits();
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  return std::strtod(text.c_str(), nullptr);
}

// The time limit a number of minutes left gives: its whole part within a
// signed 16-bit field; under 10 minutes 8, otherwise 2 minutes less, at most 90.
int LimitFor(double minutes) {
  const double whole = std::trunc(minutes);
  const int left = whole <= -32768 ? -32768 : whole >= 32767 ? 32767 : static_cast<int>(whole);
  return left < 10 ? 8 : std::min(left - 2, 90);
}

// The time field of a drop file, where the target can read it apart from the door.
struct TimeField {
  bool Known = false;
  std::string Text;  // the line, cut to 255 characters and trimmed of blanks
  bool InMinutes = true;
};

TimeField TimeFieldOf(const DropFile& drop, std::string_view file) {
  int line = 0;
  TimeField field;
  if (ReaderOf(drop) == DropReader::Text) {
    line = drop.Directive->Text.TimeLine;
    field.InMinutes = drop.Directive->Text.TimeInMinutes;
  } else if (ReaderOf(drop) == DropReader::Door32) {
    line = 9;
  } else {
    return field;
  }
  const std::vector<std::string> lines = TextFileLines(file);
  std::string text = line <= static_cast<int>(lines.size())
                         ? lines[static_cast<std::size_t>(line - 1)].substr(0, ShortStringCapacity)
                         : std::string();
  const std::size_t first = text.find_first_not_of(' ');
  text = first == std::string::npos ? std::string() : text.substr(first);
  text.erase(text.find_last_not_of(' ') + 1);
  field.Known = true;
  field.Text = text;
  return field;
}

void CheckDoorState(DropReader read) {
  FuzzCheck(TheDoor.CallerName.size() <= CallerTextCapacity, "caller name within 39");
  FuzzCheck(TheDoor.CallerDetail.size() <= CallerTextCapacity, "caller detail within 39");
  // Paths are kept whole, never cut: start-up refuses one Linux would not take.
  FuzzCheck(ReplaceablePathFits(TheDoor.HallOfFamePath), "a hall-of-fame path Linux takes");
  FuzzCheck(TheDoor.DropFilePath.empty() || PathFits(TheDoor.DropFilePath),
            "a drop-file path Linux takes");
  if (TheDoor.TimeLimitKnown) {
    FuzzCheck(TheDoor.TimeLimitMinutes >= 0 && TheDoor.TimeLimitMinutes <= 90,
              "time limit within 0-90 minutes");
    // Below 8 minutes only by /Z's cap.
    FuzzCheck(TheDoor.TimeLimitMinutes >= 8 || TheDoor.MaxMinutesGiven,
              "time limit at least 8 minutes without /Z");
    if (TheDoor.MaxMinutesGiven && TheDoor.MaxDoorMinutes >= 2)
      FuzzCheck(TheDoor.TimeLimitMinutes <= TheDoor.MaxDoorMinutes - 2, "time limit under /Z");
    FuzzCheck(TheDoor.TimeLeftTicks == TheDoor.TimeLimitMinutes * TicksPerMinute,
              "time left is the time limit");
  } else {
    FuzzCheck(TheDoor.TimeLeftTicks == WholeDayTicks, "time left a whole day without a limit");
  }
  // LastUser.Dat gives the port as a byte of its own, taken as it stands.
  FuzzCheck(TheDoor.FossilPort <= 7 || (read == DropReader::Offset && TheDoor.FossilPort <= 255),
            "COM port 1-8, or a port byte");
  FuzzCheck(TheDoor.ComIrq <= 15, "IRQ 0-15");
  FuzzCheck(TheDoor.HallOfFameLimit >= 1 && TheDoor.HallOfFameLimit <= 20,
            "hall-of-fame limit 1-20");
  FuzzCheck(!TheDoor.PlayAgainAllowed || TheDoor.PlayAgainMinutes >= 5,
            "play-again time at least 5 minutes");
  FuzzCheck(TheDoor.LocalEcho == !TheDoor.LocalOnly, "echo exactly in remote play");
  FuzzCheck(!TheDoor.LocalRequested || TheDoor.LocalOnly, "/L plays locally");
  FuzzCheck(!TheDoor.DropFileLocal || TheDoor.LocalOnly, "a local drop file plays locally");
  FuzzCheck(TheDoor.CommHandle >= -1, "a comm handle or -1");
  if (read != DropReader::NoFile) {
    FuzzCheck(TheDoor.DropFileRead, "the drop file counted as read");
    FuzzCheck(TheDoor.CallerNameKnown, "a drop file gives the caller's name");
    FuzzCheck(TheDoor.TimeLimitKnown, "a drop file gives the time limit");
  }
}

// Runs start-up over run in dir, where the drop file (when any) is already
// written, and checks how it ended.
void StartUp(const Run& run, const std::string& dir, DropReader read, const std::string& dropFile,
             const TimeField& time = {}) {
  FreshDoor();
  // The door's own driver, without a FOSSIL, talks to a socket of this
  // process: never to its standard I/O, nor to a descriptor a drop file names.
  const CallerLineStandIn line;
  QuietFossil fossil;
  if (!run.NoFossil) TheFossil = &fossil;
  const std::string log = dir + "/DERERR.LOG";
  WriteFileBytes(log, "");
  AddExitHook(DoorExitHandler);
  const StartupOutcome outcome = RunCommandLine(run.Arguments, log);
  if (outcome.Ended) {
    FuzzCheck(outcome.ExitCode == 255, "start-up ends only through a fatal error (exit 255)");
    FuzzCheck(std::find(StartupErrorCodes.begin(), StartupErrorCodes.end(), outcome.Error) !=
                  StartupErrorCodes.end(),
              "a fatal error logs one of the start-up codes");
    FuzzCheck(!outcome.Message.empty(), "a fatal error logs its message");
    FuzzCheck(LogEntries(ReadFileBytes(log)).size() == 1, "one error-log entry per fatal error");
  } else {
    CheckDoorState(read);
    if (time.Known) {
      const std::optional<double> number = DecimalOf(time.Text);
      FuzzCheck(number.has_value(), "a time field that is no number ends start-up with error 5");
      if (!TheDoor.MaxMinutesGiven)
        FuzzCheck(TheDoor.TimeLimitMinutes == LimitFor(time.InMinutes ? *number : *number / 60),
                  "the time limit is what the drop file's time field gives");
    }
    // The end of the program, with the caller gone when asked; a PCBoard.Sys
    // read by /P is then blanked from byte 9 on.
    const bool blanking = run.CarrierLost && TheDoor.PcBoardDropFile && !TheDoor.LocalOnly &&
                          WithinDirectory(TheDoor.DropFilePath, dir);
    const std::string before = blanking ? ReadFileBytes(TheDoor.DropFilePath) : std::string();
    TheDoor.CarrierLost = run.CarrierLost && WithinDirectory(TheDoor.DropFilePath, dir);
    try {
      HostExit(0);
    } catch (const ProgramExit& end) {
      FuzzCheck(end.Code == 0, "the normal end exits with 0");
    }
    if (blanking) {
      std::string expected = before;
      if (expected.size() > 9) std::fill(expected.begin() + 9, expected.end(), ' ');
      FuzzCheck(ReadFileBytes(TheDoor.DropFilePath) == expected,
                "PCBoard.Sys blanked from byte 9 after a lost carrier");
    }
  }
  // Back to load time while the stand-in line is still open: the channel
  // layer puts back what it changed on the descriptors it took.
  FreshDoor();
  if (!dropFile.empty()) std::filesystem::remove(dropFile);
}

// A valid drop file of every format, for the command line to find.
void WriteEveryDropFile(const std::string& dir) {
  const auto lines = [](int count, const std::map<int, std::string>& set) {
    std::string text;
    for (const std::string& line : TextLines(count, set)) text += line + "\r\n";
    return text;
  };
  const std::string door = lines(52, {{1, "COM1:"}, {10, "Anne Miller"}, {19, "45"}, {21, "24"}});
  WriteFileBytes(dir + "/DOOR.SYS", door);
  WriteFileBytes(
      dir + "/CHAIN.TXT",
      lines(22,
            {{1, "7"}, {2, "Anne"}, {3, "Anne Miller"}, {10, "24"}, {16, "2700.0"}, {21, "1"}}));
  WriteFileBytes(dir + "/CURRUSER.BBS", lines(14, {{1, "Anne Miller"}, {6, "1"}, {13, "45"}}));
  WriteFileBytes(dir + "/SFDOORS.DAT",
                 lines(10, {{1, "7"}, {2, "Anne Miller"}, {5, "1"}, {6, "1"}, {7, "45"}}));
  WriteFileBytes(dir + "/USERINFO.TXT", lines(6, {{1, "Anne Miller"}, {4, "2700"}, {5, "1"}}));
  WriteFileBytes(dir + "/NUMBER.TXT", lines(6, {{1, "Anne Miller"}, {4, "2700"}, {5, "1"}}));
  WriteFileBytes(
      dir + "/CALLINFO.BBS",
      lines(31, {{1, "Anne Miller"}, {5, "45"}, {21, "COM1"}, {23, "24"}, {29, "COM1"}}));
  WriteFileBytes(dir + "/INFO.TXT", lines(8, {{1, "Anne Miller"}, {3, "1"}, {7, "45"}}));
  WriteFileBytes(dir + "/JUMPER.DAT",
                 lines(12, {{3, "Boise"}, {5, "Anne"}, {6, "Miller"}, {8, "45"}, {9, "1"}}));
  WriteFileBytes(dir + "/DOORINFO.DEF",
                 lines(13, {{4, "COM1"}, {7, "ANNE"}, {8, "MILLER"}, {12, "45"}}));
  WriteFileBytes(dir + "/DORINFO1.DEF",
                 lines(13, {{4, "COM1"}, {7, "ANNE"}, {8, "MILLER"}, {12, "45"}}));
  WriteFileBytes(dir + "/GTUSER.BBS", "1 ANNE MILLER 2400 COM1 ANSI 60 45 0\r\n");
  WriteFileBytes(dir + "/PCBOARD.SYS", PcBoardSys("ANNE MILLER", 45, '1'));
  WriteFileBytes(dir + "/AUNTIE.SYS", OldPcBoardSys("ANNE MILLER", 2700, ' '));
  WriteFileBytes(dir + "/LASTUSER.DAT", LastUserDat("Boise", "Anne Miller", 23, 1, 0, 45));
  std::string door32;
  for (const std::string& line : Door32Sys("2", "0", "Anne Miller", "Anne", "45"))
    door32 += line + "\r\n";
  WriteFileBytes(dir + "/DOOR32.SYS", door32);
  // A format of the table without a file here would only ever meet error 4.
  for (const DropFileDirective& directive : DropFileDirectives())
    if (!DropFileFuzzTarget(directive.Reader).empty())
      FuzzCheck(std::filesystem::exists(dir + "/" + InCapitals(directive.FileName)),
                "a drop file of every format for the command line");
}

// The drop-file targets: the first line is the command line, the rest the file.
int FuzzReader(DropReader reader, const uint8_t* data, std::size_t size) {
  const std::string_view text = AsText(data, size);
  const std::size_t lineEnd = text.find('\n');
  if (lineEnd == std::string_view::npos) return -1;
  const std::string& dir = ScratchDirFor(DropFileFuzzTarget(reader));
  const Run run = RunFrom(SplitAt(text.substr(0, lineEnd), ' '), dir);
  // The first drop-file directive is the one read; it must be this target's.
  DropFile drop;
  for (const std::string& argument : run.Arguments) {
    // As ParseCommandLine takes it.
    drop = DropFileOf(std::string_view(argument).substr(0, ShortStringCapacity));
    if (drop.Directive != nullptr) break;
  }
  if (ReaderOf(drop) != reader) return -1;
  const std::string path = dir + "/" + drop.Name;
  const std::string_view file = text.substr(lineEnd + 1);
  WriteFileBytes(path, file);
  StartUp(run, dir, reader, path, TimeFieldOf(drop, file));
  return 0;
}

}  // namespace

int FuzzCommandLine(const uint8_t* data, std::size_t size) {
  const std::string& dir = ScratchDirFor("command_line");
  static const bool written = (WriteEveryDropFile(dir), true);
  (void)written;
  const Run run = RunFrom(SplitAt(AsText(data, size), '\n'), dir);
  DropFile drop;
  for (const std::string& argument : run.Arguments) {
    drop = DropFileOf(std::string_view(argument).substr(0, ShortStringCapacity));
    if (drop.Directive != nullptr) break;
  }
  // The files stay for every run: no carrier is lost here, so none is blanked.
  Run kept = run;
  kept.CarrierLost = false;
  StartUp(kept, dir, ReaderOf(drop), "");
  return 0;
}

std::string_view DropFileFuzzTarget(DropReader reader) {
  switch (reader) {
    case DropReader::Text:
      return "text_drop_file";
    case DropReader::Offset:
      return "offset_drop_file";
    case DropReader::OldPcBoard:
      return "old_pcboard_file";
    case DropReader::GtUser:
      return "gtuser_file";
    case DropReader::Door32:
      return "door32_file";
    case DropReader::NoFile:
    case DropReader::Unsupported:
      break;
  }
  return "";
}

int FuzzTextDropFile(const uint8_t* data, std::size_t size) {
  return FuzzReader(DropReader::Text, data, size);
}

int FuzzOffsetDropFile(const uint8_t* data, std::size_t size) {
  return FuzzReader(DropReader::Offset, data, size);
}

int FuzzOldPcBoardFile(const uint8_t* data, std::size_t size) {
  return FuzzReader(DropReader::OldPcBoard, data, size);
}

int FuzzGtUserFile(const uint8_t* data, std::size_t size) {
  return FuzzReader(DropReader::GtUser, data, size);
}

int FuzzDoor32File(const uint8_t* data, std::size_t size) {
  return FuzzReader(DropReader::Door32, data, size);
}
