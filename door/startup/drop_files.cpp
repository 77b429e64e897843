#include "door/startup/drop_files.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "door/startup/dos_path.h"
#include "door/startup/fatal_error.h"
#include "door/startup/numbers.h"
#include "door/state/door_state.h"
#include "door/term/files.h"
#include "platform/host/host_exit.h"
#include "platform/host/host_io.h"

namespace {

// No drop file comes near this; only the bytes at the readers' offsets are used.
constexpr std::size_t DropFileCeiling = 64 * 1024;

// At the end of the program there is no screen left to stop at: the sysop
// reads it where the BBS keeps the door's standard error.
void Complain(const std::string& path, const std::string& reason) {
  WriteStandardError("Cannot blank " + path + " after the lost carrier: " + reason + "\n");
}

// A failed open or read of a file already found is a run-time error: the file
// is there but the door cannot have it.
std::vector<uint8_t> ReadWholeFile(const std::string& path, std::size_t ceiling) {
  DosFile file;
  file.Name = path;
  const uint16_t code = OpenWithRetry(file, 1, OpenRead | DenyNone, OpenAction::Existing);
  if (code != 0) RunTimeError(path, "open", DosErrorText(code));
  std::vector<uint8_t> bytes(std::min<std::size_t>(FileSizeBytes(file), ceiling));
  bytes.resize(BlockRead(file, bytes.data(), bytes.size()));
  CloseFile(file);
  return bytes;
}

// A name field: it ends before its first NUL byte; a field without one loses
// its leading and trailing blanks.
std::string NameField(const std::vector<uint8_t>& bytes, std::size_t offset, std::size_t length) {
  std::string text(reinterpret_cast<const char*>(bytes.data()) + offset, length);
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos)
    text.resize(nul);
  else
    TrimSpaces(text);
  return text;
}

bool PortFieldsOpen() {
  return !TheDoor.ComPortGiven && !TheDoor.LocalRequested && !TheDoor.UartGiven;
}

// Screen lengths above 24 leave the status line its row: 25 becomes 24.
uint8_t RowsFrom(int64_t value) {
  uint8_t rows = static_cast<uint8_t>(ClampNumber(value, 0, 255));
  if (rows > 24) --rows;
  return rows;
}

std::string Trimmed(std::string text) {
  TrimSpaces(text);
  return text;
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The node a drop file names, for the sysop's list of running doors only: a
// line that does not hold a number from 1 to 65535, or cannot be read, is no
// node and changes nothing else.
int NodeFromLine(const std::string& path, int n) {
  DosTextFile file;
  file.Name = path;
  if (OpenTextWithRetry(file, OpenRead | DenyNone, OpenAction::Existing) != 0) return 0;
  std::string text;
  int err = 0;
  bool found = true;
  for (int i = 0; i < n && found; ++i) found = TryReadTextLine(file, text, err);
  CloseText(file);
  TrimSpaces(text);
  int64_t node = 0;
  if (!found || text.empty() || !std::all_of(text.begin(), text.end(), IsDecimalDigit) ||
      !ParseNumber(text, node) || node < 1 || node > 65535)
    return 0;
  return static_cast<int>(node);
}

void ExtraStep(const std::string& path, TextExtraStep step) {
  switch (step) {
    case TextExtraStep::DorInfo:
      StoreText(TheDoor.CallerName, TheDoor.CallerName + " " + ReadDropLine(path, 8),
                CallerTextCapacity);
      break;
    case TextExtraStep::ChainTxt: {
      std::string line = ReadDropLine(path, 15);
      TrimSpaces(line);
      if (!line.empty() && line.front() == '0') TheDoor.DropFileLocal = true;
      StoreText(TheDoor.CallerDetail, "#" + ReadDropLine(path, 1) + " " + ReadDropLine(path, 3),
                CallerTextCapacity);
      TheDoor.CallerDetailKnown = true;
      break;
    }
    case TextExtraStep::CallInfoSecond:
      if (Contains(ReadDropLine(path, 28), "LOCAL")) TheDoor.DropFileLocal = true;
      break;
    case TextExtraStep::Jumper:
      StoreText(TheDoor.CallerName, TheDoor.CallerName + " " + ReadDropLine(path, 6),
                CallerTextCapacity);
      StoreText(TheDoor.CallerDetail, ReadDropLine(path, 3), CallerTextCapacity);
      TheDoor.CallerDetailKnown = true;
      break;
    case TextExtraStep::InfoTxt:
      if (Contains(ReadDropLine(path, 2), "LOCAL")) TheDoor.DropFileLocal = true;
      break;
    case TextExtraStep::SfDoors: {
      StoreText(TheDoor.CallerDetail, "#" + ReadDropLine(path, 1), CallerTextCapacity);
      TheDoor.CallerDetailKnown = true;
      const std::string line = ReadDropLine(path, 5);
      if (!line.empty() && line.front() == '0') TheDoor.DropFileLocal = true;
      break;
    }
    case TextExtraStep::CallInfoFirst:
      if (Contains(ReadDropLine(path, 21), "LOCAL")) TheDoor.DropFileLocal = true;
      break;
    case TextExtraStep::None:
      break;
  }
}

}  // namespace

