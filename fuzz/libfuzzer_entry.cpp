// The entry of one libFuzzer program: the target whose name
// DERRIKON_FUZZ_TARGET gives at compile time (fuzz/CMakeLists.txt).
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_targets.h"

namespace {

// libFuzzer's -close_fd_mask=2 silences the door's own reports on standard
// error (every fatal error writes one); a broken invariant still needs its
// line, so it goes to a copy taken before.
int reportFd = STDERR_FILENO;

int (*run)(const uint8_t*, size_t) = nullptr;

void Report(std::string_view what) {
  const std::string text = "fuzz invariant broken: " + std::string(what) + "\n";
  [[maybe_unused]] const ssize_t ignored = write(reportFd, text.data(), text.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int copy = dup(STDERR_FILENO);
  if (copy >= 0) reportFd = copy;
  SetFuzzFailureHandler(Report);
  for (const FuzzTarget& target : AllFuzzTargets())
    if (target.Name == DERRIKON_FUZZ_TARGET) run = target.Run;
  if (run == nullptr) {
    const std::string text = "no fuzz target named " DERRIKON_FUZZ_TARGET "\n";
    [[maybe_unused]] const ssize_t ignored = write(reportFd, text.data(), text.size());
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return run(data, size);
}
