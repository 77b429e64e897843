// A FOSSIL driver for tests: it records every byte the door sends, plays
// bytes a test scripts as received from the caller, and reports a carrier
// that the test raises and drops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/line/fossil.h"

struct FossilDouble : FossilService {
  bool Present = true;  // answers Init with the signature
  bool Carrier = true;
  std::string Ident = "Test FOSSIL double";
  std::string Sent;              // every byte taken by TransmitNoWait, in order
  std::deque<uint8_t> Incoming;  // bytes the caller "typed", oldest first
  // The next this many transmit calls find the buffer full and take nothing.
  std::size_t RefuseTransmits = 0;

  int InitCalls = 0, DeinitCalls = 0, PurgeCalls = 0, LowerDtrCalls = 0;
  int TransmitCalls = 0;  // taken or refused
  uint16_t LastPort = 0xFFFF;

  void Script(std::string_view bytes);  // append to Incoming
  std::string TakeSent();               // Sent, which is then emptied

  uint16_t Init(uint16_t port) override;
  uint16_t Status(uint16_t port) override;
  uint8_t Receive(uint16_t port) override;  // 0 when nothing is waiting
  uint16_t TransmitNoWait(uint16_t port, uint8_t b) override;
  void PurgeInput(uint16_t port) override;
  void LowerDtr(uint16_t port) override;
  void Deinit(uint16_t port) override;
  std::string Identification(uint16_t port) override;
};

// A caller on line through the double, on a door just reset by
// ResetDoorEnvironment: LocalOnly clear, TheFossil pointing at fossil, the
// port opened.
void OpenRemoteSession(FossilDouble& fossil);

// The same for a test fixture: owns its double and takes it out of TheFossil
// when the test ends.
struct RemoteSession {
  FossilDouble Fossil;
  RemoteSession();
  ~RemoteSession();
  RemoteSession(const RemoteSession&) = delete;
  RemoteSession& operator=(const RemoteSession&) = delete;
};

// A test with a caller on line through the double and the timer running.
struct CallerOnLine : ::testing::Test {
  FossilDouble fossil;
  void SetUp() override;
  void TearDown() override;
  // The caller's bytes arrive when the fake clock reaches atNs, or tick `ticks`.
  void CallerTypesAt(int64_t atNs, std::string bytes);
  void CallerTypesAtTick(int64_t ticks, std::string bytes);
};
