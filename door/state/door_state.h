// The door's one record of its situation: the caller, the time account, local
// or remote play, the comm port resources, the options and the file names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/state/door_files.h"

inline constexpr int32_t TicksPerMinute = 1092;
inline constexpr int32_t WholeDayTicks = 1440 * TicksPerMinute;  // 1,572,480

// CommFlags bits.
inline constexpr uint8_t NoFossil = 1;
inline constexpr uint8_t FossilRequired = 2;
inline constexpr uint8_t FossilDeinit = 4;

// Capacities of the text fields. Paths have none: a path keeps its whole
// length, and PathCapacity is only how much of a file's name a text shows.
inline constexpr std::size_t CallerTextCapacity = 39;
inline constexpr std::size_t PathCapacity = 79;
inline constexpr std::size_t ShortStringCapacity = 255;

struct DoorState {
  // Caller identity.
  std::string CallerName;  // capacity 39
  bool CallerNameKnown = false;
  std::string CallerDetail;  // capacity 39
  bool CallerDetailKnown = false;
  uint8_t ScreenRows = 24;
  // The BBS's node, for the sysop's list of running doors only; 0 when the
  // drop file carries none.
  int NodeNumber = 0;

  // Time.
  int16_t TimeLimitMinutes = 0;
  bool TimeLimitKnown = false;
  uint8_t MaxDoorMinutes = 0;
  int32_t TimeLeftTicks = WholeDayTicks;
  bool GameTimeUp = false;

  // Mode and options.
  bool LocalOnly = true;
  bool LocalEcho = false;
  bool QuietLocal = false;
  bool CarrierCheck = true;
  bool PlayAgainAllowed = false;
  uint16_t PlayAgainMinutes = 10;
  bool AvatarAllowed = false;
  uint8_t HallOfFameLimit = 20;
  std::string HallOfFamePath;
  std::string BbsName;  // capacity 255
  // The web pages' folder (BKIWEB), "/" at its end; empty: beside the bulletins.
  std::string WebPagesDir;

  // Comm port.
  uint16_t FossilPort = 0;
  uint8_t CommFlags = 0;
  bool CarrierLost = false;
  bool PcBoardDropFile = false;
  std::string DropFilePath;
  // The caller's line as a drop file hands it over (DOOR32.SYS line 2 of a
  // remote caller): a descriptor, the COM port's channel unless BKICOM<n>,
  // /C or /I names the line. -1 when the line holds no number.
  bool CommHandleGiven = false;
  int32_t CommHandle = -1;

  // The UART's interrupt line and I/O address, as /I and the drop files give
  // them. Kept and checked as on a PC, with no effect on Linux: the door's own
  // driver opens the device BKICOM<n> names instead.
  uint8_t ComIrq = 4;
  uint16_t PortBase = 0x3F8;
  uint16_t IrqVector = 0x0C;
  uint8_t MasterMask = 0xEF;
  uint8_t SlaveMask = 0;
  bool IrqOnSlave = false;

  // Start-up flags, used while the command line and the drop file are read.
  bool MaxMinutesGiven = false;
  bool DropFileRead = false;
  bool HallOfFamePathGiven = false;
  bool ComPortGiven = false;
  bool UartGiven = false;
  bool LocalRequested = false;
  bool NameGiven = false;
  bool DropFileLocal = false;
  bool BOptionGiven = false;

  // The six named text settings, slots 1-6 (index 0 unused).
  // The files' names are the door's files' (door_files.h).
  std::array<std::string, 7> ConfigNames{"",
                                         "BBSINFO.DOC",
                                         std::string(DoorFileName(DoorFileId::Bulletin)),
                                         std::string(DoorFileName(DoorFileId::ScoreTable)),
                                         std::string(DoorFileName(DoorFileId::ErrorLog)),
                                         "Derrikon",
                                         "1.13"};
};

extern DoorState TheDoor;

// Puts every field back to its load-time value (tests start from here).
void ResetDoorState();

// Stores text into a field of the given capacity, keeping its first characters.
void StoreText(std::string& field, std::string_view text, std::size_t capacity);

// Config name slots.
enum ConfigSlot : uint8_t {
  DocFileNameSlot = 1,
  HallOfFameFileNameSlot = 2,
  BbsDataFileNameSlot = 3,
  ErrorLogPathSlot = 4,
  ProductNameSlot = 5,
  ProductVersionSlot = 6,
};
std::string GetConfigName(int slot);
void SetConfigName(int slot, std::string_view text);
std::string DocFileName();
std::string HallOfFameFileName();
std::string BbsDataFileName();
std::string ErrorLogPath();
std::string ProductName();
std::string ProductVersion();

void SetTimeLimit(int16_t minutes);
// TimeLimitMinutes := min(itself, maxDoorMinutes - 2), unsigned; /Z uses it too.
void CapTimeLimit(uint8_t maxDoorMinutes);
void SetDefaultPortResources();

// Fixed tables.
extern const std::array<uint16_t, 4> ComBaseTable;
extern const std::array<uint16_t, 16> IrqVectorTable;
extern const std::array<uint8_t, 16> IrqMasterMaskTable;
extern const std::array<uint8_t, 16> IrqSlaveMaskTable;
