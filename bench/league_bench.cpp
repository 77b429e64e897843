// The hub's toss of a large league: 1,000 members' months arrive at once,
// each signed and checked, merged into the table, and the table queued back
// to every member (signed 1,000 times, written, listed in each node's flow
// file under its busy lock). Beside it, a plain read of the same files, the
// floor any toss stands on: what the league adds is the rest. And the memory
// a large refused file costs when it is set aside across file systems.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "door/league/league_rules.h"
#include "door/league/league_work.h"
#include "door/league/packet.h"
#include "platform/host/clock.h"
#include "platform/mail/mail_files.h"
#include "tests/support/league_boards.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int Members = 1000;

struct Arrival {
  std::string Name;
  std::string Bytes;
};

// One league for the whole run: made once, its packets signed once.
struct BigLeague {
  ScratchDir Root;
  TestLeague League;
  LeagueConfig HubConfig;
  std::vector<Arrival> Packets;
  BigLeague() {
    UseFakeClock(1'000'000'000);
    TheClock.FakeLocal.Year = 2026;
    TheClock.FakeLocal.Month = 4;
    TheClock.FakeLocal.Day = 9;
    League = MakeTestLeague(Root.Path, Members);
    WriteConfigs(League);
    BeBoard(League.Hub);
    HubConfig = ReadBoardConfig(League.Hub).Config;
    const int april = MonthOf(2026, 4);
    for (int i = 0; i < Members; ++i) {
      const TestBoard& m = League.Members[static_cast<std::size_t>(i)];
      LeaguePacket p;
      p.LeagueId = League.Id;
      p.From = m.Address;
      p.To = League.Hub.Address;
      p.Month = april;
      p.Sequence = 1'000'000'000;
      p.BoardName = "Board " + m.Name;
      for (int s = 0; s < 5; ++s)
        p.Scores.push_back(LeagueScore{"Driller " + std::to_string(s), p.BoardName, m.Address,
                                       10'000 + i * 7 + s, 2026, 4, 3});
      Packets.push_back(Arrival{PacketFileName(static_cast<uint32_t>(i)), EncodePacket(p, m.Seed)});
    }
  }
  // The inbound as the mailer leaves it, and the hub's league as new.
  void Arrive() {
    const TestBoard& hub = League.Hub;
    const LeagueFiles files = LeagueFilesIn(hub.Dir);
    for (const std::string& file : {files.State, files.Bulletin, files.Log}) fs::remove(file);
    fs::remove_all(files.Spool);
    fs::remove_all(hub.Outbound);
    fs::create_directories(hub.Outbound);
    for (const Arrival& a : Packets) WriteFileBytes(hub.Inbound + "/" + a.Name, a.Bytes);
  }
};

BigLeague& TheBigLeague() {
  static BigLeague league;
  return league;
}

void BM_HubTossOf1000Members(benchmark::State& state) {
  BigLeague& big = TheBigLeague();
  for (auto _ : state) {
    state.PauseTiming();
    big.Arrive();
    state.ResumeTiming();
    const LeagueResult result = TossInbound(big.HubConfig, 1);
    if (!result.Ok) state.SkipWithError(result.Problem.c_str());
  }
  state.SetItemsProcessed(state.iterations() * Members);
}
BENCHMARK(BM_HubTossOf1000Members)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same files read whole and removed, and nothing else.
void BM_PlainReadOfTheSameFiles(benchmark::State& state) {
  BigLeague& big = TheBigLeague();
  const std::string inbound = big.League.Hub.Inbound;
  for (auto _ : state) {
    state.PauseTiming();
    big.Arrive();
    state.ResumeTiming();
    std::vector<std::string> names;
    ListRegularFiles(inbound, names);
    std::size_t bytes = 0;
    for (const std::string& name : names) {
      std::string content;
      bool over = false;
      ReadFileBounded(inbound + "/" + name, PacketSizeLimit, content, over);
      bytes += content.size();
      RemoveFile(inbound + "/" + name);
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * Members);
}
BENCHMARK(BM_PlainReadOfTheSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// A refused file set aside across file systems (the mailer's inbound on
// tmpfs, the door's folder on the disk): the peak memory the move adds, in
// a child that does nothing else, for a file far larger than any packet. A
// whole-file copy would add the file's size; the stream adds its buffer.
constexpr std::size_t LargeRefusedBytes = 64 * 1024 * 1024;

long ChildPeakKib(const std::string& from, const std::string& to) {
  const pid_t pid = fork();
  if (pid == 0) _exit(from.empty() ? 0 : MoveFileNoReplace(from, to) == 0 ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

void BM_LargeRefusedFileMovedAcrossFileSystems(benchmark::State& state) {
  struct stat shm {
  }, here{};
  ScratchDir dir;
  if (stat("/dev/shm", &shm) != 0 || stat(dir.Path.c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev) {
    state.SkipWithError("no second file system at hand");
    return;
  }
  char pattern[] = "/dev/shm/dk.XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no folder on /dev/shm");
    return;
  }
  const std::string inbound = pattern;
  long added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WriteFileBytes(inbound + "/0badf00d.dlg", std::string(LargeRefusedBytes, 'x'));
    fs::remove(dir / "0badf00d.dlg");
    const long idle = ChildPeakKib("", "");
    state.ResumeTiming();
    const long moving = ChildPeakKib(inbound + "/0badf00d.dlg", dir / "0badf00d.dlg");
    if (idle < 0 || moving < 0) state.SkipWithError("the move failed");
    added = std::max(added, moving - idle);
  }
  fs::remove_all(inbound);
  state.counters["added_peak_kib"] = static_cast<double>(added);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(LargeRefusedBytes));
}
BENCHMARK(BM_LargeRefusedFileMovedAcrossFileSystems)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