std::string ResolveDropFilePath(std::string_view argument, std::string_view fileName) {
  if (TheDoor.DropFileRead) FatalError(7, "");
  TheDoor.DropFileRead = true;
  std::string name(fileName);
  if (argument.size() > 2) {
    std::string directory(argument.substr(2));
    if (!directory.empty() && directory.front() == ':') directory.erase(0, 1);
    if (!directory.empty() && !EndsWithSeparator(directory)) directory += "/";
    name = directory + name;
    const std::string hostDirectory = HostPath(directory);
    // The drop file's whole path must be one Linux takes; it is never cut to fit.
    if (!PathFits(HostPath(name))) FatalError(9, LongPathText(hostDirectory));
    if (!PathValid(HostPath(name))) FatalError(9, hostDirectory);
  }
  const std::string path = HostPath(name);
  if (!FileExists(path)) FatalError(4, path);
  return LastFound.Path;  // the name as it stands on disk, whatever its case
}

std::string ReadDropLine(const std::string& path, int n) {
  DosTextFile file;
  file.Name = path;
  if (OpenTextWithRetry(file, OpenRead | DenyNone, OpenAction::Existing) != 0) FatalError(5, path);
  std::string text;
  for (int i = 0; i < n; ++i) {
    int err = 0;
    if (!TryReadTextLine(file, text, err)) {
      // A file that opens but cannot be read is as damaged as one that holds
      // nonsense.
      if (err != 0) FatalError(5, path);
      text.clear();
      break;
    }
  }
  CloseText(file);
  std::string line;
  StoreText(line, text, ShortStringCapacity);
  return line;
}

void ReadTextDropFile(std::string_view argument, std::string_view fileName,
                      const TextReaderParams& params) {
  const std::string path = ResolveDropFilePath(argument, fileName);

  TheDoor.CallerNameKnown = true;
  StoreText(TheDoor.CallerName, ReadDropLine(path, params.NameLine), CallerTextCapacity);

  std::string timeText = ReadDropLine(path, params.TimeLine);
  TrimSpaces(timeText);
  double time = 0;
  if (!ParseDecimal(timeText, time)) FatalError(5, path);
  SetTimeLimit(WholeToInt16(params.TimeInMinutes ? time : time / 60));

  if (params.RowsLine != 0) {
    std::string rowsText = ReadDropLine(path, params.RowsLine);
    TrimSpaces(rowsText);
    int64_t rows = 0;
    if (!ParseNumber(rowsText, rows)) FatalError(5, path);
    TheDoor.ScreenRows = RowsFrom(rows);
  }

  if (PortFieldsOpen()) {
    const std::string line = ReadDropLine(path, params.PortLine);
    if (params.PortColumn >= 1 && line.size() >= params.PortColumn) {
      const char digit = line[params.PortColumn - 1];
      if (digit == '0') {
        TheDoor.DropFileLocal = true;
      } else if (digit >= '1' && digit <= '4') {
        RemoteOnComPort(digit - '0');
      }
    }
  }

  ExtraStep(path, params.Extra);
  if (params.NodeLine != 0) TheDoor.NodeNumber = NodeFromLine(path, params.NodeLine);
}

