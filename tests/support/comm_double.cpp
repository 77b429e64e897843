/*
 * Answers the door's FOSSIL calls from memory, with a queue for bytes to be received and a string
 * for bytes sent. A test sets the input, carrier, refusals and presence; the door's calls change
 * the same record, which the test can then check. RemoteSession and the fixture take their double
 * out of TheFossil before it is destroyed.
 */
#include "tests/support/comm_double.h"

#include "platform/host/idle.h"
#include "tests/support/door_env.h"

#include "door/comm/comm.h"
#include "door/state/door_state.h"

void FossilDouble::Script(std::string_view bytes) {
  for (const char c : bytes) Incoming.push_back(static_cast<uint8_t>(c));
}

std::string FossilDouble::TakeSent() {
  std::string out;
  out.swap(Sent);
  return out;
}

uint16_t FossilDouble::Init(uint16_t port) {
  ++InitCalls;
  LastPort = port;
  return Present ? FossilSignature : 0;
}

uint16_t FossilDouble::Status(uint16_t port) {
  LastPort = port;
  // AL bit 3 is always set by a FOSSIL driver; AH bits 5 and 6 say the
  // transmitter has room and is empty.
  uint16_t ax = FossilStatusAlways;
  if (Carrier) ax |= FossilStatusCarrier;
  if (!Incoming.empty()) ax |= FossilStatusDataReady;
  if (RefuseTransmits == 0) ax |= FossilStatusTxRoom | FossilStatusTxEmpty;
  return ax;
}

uint8_t FossilDouble::Receive(uint16_t port) {
  LastPort = port;
  if (Incoming.empty()) return 0;
  const uint8_t b = Incoming.front();
  Incoming.pop_front();
  return b;
}

uint16_t FossilDouble::TransmitNoWait(uint16_t port, uint8_t b) {
  LastPort = port;
  ++TransmitCalls;
  // With RefuseTransmits at 2, two calls return 0 and the third is taken. Only transmit calls
  // count it down; Status just reports no room meanwhile.
  if (RefuseTransmits > 0) {
    --RefuseTransmits;
    return 0;
  }
  Sent.push_back(static_cast<char>(b));
  return 1;
}

void FossilDouble::PurgeInput(uint16_t port) {
  LastPort = port;
  ++PurgeCalls;
  Incoming.clear();
}

void FossilDouble::LowerDtr(uint16_t port) {
  LastPort = port;
  ++LowerDtrCalls;
  Carrier = false;
}

void FossilDouble::Deinit(uint16_t port) {
  LastPort = port;
  ++DeinitCalls;
}

std::string FossilDouble::Identification(uint16_t port) {
  LastPort = port;
  return Ident;
}

void OpenRemoteSession(FossilDouble& fossil) {
  TheDoor.LocalOnly = false;
  TheFossil = &fossil;
  OpenComm();
}

RemoteSession::RemoteSession() {
  OpenRemoteSession(Fossil);
}

RemoteSession::~RemoteSession() {
  // Another driver put in place since then is left alone.
  if (TheFossil == &Fossil) TheFossil = nullptr;
}

void CallerOnLine::SetUp() {
  // The reset clears TheFossil, so it has to come before the session is opened.
  ResetDoorEnvironment();
  OpenRemoteSession(fossil);
  StartTimer();
}

void CallerOnLine::TearDown() {
  TheFossil = nullptr;
}

void CallerOnLine::CallerTypesAt(int64_t atNs, std::string bytes) {
  // The bytes are captured by value, as the lambda runs after this call has returned.
  FakeScheduleAt(atNs, [this, bytes] { fossil.Script(bytes); });
}

void CallerOnLine::CallerTypesAtTick(int64_t ticks, std::string bytes) {
  CallerTypesAt(AtTick(ticks), std::move(bytes));
}
