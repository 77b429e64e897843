// The FOSSIL driver of this host, over the channels handed over or connected.
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/line/channel.h"
#include "platform/line/line_internal.h"

namespace {

constexpr std::size_t FossilRxCapacity = 4096;
constexpr int DtrDrainMs = 2000;

struct ChannelPort {
  HostLine Line;
  std::deque<uint8_t> Rx;
  std::string Ident;
};

std::map<uint16_t, std::unique_ptr<ChannelPort>> channelPorts;

ChannelPort* PortOf(uint16_t port) {
  const auto it = channelPorts.find(port);
  if (it == channelPorts.end() || !it->second->Line.Open) return nullptr;
  return it->second.get();
}

// Moves what has arrived into the driver's receive buffer; when it is full the
// kernel holds the rest, so nothing the caller typed is lost.
// A read that came back short took all there was: the next one would only
// say so. After a look that took it all, there is nothing to read.
void FillRx(ChannelPort& cp, bool evenAfterALook = false) {
  if (!evenAfterALook && LineLooked(cp.Line)) return;
  uint8_t chunk[512];
  while (cp.Rx.size() < FossilRxCapacity) {
    const std::size_t want = std::min(sizeof chunk, FossilRxCapacity - cp.Rx.size());
    const std::size_t n = LineRead(cp.Line, chunk, want);
    cp.Rx.insert(cp.Rx.end(), chunk, chunk + n);
    if (n == 0 || cp.Line.Drained) break;
  }
  const bool paused = cp.Rx.size() >= FossilRxCapacity;
  if (paused != cp.Line.InputPaused) {
    cp.Line.InputPaused = paused;
    LineUpdateWatch(cp.Line);
  }
}

void OnChannelInput(HostLine& line) {
  for (auto& [port, cp] : channelPorts)
    if (&cp->Line == &line) FillRx(*cp);
}

struct ChannelFossil : FossilService {
  uint16_t Init(uint16_t port) override {
    if (PortOf(port) != nullptr) return FossilSignature;
    const ChannelSetting setting = ChannelForPort(port + 1);
    auto cp = std::make_unique<ChannelPort>();
    switch (setting.Kind) {
      case ChannelKind::Stdio:
        cp->Ident = "Linux standard I/O channel";
        break;
      case ChannelKind::Descriptor:
        cp->Ident = "Linux descriptor " + std::to_string(setting.Fd);
        break;
      case ChannelKind::Connect:
        cp->Ident =
            "Linux TCP connection to " + setting.Host + " port " + std::to_string(setting.Port);
        break;
      case ChannelKind::Device:  // the door drives a device itself
      case ChannelKind::Invalid:
        return 0;
    }
    std::string why;
    if (!LineOpenChannel(cp->Line, setting, OnChannelInput, why)) return 0;
    if (cp->Line.Telnet) cp->Ident += ", telnet";
    if (cp->Line.Rlogin) cp->Ident += ", rlogin";
    // The line registered its own address: keep the object where it is.
    channelPorts[port] = std::move(cp);
    return FossilSignature;
  }

  uint16_t Status(uint16_t port) override {
    ChannelPort* cp = PortOf(port);
    if (cp == nullptr) return 0;
    FillRx(*cp);
    uint16_t ax = FossilStatusAlways;
    if (LineCarrier(cp->Line)) ax |= FossilStatusCarrier;
    if (!cp->Rx.empty()) ax |= FossilStatusDataReady;
    if (LineTxRoom(cp->Line)) ax |= FossilStatusTxRoom;
    if (cp->Line.TxLength == 0) ax |= FossilStatusTxEmpty;
    return ax;
  }

  uint8_t Receive(uint16_t port) override {
    ChannelPort* cp = PortOf(port);
    if (cp == nullptr) return 0;
    if (cp->Rx.empty()) FillRx(*cp);
    if (cp->Rx.empty()) return 0;
    const uint8_t b = cp->Rx.front();
    cp->Rx.pop_front();
    if (cp->Line.InputPaused) FillRx(*cp);
    return b;
  }

  uint16_t TransmitNoWait(uint16_t port, uint8_t b) override {
    ChannelPort* cp = PortOf(port);
    if (cp == nullptr) return 0;
    return LineQueue(cp->Line, b) ? 1 : 0;
  }

  void PurgeInput(uint16_t port) override {
    ChannelPort* cp = PortOf(port);
    if (cp == nullptr) return;
    // What the kernel already holds was received before the purge too.
    for (int rounds = 0; rounds < 16; ++rounds) {
      FillRx(*cp, true);
      const bool more = cp->Line.InputPaused;
      cp->Rx.clear();
      if (!more) break;
    }
    cp->Line.InputPaused = false;
    LineUpdateWatch(cp->Line);
  }

  void LowerDtr(uint16_t port) override {
    ChannelPort* cp = PortOf(port);
    if (cp == nullptr) return;
    // What was sent before the hang-up reaches the caller first.
    LineDrain(cp->Line, DtrDrainMs);
    if (cp->Line.Socket) {
      LineShutdown(cp->Line);
    } else {
      LineSetDtrRts(cp->Line, false);
    }
  }

  void Deinit(uint16_t port) override {
    const auto it = channelPorts.find(port);
    if (it == channelPorts.end()) return;
    LineClose(it->second->Line, LineExitDrainMs);
    channelPorts.erase(it);
  }

  std::string Identification(uint16_t port) override {
    ChannelPort* cp = PortOf(port);
    return cp == nullptr ? std::string() : cp->Ident;
  }
};

}  // namespace

HostLine* HostChannelLine(uint16_t port) {
  ChannelPort* cp = PortOf(port);
  return cp == nullptr ? nullptr : &cp->Line;
}

FossilService& HostChannelFossil() {
  static ChannelFossil fossil;
  return fossil;
}

void ChannelReset() {
  for (auto& [port, cp] : channelPorts) {
    cp->Line.TxLength = 0;
    LineClose(cp->Line, 0);
  }
  channelPorts.clear();
  ForgetHandedOverDescriptor();
  ForgetFailedConnections();
  // The other lines belong to their owners, who may be gone by now: forgotten, not touched.
  OpenLines().clear();
}
