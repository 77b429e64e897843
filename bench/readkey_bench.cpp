// How much processor time the door uses while it waits for a key: the real
// clock, the real idle wait, a key that arrives after a few seconds. The
// target is well under 1% of one core.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "door/term/input.h"
#include "platform/console/keyboard.h"
#include "platform/host/clock.h"
#include "platform/host/idle.h"

namespace {

// Takes the keyboard's place: the typist thread writes to end 1 and the idle wait watches end 0.
int keyPipe[2];

// read gives 0 at end of file and -1 on an error; the test keeps both out of the string_view,
// where -1 would become a huge length.
void KeyReady(int fd, short) {
  char buf[64];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) KeyboardFeed(TheKeyboard, std::string_view(buf, static_cast<size_t>(n)), ClockNowNs());
}

// User and system time of the whole process, the typist thread included: 1 s and 250000 us give
// 1.25.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_WaitForKey(benchmark::State& state) {
  const auto waitFor = std::chrono::milliseconds(state.range(0));
  UseRealClock();
  TheDoor.LocalOnly = true;
  MultitaskerInit();
  if (pipe(keyPipe) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  IdleWatchFd(keyPipe[0], POLLIN, KeyReady);
  double share = 0;
  for (auto _ : state) {
    // The key has to come from another thread, as this one is inside DoorReadKey meanwhile.
    std::thread typist([waitFor] {
      std::this_thread::sleep_for(waitFor);
      [[maybe_unused]] ssize_t n = write(keyPipe[1], "k", 1);
    });
    const double cpuBefore = ProcessCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(DoorReadKey());
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallBefore;
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    typist.join();
    // 0.05 s of processor time over a wait of 5 s gives 0.01, reported as 1 percent.
    share = cpu / wall.count();
  }
  state.counters["cpu_share_of_one_core_percent"] = share * 100.0;
  // The watch ends before the descriptor it names is closed.
  IdleUnwatchFd(keyPipe[0]);
  close(keyPipe[0]);
  close(keyPipe[1]);
  TimerExit();
}

BENCHMARK(BM_WaitForKey)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
