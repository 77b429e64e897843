#include <cstdint>
#include <string>
#include <string_view>

#include "door/comm/comm.h"
#include "door/mtask/multitasker.h"
#include "door/startup/door_state.h"
#include "door/startup/dos_path.h"
#include "door/startup/drop_files.h"
#include "door/startup/numbers.h"
#include "door/startup/startup.h"
#include "door/term/files.h"
#include "platform/host_exit.h"

namespace {

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  const char u = Upper(c);
  return IsDigit(c) || (u >= 'A' && u <= 'F');
}

// The value of an option: the text behind the directive letter and an optional ":".
std::string OptionValue(std::string_view argument) {
  std::string_view rest = argument.substr(2);
  if (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
  return std::string(rest);
}

void Once(bool alreadyGiven) {
  if (alreadyGiven) FatalError(7, "");
}

// /2 and /R: a digit behind the letter picks the node's file and is taken out
// before the directory is looked at.
std::string NodeFileName(std::string& argument, std::string_view stem, std::string_view plain,
                         std::string_view extension) {
  if (argument.size() >= 3 && IsDigit(argument[2])) {
    std::string name = std::string(stem) + argument[2] + std::string(extension);
    argument.erase(2, 1);
    return name;
  }
  return std::string(plain);
}

void PlayAgainOption(std::string_view argument) {
  Once(Door.PlayAgainAllowed);
  Door.PlayAgainAllowed = true;
  const std::string value = OptionValue(argument);
  if (value.empty()) {
    Door.PlayAgainMinutes = 10;
    return;
  }
  int64_t minutes = 0;
  if (!ParseNumber(value, minutes)) FatalError(19, "");
  if (minutes < 5) FatalError(20, "");
  Door.PlayAgainMinutes = static_cast<uint16_t>(ClampNumber(minutes, 5, UINT16_MAX));
}

void ComPortOption(std::string_view argument) {
  Once(Door.ComPortGiven || Door.UartGiven);
  if (Door.DropFileLocal) return;
  Door.ComPortGiven = true;
  if (Door.LocalRequested) FatalError(16, "");
  Door.LocalOnly = false;
  const char digit = argument.back();
  if (digit < '1' || digit > '8') FatalError(13, "");
  Door.FossilPort = static_cast<uint16_t>(digit - '1');
  if (Door.FossilPort == 1 || Door.FossilPort == 3) Door.ComIrq = 3;
}

void UartOption(std::string_view argument) {
  Once(Door.ComPortGiven || Door.UartGiven);
  if (Door.DropFileLocal) return;
  Door.UartGiven = true;
  if (Door.LocalRequested) FatalError(16, "");
  Door.LocalOnly = false;
  Door.CommFlags |= NoFossil;

  std::string rest = OptionValue(argument);
  if (rest.empty() || !IsHexDigit(rest.front())) FatalError(17, "");
  Door.ComIrq = HexDigitValue(rest.front()) & 0x0F;
  Door.IrqVector = IrqVectorTable[Door.ComIrq];
  Door.MasterMask = IrqMasterMaskTable[Door.ComIrq];
  Door.IrqOnSlave = Door.ComIrq >= 8;
  Door.SlaveMask = IrqSlaveMaskTable[Door.ComIrq];
  rest.erase(0, 1);
  if (rest.empty() || rest.front() != ':') FatalError(17, "");
  rest.erase(0, 1);
  if (rest.size() != 4) FatalError(17, "");
  uint16_t base = 0;
  for (char c : rest) {
    if (!IsHexDigit(c)) FatalError(18, rest);
    base = static_cast<uint16_t>(base * 16 + HexDigitValue(c));
  }
  Door.PortBase = base;
}

void NameOption(std::string_view argument) {
  Once(Door.NameGiven);
  std::string name = OptionValue(argument);
  if (name.empty()) return;
  Door.NameGiven = true;
  Door.CallerNameKnown = true;
  StoreText(Door.CallerName, name, CallerTextCapacity);
  for (char& c : Door.CallerName)
    if (c == '_') c = ' ';
}

void HallOfFameLimitOption(std::string_view argument) {
  Once(Door.HallOfFameLimit < 20);
  if (argument.size() < 3) FatalError(2, "");
  int64_t limit = 0;
  if (!ParseNumber(OptionValue(argument), limit)) FatalError(11, "");
  if (limit < 1 || limit > 19) FatalError(12, "");
  Door.HallOfFameLimit = static_cast<uint8_t>(limit);
}

void HallOfFamePathOption(std::string_view argument) {
  Once(Door.HallOfFamePathGiven);
  Door.HallOfFamePathGiven = true;
  if (argument.size() < 3) FatalError(2, "");
  std::string path = OptionValue(argument);
  if (EndsWithSeparator(path)) path += HallOfFameFileName();
  // A path that names a directory gets the bulletin's own name.
  const std::string inDirectory = HostPath(path + "/" + HallOfFameFileName());
  if (PathValid(inDirectory))
    path = inDirectory;
  else if (PathValid(HostPath(path)))
    path = HostPath(path);
  else
    FatalError(8, "");
  StoreText(Door.HallOfFamePath, path, PathCapacity);
}

void DoorMinutesOption(std::string_view argument) {
  Once(Door.MaxMinutesGiven);
  if (argument.size() < 3) FatalError(2, "");
  int64_t minutes = 0;
  if (!ParseNumber(OptionValue(argument), minutes)) FatalError(6, "");
  Door.MaxMinutesGiven = true;
  // Beyond 8 bits the value is clamped: /Z:300 is the largest cap, not 44.
  Door.MaxDoorMinutes = static_cast<uint8_t>(ClampNumber(minutes, 0, 255));
  if (Door.DropFileRead) {
    CapTimeLimit(Door.MaxDoorMinutes);
  } else {
    Door.TimeLimitKnown = true;
    Door.TimeLimitMinutes = 90;
    CapTimeLimit(Door.MaxDoorMinutes);
  }
}

void Directive(std::string argument) {
  switch (Upper(argument[1])) {
    case '0':
      ReadGtUserFile(argument);
      break;
    case '1':
      ReadOldPcBoardFile(argument, "PCBoard.Sys");
      break;
    case '2': {
      const std::string name = NodeFileName(argument, "Jumper", "Jumper.Dat", ".Dat");
      ReadTextDropFile(argument, name, JumperParams);
      break;
    }
    case '3':
      FatalError(3, "Opus-CBCS 1.13 ");
    case '4':
      ReadTextDropFile(argument, "Chain.Txt", ChainTxtParams);
      break;
    case '5':
      ReadTextDropFile(argument, "CurrUser.BBS", CurrUserParams);
      break;
    case '6':
      ReadTextDropFile(argument, "SFDoors.Dat", SfDoorsParams);
      break;
    case '7':
      ReadOldPcBoardFile(argument, "Auntie.Sys");
      break;
    case '8':
      FatalError(3, "Sapphire BBS ");
    case '9':
      Once(Door.DropFileRead);
      Door.DropFileRead = true;
      break;
    case 'D':
      ReadTextDropFile(argument, "Door.Sys", ShortDoorSysParams);
      break;
    case 'F':
      ReadTextDropFile(argument, "UserInfo.Txt", UserInfoParams);
      break;
    case 'G':
      ReadTextDropFile(argument, "CallInfo.BBS", CallInfoParams);
      break;
    case 'H':
      ReadTextDropFile(argument, "Info.Txt", InfoTxtParams);
      break;
    case 'M':
      ReadTextDropFile(argument, "Number.Txt", NumberTxtParams);
      break;
    case 'O': {
      std::string name = "LastUser.Dat";
      if (argument.size() > 3 && IsHexDigit(argument[2]) && IsHexDigit(argument[3])) {
        name = "LastUS" + argument.substr(2, 2) + ".Dat";
        argument.erase(2, 2);
      }
      ReadOffsetDropFile(argument, name, LastUserParams);
      break;
    }
    case 'P':
      ReadOffsetDropFile(argument, "PCBoard.Sys", PcBoardParams);
      Door.PcBoardDropFile = true;
      break;
    case 'R': {
      const std::string name = NodeFileName(argument, "DorInfo", "DoorInfo.Def", ".Def");
      ReadTextDropFile(argument, name, DorInfoParams);
      break;
    }
    case 'S':
      ReadTextDropFile(argument, "Door.Sys", DoorSysParams);
      break;
    case 'U':
      FatalError(3, "UBBS ");
    case 'W':
      ReadTextDropFile(argument, "CallInfo.BBS", SecondCallInfoParams);
      break;

    case 'A':
      PlayAgainOption(argument);
      break;
    case 'B':
      Once(Door.BOptionGiven);
      Door.BOptionGiven = true;
      break;
    case 'C':
      ComPortOption(argument);
      break;
    case 'I':
      UartOption(argument);
      break;
    case 'K':
      Once(!Door.CarrierCheck);
      Door.CarrierCheck = false;
      break;
    case 'L':
      Once(Door.LocalRequested);
      Door.LocalRequested = true;
      break;
    case 'N':
      NameOption(argument);
      break;
    case 'Q':
      Once(Door.QuietLocal);
      Door.QuietLocal = true;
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

void CommOptions(std::string_view argument) {
  if (argument.find('-') != std::string_view::npos)
    Door.CommFlags |= NoFossil;
  else if (argument.find('+') != std::string_view::npos)
    Door.CommFlags |= FossilRequired;
  if (argument.find('@') != std::string_view::npos) Door.CommFlags |= FossilDeinit;
}

void FinishDoorState() {
  if (Door.LocalRequested && (Door.ComPortGiven || Door.UartGiven)) FatalError(16, "");
  if (Door.LocalRequested || Door.DropFileLocal) Door.LocalOnly = true;
  Door.LocalEcho = !Door.LocalOnly;
  if (!Door.LocalOnly && !Door.UartGiven) SetDefaultPortResources();
  if (!Door.HallOfFamePathGiven)
    StoreText(Door.HallOfFamePath, Mtask.ProgramDir + HallOfFameFileName(), PathCapacity);
  if (Door.TimeLimitKnown)
    Door.TimeLeftTicks = static_cast<int32_t>(Door.TimeLimitMinutes) * TicksPerMinute;
}

}  // namespace

void ParseCommandLine(const std::vector<std::string>& arguments) {
  Door.TimeLimitKnown = false;
  Door.CallerNameKnown = false;
  Door.CallerDetailKnown = false;
  Door.GameTimeUp = false;
  Door.ScreenRows = 24;

  for (const std::string& given : arguments) {
    const std::string argument = given.substr(0, ShortStringCapacity);
    const char first = argument.empty() ? '\0' : Upper(argument[0]);
    if (first == '/' && argument.size() >= 2)
      Directive(argument);
    else if (first == 'F')
      CommOptions(argument);
    else if (first == 'A') {
      if (argument.find('+') != std::string::npos) Door.AvatarAllowed = true;
    } else
      FatalError(2, "");
  }

  FinishDoorState();
  const uint8_t result = OpenComm();
  if (result > 0) FatalError(result, "");
}

void DoorStartup(int argc, char** argv) {
  AddExitHook(DoorExitHandler);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  ParseCommandLine(arguments);
}
