#include "door/state/door_state.h"

#include <algorithm>

DoorState TheDoor;

const std::array<uint16_t, 4> ComBaseTable{0x3F8, 0x2F8, 0x3E8, 0x2E8};
const std::array<uint16_t, 16> IrqVectorTable{0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                                              0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77};
const std::array<uint8_t, 16> IrqMasterMaskTable{0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F,
                                                 0xFB, 0xFB, 0xFB, 0xFB, 0xFB, 0xFB, 0xFB, 0xFB};
const std::array<uint8_t, 16> IrqSlaveMaskTable{0,    0,    0,    0,    0,    0,    0,    0,
                                                0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};

void ResetDoorState() {
  TheDoor = DoorState{};
}

void StoreText(std::string& field, std::string_view text, std::size_t capacity) {
  field.assign(text.substr(0, capacity));
}

std::string GetConfigName(int slot) {
  if (slot < 1 || slot > 6) return {};
  return TheDoor.ConfigNames[slot];
}

void SetConfigName(int slot, std::string_view text) {
  if (slot < 1 || slot > 6) return;
  // The names of files the door opens are paths and keep their whole length;
  // the others are texts the sysop is shown.
  const bool fileName =
      slot == HallOfFameFileNameSlot || slot == BbsDataFileNameSlot || slot == ErrorLogPathSlot;
  if (fileName)
    TheDoor.ConfigNames[slot].assign(text);
  else
    StoreText(TheDoor.ConfigNames[slot], text, PathCapacity);
}

std::string DocFileName() {
  return GetConfigName(DocFileNameSlot);
}
std::string HallOfFameFileName() {
  return GetConfigName(HallOfFameFileNameSlot);
}
std::string BbsDataFileName() {
  return GetConfigName(BbsDataFileNameSlot);
}
std::string ErrorLogPath() {
  return GetConfigName(ErrorLogPathSlot);
}
std::string ProductName() {
  return GetConfigName(ProductNameSlot);
}
std::string ProductVersion() {
  return GetConfigName(ProductVersionSlot);
}

void CapTimeLimit(uint8_t maxDoorMinutes) {
  // A maximum of 0 or 1 minutes would give a negative cap that, compared
  // unsigned, caps nothing at all; it gives the smallest limit instead.
  const uint16_t cap = maxDoorMinutes < 2 ? 0 : static_cast<uint16_t>(maxDoorMinutes - 2);
  if (cap < static_cast<uint16_t>(TheDoor.TimeLimitMinutes))
    TheDoor.TimeLimitMinutes = static_cast<int16_t>(cap);
}

void SetTimeLimit(int16_t minutes) {
  TheDoor.TimeLimitKnown = true;
  TheDoor.TimeLimitMinutes = minutes < 10 ? 8 : static_cast<int16_t>(minutes - 2);
  if (TheDoor.MaxMinutesGiven) CapTimeLimit(TheDoor.MaxDoorMinutes);
  if (static_cast<uint16_t>(90) < static_cast<uint16_t>(TheDoor.TimeLimitMinutes))
    TheDoor.TimeLimitMinutes = 90;
}

void SetDefaultPortResources() {
  // Ports 5-8 have no standard base address; they keep the base they have
  // (COM1's unless /I gave one), which only matters to the door's own driver.
  if (TheDoor.FossilPort < ComBaseTable.size()) TheDoor.PortBase = ComBaseTable[TheDoor.FossilPort];
  const uint8_t irq = TheDoor.ComIrq & 0x0F;
  TheDoor.IrqVector = IrqVectorTable[irq];
  TheDoor.MasterMask = IrqMasterMaskTable[irq];
}
