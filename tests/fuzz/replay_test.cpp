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

#include "door/startup/drop_file_table.h"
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

// The drop-file directive a seed of a drop-file target reads: the first of its
// command line (the seed's first line), as the target picks it.
const DropFileDirective* SeedDirective(const std::string& seed, bool& numbered) {
  std::string_view line(seed);
  line = line.substr(0, line.find('\n'));
  while (!line.empty()) {
    const std::string word(line.substr(0, line.find(' ')));
    line.remove_prefix(std::min(line.size(), word.size() + 1));
    if (word.size() < 2 || word[0] != '/') continue;
    const DropFileDirective* directive = FindDropFileDirective(word[1]);
    if (directive == nullptr || directive->Reader == DropReader::Unsupported) continue;
    numbered = NameDropFile(*directive, word).Argument != word;
    return directive;
  }
  return nullptr;
}

// Every drop-file directive of the start-up table reaches a target and has a
// seed there, with a node's own file as well when it takes one: a new format
// without them would never be fuzzed.
TEST(FuzzReplayFolders, EveryDropFileDirectiveHasSeeds) {
  std::set<std::string> names;
  for (const FuzzTarget& target : AllFuzzTargets()) names.emplace(target.Name);
  for (const DropFileDirective& directive : DropFileDirectives()) {
    if (directive.Reader == DropReader::NoFile || directive.Reader == DropReader::Unsupported)
      continue;
    const std::string target(DropFileFuzzTarget(directive.Reader));
    ASSERT_TRUE(names.count(target)) << "no target for /" << directive.Letter;
    bool plain = false;
    bool node = directive.Node == NodeNumber::None;
    for (const fs::path& file : KeptInputs("corpus", target)) {
      bool numbered = false;
      if (SeedDirective(Bytes(file), numbered) == &directive) (numbered ? node : plain) = true;
    }
    EXPECT_TRUE(plain) << "no seed for /" << directive.Letter << " in fuzz/corpus/" << target;
    EXPECT_TRUE(node) << "no seed for a node's file of /" << directive.Letter;
  }
}

}  // namespace
