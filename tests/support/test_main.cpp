// The entry of every test program: GoogleTest's, with the door put back to
// load time before each test, so that no test depends on what ran before it.
// Run a program with --gtest_shuffle to check that; the seed it prints
// replays an order with --gtest_random_seed=<seed>.
#include <gtest/gtest.h>

#include "tests/support/door_env.h"

namespace {

struct FreshDoorForEachTest : ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { ResetDoorEnvironment(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshDoorForEachTest);
  return RUN_ALL_TESTS();
}