void ReadOffsetDropFile(std::string_view argument, std::string_view fileName,
                        const OffsetReaderParams& params) {
  const std::string path = ResolveDropFilePath(argument, fileName);
  TheDoor.DropFilePath = path;
  const std::vector<uint8_t> bytes = ReadWholeFile(path, DropFileCeiling);

  // A file that ends before the fields it must hold is damaged: guessing the
  // missing bytes could put a caller on the wrong line or give the wrong time.
  std::size_t needed =
      std::max<std::size_t>(params.NameOffset + params.NameLength, params.TimeOffset + 2u);
  needed = std::max<std::size_t>(needed, params.PortOffset + 1u);
  if (params.RowsOffset >= 0) needed = std::max<std::size_t>(needed, params.RowsOffset + 1u);
  const bool flagLayout = params.Layout == OffsetLayout::PortIndexAndLocalFlag;
  if (flagLayout)
    needed = std::max<std::size_t>({needed, params.LocalFlagOffset + 1u, std::size_t{36}});
  if (bytes.size() < needed) FatalError(5, path);

  if (!TheDoor.NameGiven) {
    StoreText(TheDoor.CallerName, NameField(bytes, params.NameOffset, params.NameLength),
              CallerTextCapacity);
    TheDoor.CallerNameKnown = true;
  }

  const int16_t minutes =
      static_cast<int16_t>(bytes[params.TimeOffset] | (bytes[params.TimeOffset + 1] << 8));
  SetTimeLimit(minutes);

  if (params.RowsOffset >= 0)
    TheDoor.ScreenRows = RowsFrom(bytes[params.RowsOffset] + (flagLayout ? 2 : 0));

  if (PortFieldsOpen()) {
    const uint8_t port = bytes[params.PortOffset];
    if (flagLayout) {
      if (bytes[params.LocalFlagOffset] == 0)
        TheDoor.DropFileLocal = true;
      else
        RemoteOnComPort(port + 1);
    } else if (port == 0 || port == '0' || port == 'L') {
      TheDoor.DropFileLocal = true;
    } else if ((port >= 1 && port <= 4) || (port >= '1' && port <= '4')) {
      RemoteOnComPort(port >= '1' ? port - '0' : port);
    }
  }

  if (flagLayout) {
    const std::string detail = NameField(bytes, 0, 36);
    StoreText(TheDoor.CallerDetail, detail, CallerTextCapacity);
    if (!detail.empty()) {
      if (TheDoor.CallerName.empty())
        StoreText(TheDoor.CallerName, detail, CallerTextCapacity);
      else
        TheDoor.CallerDetailKnown = true;
    }
  }
  if (params.BlankAfterLostCarrier) TheDoor.PcBoardDropFile = true;
}

double MbfSingleToDouble(const uint8_t bytes[4]) {
  if (bytes[3] == 0) return 0.0;
  const uint32_t mantissa = (static_cast<uint32_t>(bytes[2] | 0x80) << 16) |
                            (static_cast<uint32_t>(bytes[1]) << 8) | bytes[0];
  // 0.1mmm... binary times two to the power of (exponent - 128).
  const double value = std::ldexp(static_cast<double>(mantissa), static_cast<int>(bytes[3]) - 152);
  return (bytes[2] & 0x80) ? -value : value;
}

void ReadOldPcBoardFile(std::string_view argument, std::string_view fileName) {
  const std::string path = ResolveDropFilePath(argument, fileName);
  const std::vector<uint8_t> bytes = ReadWholeFile(path, DropFileCeiling);
  if (bytes.size() < 80) FatalError(5, path);

  // A NUL ends the name wherever it stands; a name field of NULs is an empty
  // name, not one of NUL characters.
  StoreText(TheDoor.CallerName, NameField(bytes, 14, 25), CallerTextCapacity);
  TheDoor.CallerNameKnown = true;

  const double seconds = MbfSingleToDouble(&bytes[76]);
  SetTimeLimit(WholeToInt16(seconds / 60));

  if (PortFieldsOpen() && bytes[10] == 'L') TheDoor.DropFileLocal = true;
}

void ReadGtUserFile(std::string_view argument, std::string_view fileName) {
  const std::string path = ResolveDropFilePath(argument, fileName);
  DosTextFile file;
  file.Name = path;
  const uint16_t code = OpenTextWithRetry(file, OpenRead | DenyNone, OpenAction::Existing);
  if (code != 0) RunTimeError(path, "open", DosErrorText(code));
  std::string text;
  if (!ReadTextLine(file, text)) text.clear();
  CloseText(file);
  std::string line;
  StoreText(line, text, ShortStringCapacity);

  TheDoor.CallerNameKnown = true;
  const std::string third = NthWord(line, 3);
  StoreText(TheDoor.CallerName, third == ";" ? NthWord(line, 2) : NthWord(line, 2) + " " + third,
            CallerTextCapacity);

  double minutes = 0;
  if (!ParseDecimal(NthWord(line, 8), minutes)) FatalError(5, path);
  SetTimeLimit(WholeToInt16(minutes));

  if (Contains(NthWord(line, 5), "LOCAL")) {
    TheDoor.DropFileLocal = true;
  } else {
    TheDoor.LocalOnly = false;
    if (!TheDoor.ComPortGiven && !TheDoor.UartGiven) TheDoor.FossilPort = 0;
  }
}

