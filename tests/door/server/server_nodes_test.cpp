// The door server's nodes: the lowest free one, the server's and a board's
// limits, and a node freed however its process ends.
#include "door/server/server_nodes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

TEST(ServerNodes, EachCallerTheLowestFreeNodeWithinTheLimits) {
  ScratchDir dir;
  const std::string path = dir / "DERNODES.LCK";
  // A node is held for as long as its NodeHold is, so these stay in scope to keep the nodes taken.
  std::array<NodeHold, 4> holds;
  EXPECT_EQ(TakeNode(path, 3, "OPB", 0, holds[0]), NodeResult::Taken);
  EXPECT_EQ(TakeNode(path, 3, "KC", 0, holds[1]), NodeResult::Taken);
  EXPECT_EQ(TakeNode(path, 3, "OPB", 0, holds[2]), NodeResult::Taken);
  EXPECT_EQ(holds[0].Node, 1);
  EXPECT_EQ(holds[1].Node, 2);
  EXPECT_EQ(holds[2].Node, 3);
  // A board limit of 0 sets none: OPB already has two nodes, and what stops it is the server's 3.
  EXPECT_EQ(TakeNode(path, 3, "OPB", 0, holds[3]), NodeResult::ServerBusy);
  // A caller gone frees the node, and the next takes the lowest free.
  holds[1] = NodeHold{};
  EXPECT_EQ(TakeNode(path, 3, "OPB", 0, holds[3]), NodeResult::Taken);
  EXPECT_EQ(holds[3].Node, 2);
}

TEST(ServerNodes, ABoardsCallersHoldNoMoreThanItsLimit) {
  ScratchDir dir;
  const std::string path = dir / "DERNODES.LCK";
  std::vector<NodeHold> holds(6);
  EXPECT_EQ(TakeNode(path, 10, "OPB", 2, holds[0]), NodeResult::Taken);
  // Tags are compared without regard to case, so "opb" takes the second of OPB's two places.
  EXPECT_EQ(TakeNode(path, 10, "opb", 2, holds[1]), NodeResult::Taken);
  // Seven or more of the 10 nodes are free, so the refusal is the board's limit and not the
  // server's.
  EXPECT_EQ(TakeNode(path, 10, "OPB", 2, holds[2]), NodeResult::BoardBusy);
  // Another board's places are its own, and so are tags that share letters.
  EXPECT_EQ(TakeNode(path, 10, "OP", 2, holds[3]), NodeResult::Taken);
  EXPECT_EQ(TakeNode(path, 10, "OPBB", 2, holds[4]), NodeResult::Taken);
  EXPECT_EQ(TakeNode(path, 10, "0OPB", 2, holds[5]), NodeResult::Taken);
  // Gives back one of OPB's two places; holds[2] below was refused and had none to give.
  holds[0] = NodeHold{};
  holds[2] = NodeHold{};
  EXPECT_EQ(TakeNode(path, 10, "OPB", 2, holds[2]), NodeResult::Taken);
}

TEST(ServerNodes, ANodeIsFreedWhenItsProcessIsKilled) {
  ScratchDir dir;
  const std::string path = dir / "DERNODES.LCK";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    NodeHold hold;
    const bool taken = TakeNode(path, 1, "OPB", 1, hold) == NodeResult::Taken;
    const char said = taken ? 'y' : 'n';
    // The child leaves by _exit, so it does not run the cleanup of the test program it was copied
    // from.
    if (write(ready[1], &said, 1) != 1) _exit(2);
    // Keeps the node until the signal comes.
    pause();
    _exit(0);
  }
  // With the parent's copy of the writing end closed, a child that dies early ends the read below
  // instead of leaving it waiting.
  close(ready[1]);
  char said = 0;
  // Waits until the child has its node; without this the parent could ask first and get it.
  ASSERT_EQ(read(ready[0], &said, 1), 1);
  close(ready[0]);
  ASSERT_EQ(said, 'y');
  NodeHold mine;
  EXPECT_EQ(TakeNode(path, 1, "OPB", 1, mine), NodeResult::ServerBusy);
  // SIGKILL cannot be caught, so no destructor runs in the child: the node can be freed only by
  // the system's closing of the process's files.
  kill(child, SIGKILL);
  int status = 0;
  // The process must be gone before the next attempt, or its lock might still stand.
  waitpid(child, &status, 0);
  EXPECT_EQ(TakeNode(path, 1, "OPB", 1, mine), NodeResult::Taken);
  EXPECT_EQ(mine.Node, 1);
}

TEST(ServerNodes, ALockFileThatCannotBeOpenedIsSaid) {
  NodeHold hold;
  // The directory does not exist, so the file cannot be created either.
  EXPECT_EQ(TakeNode("/nonexistent/DERNODES.LCK", 3, "OPB", 0, hold), NodeResult::NoFile);
}

}  // namespace
