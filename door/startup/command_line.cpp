/*
 * Turns the program's arguments into settings in TheDoor and then opens the caller's line.
 * DoorStartup collects the arguments, ParseCommandLine sorts them by their first character, and
 * Directive hands those that begin with a slash to a handler for their letter. Some handlers look
 * at what earlier arguments have set, a drop file above all, so the order of arguments matters;
 * FinishDoorState settles what can only be decided once all of them are in. The handlers carry on
 * after a FatalError call as if it never returns, and rely on that.
 */
#include <cstdint>
#include <string>
#include <string_view>

#include "door/comm/comm.h"
#include "door/mtask/multitasker.h"
#include "door/startup/dos_path.h"
#include "door/startup/drop_file_table.h"
#include "door/startup/drop_files.h"
#include "door/startup/numbers.h"
#include "door/startup/startup.h"
#include "door/state/door_state.h"
#include "door/term/files.h"
#include "platform/host/host_exit.h"
#include "platform/host/host_io.h"
#include "platform/text/ascii.h"

namespace {

// The value of an option: the text behind the directive letter and an optional ":".
std::string OptionValue(std::string_view argument) {
  // substr would throw on a text shorter than two characters; ParseCommandLine lets only longer
  // ones through to the handlers. One colon at most is removed, so "/X:5" and "/X5" both give "5".
  std::string_view rest = argument.substr(2);
  if (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
  return std::string(rest);
}

// Has to be called before the option sets its own flag, or the first use would already count as a
// repeat.
void Once(bool alreadyGiven) {
  if (alreadyGiven) FatalError(7, "");
}

// Without a value the option means 10 minutes. Fewer than 5 are refused, while a number too large
// for the field is clamped: 70000 becomes 65535.
void PlayAgainOption(std::string_view argument) {
  Once(TheDoor.PlayAgainAllowed);
  TheDoor.PlayAgainAllowed = true;
  const std::string value = OptionValue(argument);
  if (value.empty()) {
    TheDoor.PlayAgainMinutes = 10;
    return;
  }
  int64_t minutes = 0;
  if (!ParseNumber(value, minutes)) FatalError(19, "");
  if (minutes < 5) FatalError(20, "");
  TheDoor.PlayAgainMinutes = static_cast<uint16_t>(ClampNumber(minutes, 5, UINT16_MAX));
}

void ComPortOption(std::string_view argument) {
  // /C and /I share this test, so either one excludes the other as well as a repeat of itself.
  Once(TheDoor.ComPortGiven || TheDoor.UartGiven);
  // A drop file that has already declared a local session wins: the option is ignored without
  // setting its flag, so FinishDoorState sees no conflict either.
  if (TheDoor.DropFileLocal) return;
  TheDoor.ComPortGiven = true;
  // Catches only an /L that came earlier; FinishDoorState catches one that comes later.
  if (TheDoor.LocalRequested) FatalError(16, "");
  TheDoor.LocalOnly = false;
  // The port is the last character, which serves "/C:3" and "/C3" alike. A bare "/C" ends in the
  // letter itself and is refused.
  const char digit = argument.back();
  if (digit < '1' || digit > '8') FatalError(13, "");
  RemoteOnComPort(digit - '0');
}

// The value is one hex digit for the IRQ, a colon and exactly four hex digits for the port base.
// "/I:4:02E8" gives IRQ 4 and base 02E8h.
void UartOption(std::string_view argument) {
  Once(TheDoor.ComPortGiven || TheDoor.UartGiven);
  if (TheDoor.DropFileLocal) return;
  TheDoor.UartGiven = true;
  if (TheDoor.LocalRequested) FatalError(16, "");
  TheDoor.LocalOnly = false;
  TheDoor.CommFlags |= NoFossil;

  std::string rest = OptionValue(argument);
  if (rest.empty() || !IsAsciiHexDigit(rest.front())) FatalError(17, "");
  TheDoor.ComIrq = HexDigitValue(rest.front()) & 0x0F;
  TheDoor.IrqVector = IrqVectorTable[TheDoor.ComIrq];
  TheDoor.MasterMask = IrqMasterMaskTable[TheDoor.ComIrq];
  // IRQs 8 to 15 belong to the PC's second interrupt controller, the slave.
  TheDoor.IrqOnSlave = TheDoor.ComIrq >= 8;
  TheDoor.SlaveMask = IrqSlaveMaskTable[TheDoor.ComIrq];
  rest.erase(0, 1);
  if (rest.empty() || rest.front() != ':') FatalError(17, "");
  rest.erase(0, 1);
  if (rest.size() != 4) FatalError(17, "");
  uint16_t base = 0;
  for (char c : rest) {
    if (!IsAsciiHexDigit(c)) FatalError(18, rest);
    // Each digit shifts the earlier ones up by four bits: 02E8 runs through 0, 2, 46 and 744. Four
    // digits always fit in 16 bits.
    base = static_cast<uint16_t>(base * 16 + HexDigitValue(c));
  }
  TheDoor.PortBase = base;
}

void NameOption(std::string_view argument) {
  Once(TheDoor.NameGiven);
  std::string name = OptionValue(argument);
  // An empty name leaves NameGiven as it was, so a later /N can still supply one.
  if (name.empty()) return;
  TheDoor.NameGiven = true;
  TheDoor.CallerNameKnown = true;
  StoreText(TheDoor.CallerName, name, CallerTextCapacity);
  // Underscores stand for spaces, which would otherwise split the name into several arguments:
  // "Red_Fox" becomes "Red Fox".
  for (char& c : TheDoor.CallerName)
    if (c == '_') c = ' ';
}

void HallOfFameLimitOption(std::string_view argument) {
  // A limit of 20 means that none was given. That is why 20 itself is refused below: it could not
  // be told from the default, and a repeat would go unnoticed.
  Once(TheDoor.HallOfFameLimit < 20);
  if (argument.size() < 3) FatalError(2, "");
  int64_t limit = 0;
  if (!ParseNumber(OptionValue(argument), limit)) FatalError(11, "");
  if (limit < 1 || limit > 19) FatalError(12, "");
  TheDoor.HallOfFameLimit = static_cast<uint8_t>(limit);
}

void HallOfFamePathOption(std::string_view argument) {
  Once(TheDoor.HallOfFamePathGiven);
  TheDoor.HallOfFamePathGiven = true;
  if (argument.size() < 3) FatalError(2, "");
  std::string path = OptionValue(argument);
  // After a trailing separator the bulletin's name is added at once; the result is then still
  // tried as a directory before it is taken as the file.
  if (EndsWithSeparator(path)) path += HallOfFameFileName();
  // A path that names a directory gets the bulletin's own name. The bulletin
  // is replaced whole, through a temporary file beside it: both paths must be
  // ones Linux takes; a longer one is refused, never cut.
  const std::string inDirectory = HostPath(path + "/" + HallOfFameFileName());
  // The directory reading goes first and is final: if it is valid but too long to be replaced, the
  // program stops instead of trying the path as a file.
  if (PathValid(inDirectory)) {
    if (!ReplaceablePathFits(inDirectory)) FatalError(8, "");
    path = inDirectory;
  } else if (PathValid(HostPath(path)) && ReplaceablePathFits(HostPath(path))) {
    path = HostPath(path);
  } else {
    FatalError(8, "");
  }
  TheDoor.HallOfFamePath = path;
}

void DoorMinutesOption(std::string_view argument) {
  Once(TheDoor.MaxMinutesGiven);
  if (argument.size() < 3) FatalError(2, "");
  int64_t minutes = 0;
  if (!ParseNumber(OptionValue(argument), minutes)) FatalError(6, "");
  TheDoor.MaxMinutesGiven = true;
  // Beyond 8 bits the value is clamped: /Z:300 is the largest cap, not 44.
  TheDoor.MaxDoorMinutes = static_cast<uint8_t>(ClampNumber(minutes, 0, 255));
  // The cap needs a limit to work on. Without a drop file so far, 90 minutes are assumed and then
  // capped, and TimeLimitKnown makes FinishDoorState turn the result into ticks.
  if (TheDoor.DropFileRead) {
    CapTimeLimit(TheDoor.MaxDoorMinutes);
  } else {
    TheDoor.TimeLimitKnown = true;
    TheDoor.TimeLimitMinutes = 90;
    CapTimeLimit(TheDoor.MaxDoorMinutes);
  }
}

// The argument must have at least two characters. Drop file letters are looked up first, so a
// letter found there never reaches the switch.
void Directive(const std::string& argument) {
  if (const DropFileDirective* dropFile = FindDropFileDirective(argument[1])) {
    ReadDropFile(*dropFile, argument);
    return;
  }
  switch (AsciiUpper(argument[1])) {
    case 'A':
      PlayAgainOption(argument);
      break;
    case 'B':
      Once(TheDoor.BOptionGiven);
      TheDoor.BOptionGiven = true;
      break;
    case 'C':
      ComPortOption(argument);
      break;
    case 'I':
      UartOption(argument);
      break;
    case 'K':
      // The flag works the other way round here: CarrierCheck is on until /K clears it, so finding
      // it off means a repeat.
      Once(!TheDoor.CarrierCheck);
      TheDoor.CarrierCheck = false;
      break;
    case 'L':
      Once(TheDoor.LocalRequested);
      TheDoor.LocalRequested = true;
      break;
    case 'N':
      NameOption(argument);
      break;
    case 'Q':
      Once(TheDoor.QuietLocal);
      TheDoor.QuietLocal = true;
      break;
    case 'X':
      HallOfFameLimitOption(argument);
      break;
    case 'Y':
      HallOfFamePathOption(argument);
      break;
    case 'Z':
      DoorMinutesOption(argument);
      break;
    default:
      break;  // letters without a directive are ignored
  }
}

// The signs may stand anywhere in the argument. A minus takes precedence over a plus, and @ is
// independent of both: "F-@" sets NoFossil and FossilDeinit.
void CommOptions(std::string_view argument) {
  if (argument.find('-') != std::string_view::npos)
    TheDoor.CommFlags |= NoFossil;
  else if (argument.find('+') != std::string_view::npos)
    TheDoor.CommFlags |= FossilRequired;
  if (argument.find('@') != std::string_view::npos) TheDoor.CommFlags |= FossilDeinit;
}

// Runs after the settings are in and before OpenComm. LocalOnly must be final before LocalEcho and
// the port defaults are derived from it.
void FinishDoorState() {
  if (TheDoor.LocalRequested && (TheDoor.ComPortGiven || TheDoor.UartGiven)) FatalError(16, "");
  if (TheDoor.LocalRequested || TheDoor.DropFileLocal) TheDoor.LocalOnly = true;
  // /C or /I after the drop file names the line as well.
  if (TheDoor.ComPortGiven || TheDoor.UartGiven) TheDoor.CommHandleGiven = false;
  TheDoor.LocalEcho = !TheDoor.LocalOnly;
  // /I has already set the port's base and IRQ, and the defaults must not replace them.
  if (!TheDoor.LocalOnly && !TheDoor.UartGiven) SetDefaultPortResources();
  if (!TheDoor.HallOfFamePathGiven)
    TheDoor.HallOfFamePath = TheMultitasker.ProgramDir + HallOfFameFileName();
  if (TheDoor.TimeLimitKnown)
    TheDoor.TimeLeftTicks = static_cast<int32_t>(TheDoor.TimeLimitMinutes) * TicksPerMinute;
}

}  // namespace

void ParseCommandLine(const std::vector<std::string>& arguments) {
  // Cleared before the loop because the options set some of these again; clearing them afterwards
  // would lose what was given.
  TheDoor.TimeLimitKnown = false;
  TheDoor.CallerNameKnown = false;
  TheDoor.CallerDetailKnown = false;
  TheDoor.GameTimeUp = false;
  TheDoor.ScreenRows = 24;

  // Arguments are taken whole: a directory on one keeps its whole length.
  for (const std::string& argument : arguments) {
    // An empty argument gets a zero character, matches no branch and ends in error 2, as does a
    // lone "/".
    const char first = argument.empty() ? '\0' : AsciiUpper(argument[0]);
    if (first == '/' && argument.size() >= 2)
      Directive(argument);
    else if (first == 'F')
      CommOptions(argument);
    else if (first == 'A') {
      if (argument.find('+') != std::string::npos) TheDoor.AvatarAllowed = true;
    } else
      FatalError(2, "");
  }

  FinishDoorState();
  const uint8_t result = OpenComm();
  if (result > 0) FatalError(result, CommOpenFailure());
}

// Starts without arguments: TheDoor must already hold the caller's settings, and none of the
// resets in ParseCommandLine are made.
void DoorStartupForCaller() {
  AddExitHook(DoorExitHandler);
  FinishDoorState();
  const uint8_t result = OpenComm();
  if (result > 0) FatalError(result, CommOpenFailure());
}

void DoorStartup(int argc, char** argv) {
  // Added before parsing, so that the handler is already registered when a bad argument stops the
  // program.
  AddExitHook(DoorExitHandler);
  std::vector<std::string> arguments;
  // Starts at 1 to skip the program's name. A null pointer becomes an empty argument, since a
  // std::string cannot be built from null.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  ParseCommandLine(arguments);
}