void ReadDoor32File(std::string_view argument, std::string_view fileName) {
  const std::string path = ResolveDropFilePath(argument, fileName);

  // The alias the caller goes by on the board, or the real name without one.
  const std::string realName = ReadDropLine(path, 6);
  const std::string alias = ReadDropLine(path, 7);
  const bool aliasGiven = !Trimmed(alias).empty();
  TheDoor.CallerNameKnown = true;
  StoreText(TheDoor.CallerName, aliasGiven ? alias : realName, CallerTextCapacity);

  double minutes = 0;
  if (!ParseDecimal(Trimmed(ReadDropLine(path, 9)), minutes)) FatalError(5, path);
  SetTimeLimit(WholeToInt16(minutes));

  if (PortFieldsOpen()) {
    const std::string commType = Trimmed(ReadDropLine(path, 1));
    if (commType == "0") {
      TheDoor.DropFileLocal = true;
    } else if (commType == "1" || commType == "2") {
      // Serial or telnet: the caller is on COM1, the line the handle names.
      RemoteOnComPort(1);
      const std::string handle = Trimmed(ReadDropLine(path, 2));
      int64_t fd = -1;
      if (!handle.empty() && std::all_of(handle.begin(), handle.end(), IsDecimalDigit))
        ParseNumber(handle, fd);
      TheDoor.CommHandleGiven = true;
      TheDoor.CommHandle = static_cast<int32_t>(ClampNumber(fd, -1, INT32_MAX));
    }
  }

  // For the sysop's status line: the user record, and the real name behind an alias.
  std::string detail;
  const std::string record = Trimmed(ReadDropLine(path, 5));
  if (!record.empty()) detail = "#" + record;
  if (aliasGiven && !Trimmed(realName).empty()) detail += (detail.empty() ? "" : " ") + realName;
  if (!detail.empty()) {
    StoreText(TheDoor.CallerDetail, detail, CallerTextCapacity);
    TheDoor.CallerDetailKnown = true;
  }
  TheDoor.NodeNumber = NodeFromLine(path, 11);
}

void RemoteOnComPort(int number) {
  TheDoor.LocalOnly = false;
  TheDoor.FossilPort = static_cast<uint16_t>(number - 1);
  if (number == 2 || number == 4) TheDoor.ComIrq = 3;
}

std::string NthWord(std::string_view line, int n) {
  std::string word(line);
  for (int i = 1; i < n; ++i) {
    const std::size_t blank = word.find(' ');
    if (blank == std::string::npos) continue;
    std::size_t next = blank + 1;
    while (next < word.size() && word[next] == ' ') ++next;
    word.erase(0, next);
  }
  const std::size_t blank = word.find(' ');
  if (blank != std::string::npos) word.resize(blank);
  return word;
}

void DoorExitHandler() {
  if (TheDoor.LocalOnly || !TheDoor.CarrierLost || !TheDoor.PcBoardDropFile) return;
  const std::string& path = TheDoor.DropFilePath;
  // The program is ending already: a file that cannot be read or replaced is
  // left as it is, said on standard error, and the exit code stays that of the
  // end in progress.
  DosFile file;
  file.Name = path;
  const uint16_t code = OpenWithRetry(file, 1, OpenRead | DenyNone, OpenAction::Existing);
  if (code != 0) {
    Complain(path, DosErrorText(code));
    return;
  }
  std::string bytes;
  int err = ReadToEnd(file.Fd.Get(), bytes);
  CloseFile(file);
  if (err == 0) {
    if (bytes.size() <= 9) return;
    std::fill(bytes.begin() + 9, bytes.end(), ' ');
    err = ReplaceFileAtomically(path, bytes).Err;
    if (err == 0) return;
  }
  Complain(path, std::strerror(err));
}
