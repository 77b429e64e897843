// The door's only contact with the caller's line: a handed-over channel in the
// FOSSIL driver's part, or the door's own driver for a serial device.
#pragma once

#include <array>
#include <cstdint>
#include <string>

enum class CommDriverKind : uint8_t { NoDriver = 0, UartDriver = 2, FossilDriver = 3 };

inline constexpr int16_t RxCapacity = 1024;

struct CommState {
  bool CommOpened = false;
  CommDriverKind CommDriver = CommDriverKind::NoDriver;
  std::string CommLabel = " No Comm";
  std::array<uint8_t, RxCapacity + 1> RxBuffer = [] {
    std::array<uint8_t, RxCapacity + 1> b{};
    b.fill(' ');
    return b;
  }();  // indexes 1-1024
  int16_t RxSize = RxCapacity;
  int16_t RxCount = 0;
  int16_t RxHead = 1;
  int16_t RxTail = 1;
  bool VectorHooked = false;
};

extern CommState Comm;

uint8_t OpenComm();
void CommSendByte(uint8_t b);
bool CommByteWaiting();
uint8_t CommReadByte();
void CommPurgeInput();
bool CarrierPresent();
void HangUp();
std::string CommLabel();

// Puts the comm state back to load time (tests).
void ResetCommState();
