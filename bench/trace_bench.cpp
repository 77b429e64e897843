// What the trace costs on the caller's line: one read and one write of a
// screenful through a HostLine, with the trace off (the default) and on
// (written to /dev/null). Off, the cost is one test of a flag per read and
// per write; on, the bytes are escaped and buffered.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/host/idle.h"
#include "platform/host/trace.h"
#include "platform/line/channel.h"

namespace {

void BM_LineRoundTrip(benchmark::State& state) {
  const bool traced = state.range(0) != 0;
  TraceReset();
  if (traced && !TraceOpen("/dev/null", "trace_bench")) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  HostLine line;
  LineAttach(line, fds[0], fds[0], nullptr);
  // A map screen's worth of ANSI: text, colors and cursor moves.
  std::string screen;
  while (screen.size() < 2000) screen += "\x1b[00;33;01m+ \x1b[00;37m. \x1b[5;12H";
  uint8_t buffer[4096];
  char sink[4096];
  for (auto _ : state) {
    [[maybe_unused]] ssize_t n = write(fds[1], screen.data(), screen.size());
    benchmark::DoNotOptimize(LineRead(line, buffer, sizeof buffer));
    for (const char c : screen) LineQueue(line, static_cast<uint8_t>(c));
    LineFlush(line);
    n = read(fds[1], sink, sizeof sink);
    TraceFlush();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(2 * screen.size()));
  LineClose(line, 0);
  close(fds[0]);
  close(fds[1]);
  TraceReset();
  IdleReset();
}
BENCHMARK(BM_LineRoundTrip)->Arg(0)->Arg(1)->ArgName("traced");

}  // namespace

BENCHMARK_MAIN();
