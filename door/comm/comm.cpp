#include "door/comm/comm.h"

#include "door/mtask/multitasker.h"
#include "door/startup/door_state.h"
#include "door/term/input.h"
#include "platform/fossil.h"
#include "platform/host_exit.h"

CommState Comm;
FossilService* TheFossil = nullptr;

namespace {

bool Fossil() { return Comm.CommDriver == CommDriverKind::FossilDriver && TheFossil != nullptr; }

void CloseFossilDriver() {
  if (TheFossil != nullptr) TheFossil->Deinit(Door.FossilPort);
}

void OpenFossilDriver() {
  if (Door.CommFlags & FossilDeinit) AddExitHook(CloseFossilDriver);
  Comm.CommDriver = CommDriverKind::FossilDriver;
  CommPurgeInput();
  Comm.CommLabel = " " + TheFossil->Identification(Door.FossilPort).substr(0, 78);
}

uint8_t SelectDriver() {
  if (!(Door.CommFlags & NoFossil)) {
    if (TheFossil != nullptr && TheFossil->Init(Door.FossilPort) == FossilSignature) {
      OpenFossilDriver();
      return 0;
    }
    if (Door.CommFlags & FossilRequired) return 31;
  }
  // The door's own driver for a serial device comes with the serial line.
  return 0;
}

}  // namespace

uint8_t OpenComm() {
  if (Comm.CommOpened) return 255;
  Comm.CommOpened = true;
  if (Door.LocalOnly) return 0;
  return SelectDriver();
}

void CommSendByte(uint8_t b) {
  Mtask.InactivityTicks = 1;
  if (!Fossil()) return;
  while (TheFossil->TransmitNoWait(Door.FossilPort, b) != 1) {
    if (!CarrierPresent()) DoorTimeout(false);
    TimerPump();
    if (Mtask.InactivityTicks > BellTicks) DoorTimeout(false);
    if (!DosBusy()) IdleRelease();
  }
}

bool CommByteWaiting() {
  if (Fossil()) return (TheFossil->Status(Door.FossilPort) & 0x0100) != 0;
  return Comm.RxCount > 0;
}

uint8_t CommReadByte() {
  if (!CommByteWaiting()) return 0;
  if (Fossil()) return TheFossil->Receive(Door.FossilPort);
  const uint8_t b = Comm.RxBuffer[Comm.RxTail];
  Comm.RxTail = Comm.RxTail == Comm.RxSize ? 1 : static_cast<int16_t>(Comm.RxTail + 1);
  --Comm.RxCount;
  return b;
}

void CommPurgeInput() {
  if (Fossil()) {
    TheFossil->PurgeInput(Door.FossilPort);
    return;
  }
  Comm.RxHead = Comm.RxTail;
  Comm.RxCount = 0;
}

bool CarrierPresent() {
  if (Door.LocalOnly || !Door.CarrierCheck) return true;
  bool up = true;
  if (Fossil()) up = (TheFossil->Status(Door.FossilPort) & 0x0080) != 0;
  if (!up) Door.CarrierLost = true;
  return up;
}

void HangUp() {
  if (Door.LocalOnly) return;
  Door.CarrierLost = true;
  if (Fossil()) TheFossil->LowerDtr(Door.FossilPort);
}

std::string CommLabel() { return Comm.CommLabel; }

void ResetCommState() { Comm = CommState{}; }
