// INT 14h, the FOSSIL driver's services, for a caller's channel that someone
// else set up and handed to the door. The Linux channels (standard I/O, an
// inherited descriptor) and the test double each fill one in.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint16_t FossilSignature = 0x1954;

// The bits of the port status (AH=03h): AL bit 3 is always set, AL bit 7 is
// the carrier, AH bit 0 a received byte waiting, AH bit 5 room in the
// transmit buffer, AH bit 6 the transmit buffer empty.
inline constexpr uint16_t FossilStatusAlways = 0x0008, FossilStatusCarrier = 0x0080,
                          FossilStatusDataReady = 0x0100, FossilStatusTxRoom = 0x2000,
                          FossilStatusTxEmpty = 0x4000;

struct FossilService {
  virtual ~FossilService() = default;
  virtual uint16_t Init(uint16_t port) = 0;    // AH=04h; AX
  virtual uint16_t Status(uint16_t port) = 0;  // AH=03h; AX (the FossilStatus bits)
  virtual uint8_t Receive(uint16_t port) = 0;  // AH=02h; AL
  virtual uint16_t TransmitNoWait(uint16_t port, uint8_t b) = 0;  // AH=0Bh; AX (1 = taken)
  virtual void PurgeInput(uint16_t port) = 0;                     // AH=0Ah
  virtual void LowerDtr(uint16_t port) = 0;                       // AH=06h, AL=0
  virtual void Deinit(uint16_t port) = 0;                         // AH=05h
  virtual std::string Identification(uint16_t port) = 0;  // AH=1Bh, the text behind bytes 4-7
};

// The driver INT 14h reaches: the host's channels (HostChannelFossil) unless a
// test puts its own in place; nullptr when none answers.
extern FossilService* TheFossil;
