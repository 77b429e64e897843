// The door's only contact with the caller's line: a handed-over channel in the
// FOSSIL driver's part, or the door's own driver for a serial device.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/line/channel.h"

enum class CommDriverKind : uint8_t { NoDriver = 0, UartDriver = 2, FossilDriver = 3 };

inline constexpr int16_t RxCapacity = 1024;
// Ticks that a hang-up holds DTR and RTS low.
inline constexpr int32_t HangUpTicks = 36;
// Ticks a byte may wait for a stalled line before the door gives up on it.
inline constexpr int32_t StallTicks = 1092;

// The watchdog's end of the program (DoorTimeout of the input layer, which
// sits above this one). A line that drops or stalls while a byte waits to be
// sent, and a hang-up signal, end the door through it; TerminalInit fills it.
using TimeoutRoutine = void (*)(bool bell);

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
  bool VectorHooked = false;  // the receive pump of the door's own driver is in place
  bool HangUpSignal = false;  // SIGHUP arrived: the line is gone
  TimeoutRoutine Timeout = nullptr;
};

extern CommState TheComm;
// The serial line the door's own driver works on.
extern HostLine TheUartLine;

uint8_t OpenComm();
void CommSendByte(uint8_t b);
bool CommByteWaiting();
uint8_t CommReadByte();
void CommPurgeInput();
bool CarrierPresent();
// Whether a drop of the carrier ends an idle wait by itself (a hang-up of a
// socket or terminal does, as does having no carrier to watch); a serial
// device's carrier-detect line does not, so a wait on it looks every tick.
bool CarrierDropWakes();
void HangUp();
std::string CommLabel();

// Learns, once, whether the caller's terminal takes UTF-8 (LineLearnCharset),
// before the first screen; nothing in local play or on a line of another driver.
void CommLearnCharset();
// The display mode's word to the line: its bytes go as they are (AVATAR/1), or
// its glyphs are translated for a caller whose terminal takes UTF-8.
void CommGlyphsAsIs(bool asIs);

// One received byte reaching the door's own driver: into the ring, or dropped
// when 1024 bytes wait unread.
void UartInterrupt(uint8_t received);
// Moves what the line has received into the ring (the driver's receive pump).
void UartPump();

// Where the sysop's terminal is for this run (see FindSysopTerminal).
SysopTerminalFds SysopTerminalForDoor();
// Opens the sysop's terminal there, once; nothing when there is none (the
// console then lives in memory only).
void OpenSysopTerminalForDoor();

// Puts the comm state back to load time and lets go of the door's own line
// without sending what waits (tests).
void ResetCommState();
