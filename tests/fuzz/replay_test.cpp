// Every input kept for the fuzz targets, replayed through the same functions
// libFuzzer runs: the regressions (inputs that once crashed, hung, tripped a
// sanitizer or broke an invariant, under fuzz/regressions/<target>/) and the
// seed corpus (fuzz/corpus/<target>/). Under the sanitizer build this is the
// libFuzzer run's own check, without libFuzzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"

namespace fs = std::filesystem;

namespace {

const fs::path FuzzDir = fs::path(DERRIKON_SOURCE_DIR) / "fuzz";

struct InvariantBroken {
  std::string What;
};

[[noreturn]] void ThrowInvariant(std::string_view what) {
  throw InvariantBroken{std::string(what)};
}

// The files of one target's folder, in name order; none when it is missing.
std::vector<fs::path> KeptInputs(const std::string& kind, std::string_view target) {
  std::vector<fs::path> files;
  const fs::path dir = FuzzDir / kind / target;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs one input; the invariant it broke, or "" when every one held.
std::string Replay(const FuzzTarget& target, const std::string& input, int& result) {
  SetFuzzFailureHandler(ThrowInvariant);
  std::string broken;
  try {
    result = target.Run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  } catch (const InvariantBroken& e) {
    broken = e.What;
  }
  SetFuzzFailureHandler(nullptr);
  return broken;
}

class FuzzReplay : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzReplay, EveryRegressionInputHoldsItsInvariants) {
  for (const fs::path& file : KeptInputs("regressions", GetParam().Name)) {
    int result = 0;
    EXPECT_EQ(Replay(GetParam(), Bytes(file), result), "") << file;
  }
}

TEST_P(FuzzReplay, EverySeedIsTakenAndHoldsItsInvariants) {
  const auto seeds = KeptInputs("corpus", GetParam().Name);
  EXPECT_FALSE(seeds.empty()) << "no seeds for " << GetParam().Name;
  for (const fs::path& file : seeds) {
    int result = -2;
    EXPECT_EQ(Replay(GetParam(), Bytes(file), result), "") << file;
    // A seed the target turns away would teach the fuzzer nothing.
    EXPECT_EQ(result, 0) << file;
  }
}

std::string TargetName(const ::testing::TestParamInfo<FuzzTarget>& info) {
  return std::string(info.param.Name);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(AllFuzzTargets()), TargetName);

// A folder of kept inputs that names no target would never be replayed.
TEST(FuzzReplayFolders, EveryFolderNamesATarget) {
  std::set<std::string> names;
  for (const FuzzTarget& target : AllFuzzTargets()) names.emplace(target.Name);
  for (const char* kind : {"corpus", "regressions"}) {
    if (!fs::is_directory(FuzzDir / kind)) continue;
    for (const auto& entry : fs::directory_iterator(FuzzDir / kind))
      EXPECT_TRUE(names.count(entry.path().filename().string())) << entry.path();
  }
}

}  // namespace
