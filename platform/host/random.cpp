/*
 * Draws random numbers from one shared generator, which starts from a fixed seed until RandomSeed
 * or Randomize reseeds it. Values queued by ScriptRandom go out first, in order, to whichever draw
 * function asks next, and leave the generator where it was.
 */
#include "platform/host/random.h"

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <random>

#include "platform/host/clock.h"

namespace {

constexpr uint64_t LoadSeed = 0x5eed;

std::mt19937_64 generator{LoadSeed};
std::deque<double> script;
bool seededFromEnvironment = false;

bool TakeScripted(double& value) {
  if (script.empty()) return false;
  value = script.front();
  script.pop_front();
  return true;
}

}  // namespace

void RandomSeed(uint64_t seed) {
  generator.seed(seed);
}

void Randomize() {
  if (seededFromEnvironment) return;  // a reproducible run keeps one sequence
  if (const char* text = std::getenv("DERRIKON_SEED"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    errno = 0;
    const unsigned long long seed = std::strtoull(text, &end, 10);
    // Text left over or a number too large falls through to the clock seed: "12x" stops at the x.
    if (errno == 0 && end != nullptr && *end == '\0') {
      RandomSeed(seed);
      seededFromEnvironment = true;
      return;
    }
  }
  const LocalDateTime now = ClockLocalNow();
  RandomSeed(static_cast<uint64_t>(ClockNowNs()) ^
             (static_cast<uint64_t>(now.Hour * 3600 + now.Minute * 60 + now.Second) << 32));
}

int32_t Random(int32_t n) {
  double value;
  // A scripted value is cut toward zero and not held to n: 7.9 gives 7 even for Random(6).
  if (TakeScripted(value)) return static_cast<int32_t>(value);
  if (n <= 0) return 0;
  return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(0, n - 1)(generator));
}

double RandomFraction() {
  double value;
  if (TakeScripted(value)) return value;
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

void ScriptRandom(std::vector<double> values) {
  script.assign(values.begin(), values.end());
}

bool RandomScriptEmpty() {
  return script.empty();
}

// Clearing the flag lets the next Randomize read the environment again.
void RandomReset() {
  generator.seed(LoadSeed);
  script.clear();
  seededFromEnvironment = false;
}
