// The door server's node numbers. Node n is held by a lock of byte n of
// DERNODES.LCK, and a board's share of its own limit by a lock of one byte of
// the board's place in the same file: open-file-description locks, which end
// when the process does however it ends (kill -9 included), so a node is
// never left taken. Nothing waits: a lock another process holds is passed by.
#pragma once

#include <string>
#include <string_view>

#include "platform/host/host_io.h"

enum class NodeResult : uint8_t {
  Taken,
  ServerBusy,  // every node up to the server's limit is held
  BoardBusy,   // the board's callers hold every place of its limit
  NoFile,      // the lock file cannot be opened
};

struct NodeHold {
  OwnedFd File;  // open for the life of the process: the locks are its
  int Node = 0;
};

// Takes the lowest free node up to serverNodes, and for a board with a limit
// (boardNodes above 0) one of its places.
NodeResult TakeNode(const std::string& path, int serverNodes, std::string_view tag, int boardNodes,
                    NodeHold& hold);
