#include "door/server/server_nodes.h"

#include <fcntl.h>

#include <cstdint>

#include "platform/text/ascii.h"

namespace {

// Nodes are bytes 1-999; a board's places are the bytes from its tag's place
// on: the tag read as a number in base 37 with digits 1-36 (case-blind, no
// digit zero, so "0A" is not "A"), so a board keeps its place whatever the
// order of BOARDS.CFG, and no two tags share one.
constexpr int64_t PlacesPerBoard = 1024;

int64_t BoardPlace(std::string_view tag) {
  int64_t n = 0;
  for (char c : tag) {
    const char u = AsciiUpper(c);
    n = n * 37 + 1 + (IsAsciiDigit(u) ? u - '0' : u - 'A' + 10);
  }
  return n * PlacesPerBoard;
}

}  // namespace

NodeResult TakeNode(const std::string& path, int serverNodes, std::string_view tag, int boardNodes,
                    NodeHold& hold) {
  hold.File = OpenFile(path, O_RDWR | O_CREAT);
  if (!hold.File.Valid()) return NodeResult::NoFile;
  hold.Node = 0;
  for (int node = 1; node <= serverNodes && hold.Node == 0; ++node)
    if (TryLockBytes(hold.File.Get(), node, 1)) hold.Node = node;
  if (hold.Node == 0) return NodeResult::ServerBusy;
  if (boardNodes <= 0) return NodeResult::Taken;
  const int64_t place = BoardPlace(tag);
  for (int slot = 0; slot < boardNodes; ++slot)
    if (TryLockBytes(hold.File.Get(), place + slot, 1)) return NodeResult::Taken;
  return NodeResult::BoardBusy;
}
