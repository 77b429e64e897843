// The door against the floor, both measured in the same run: the real
// program started as a BBS starts it, next to small baseline programs on the
// same kind of line (bench/baseline_*.cpp). Each benchmark measures the door
// and its baseline together; at the end a table gives every measure with the
// door's figure, the baseline's, their ratio and the goal.
//
// System calls and write calls are counted with strace attached to the
// running program (the Debian package strace); processor time and wake-ups
// are read from /proc while the program waits (time on the processor from
// schedstat, wake-ups as voluntary context switches: a process that blocks
// and is woken switches out once per wake-up).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int CallerFd = 3;       // BKICOM1=fd:3
constexpr int KeysCounted = 200;  // caller keys per count of system calls
constexpr int StartRuns = 15;     // start-ups of each program; the median counts
constexpr int PromptWaitMs = 10'000;

// --- The table ---------------------------------------------------------------

struct Row {
  std::string Measure;
  double Door = NAN;
  double Baseline = NAN;  // NAN: no baseline for this measure
  std::string BaselineName;
  int Decimals = 1;
  std::string Goal;
};

std::vector<Row> rows;
std::vector<std::string> notes;

void AddRow(Row row) {
  rows.push_back(std::move(row));
}

std::string Number(double value, int decimals) {
  if (std::isnan(value)) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

std::string Ratio(const Row& row) {
  if (std::isnan(row.Door) || std::isnan(row.Baseline)) return "-";
  if (row.Baseline == 0) return row.Door == 0 ? "1.00x" : "(floor 0)";
  return Number(row.Door / row.Baseline, 2) + "x";
}

void PrintTable() {
  if (rows.empty()) return;
  std::size_t widths[5] = {7, 4, 8, 5, 4};
  std::vector<std::array<std::string, 5>> cells;
  for (const Row& row : rows) {
    const std::string baseline = std::isnan(row.Baseline)
                                     ? "-"
                                     : Number(row.Baseline, row.Decimals) + " " + row.BaselineName;
    cells.push_back({row.Measure, Number(row.Door, row.Decimals), baseline, Ratio(row), row.Goal});
    for (std::size_t i = 0; i < 5; ++i) widths[i] = std::max(widths[i], cells.back()[i].size());
  }
  const auto line = [&](const std::array<std::string, 5>& c) {
    std::printf("%-*s  %*s  %-*s  %*s  %s\n", static_cast<int>(widths[0]), c[0].c_str(),
                static_cast<int>(widths[1]), c[1].c_str(), static_cast<int>(widths[2]),
                c[2].c_str(), static_cast<int>(widths[3]), c[3].c_str(), c[4].c_str());
  };
  std::printf("\n");
  line({"measure", "door", "baseline", "ratio", "goal"});
  line({std::string(widths[0], '-'), std::string(widths[1], '-'), std::string(widths[2], '-'),
        std::string(widths[3], '-'), std::string(widths[4], '-')});
  for (const auto& c : cells) line(c);
  for (const std::string& note : notes) std::printf("%s\n", note.c_str());
  std::fflush(stdout);
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// --- Processes ---------------------------------------------------------------

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct Pty {
  int Master = -1, Slave = -1;
};

Pty OpenPty(unsigned short rows) {
  Pty pty;
  pty.Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.Master < 0 || grantpt(pty.Master) != 0 || unlockpt(pty.Master) != 0) return pty;
  pty.Slave = open(ptsname(pty.Master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  winsize size{rows, 80, 0, 0};
  if (pty.Slave >= 0) ioctl(pty.Slave, TIOCSWINSZ, &size);
  return pty;
}

// What a child is started with: its standard input and output, a descriptor
// that becomes its fd 3 (-1: none), and the terminal it gets as its
// controlling terminal (-1: none; it runs in a session of its own either way).
struct Wiring {
  int In = -1, Out = -1, Fd3 = -1, Tty = -1;
};

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

pid_t Spawn(const std::string& dir, std::vector<std::string> argv, std::vector<std::string> env,
            const Wiring& wiring) {
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  std::vector<char*> args = CStrings(argv);
  std::vector<char*> envp = CStrings(env);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (wiring.Tty >= 0) ioctl(wiring.Tty, TIOCSCTTY, 0);
    dup2(wiring.In >= 0 ? wiring.In : devNull, STDIN_FILENO);
    dup2(wiring.Out >= 0 ? wiring.Out : devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    if (wiring.Fd3 == CallerFd) {
      fcntl(CallerFd, F_SETFD, 0);
    } else if (wiring.Fd3 >= 0) {
      dup2(wiring.Fd3, CallerFd);
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (env.empty())
      execvp(args[0], args.data());
    else
      execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(devNull);
  return pid;
}

// Ends a child that is still running and collects it.
void Reap(pid_t pid, rusage* usage = nullptr) {
  if (pid <= 0) return;
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    if (wait4(pid, &status, WNOHANG, usage) == pid) return;
    if (i == 0) kill(pid, SIGTERM);
    SleepMs(10);
  }
  kill(pid, SIGKILL);
  wait4(pid, &status, 0, usage);
}

// Reads what fd has within timeoutMs into `into`; false at the end of file
// (a pseudo-terminal whose other side is closed reads EIO).
bool ReadSome(int fd, std::string& into, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return true;
  char buffer[65536];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

bool WaitForText(int fd, std::string& received, std::size_t from, std::string_view text,
                 int timeoutMs = PromptWaitMs) {
  const int64_t until = NowNs() + int64_t{timeoutMs} * 1'000'000;
  while (received.find(text, from) == std::string::npos) {
    const int64_t left = (until - NowNs()) / 1'000'000;
    if (left <= 0 || !ReadSome(fd, received, static_cast<int>(left))) return false;
  }
  return true;
}

// Takes in output until none has come for quietMs.
void WaitQuiet(int fd, std::string& received, int quietMs) {
  const int64_t until = NowNs() + 5'000'000'000;
  for (;;) {
    const std::size_t before = received.size();
    if (!ReadSome(fd, received, quietMs) || received.size() == before || NowNs() > until) return;
  }
}

void Send(int fd, std::string_view bytes) {
  [[maybe_unused]] const ssize_t n = write(fd, bytes.data(), bytes.size());
}

// Reads and forgets what a terminal receives, as a sysop's terminal does,
// until told to stop or the terminal's other side is gone.
struct ScreenReader {
  std::atomic<bool> Stop{false};
  std::thread Thread;
  void Start(int fd) {
    Thread = std::thread([this, fd] {
      std::string sink;
      while (!Stop && ReadSome(fd, sink, 100)) sink.clear();
    });
  }
  void Finish() {
    Stop = true;
    if (Thread.joinable()) Thread.join();
  }
  ~ScreenReader() { Finish(); }
};

// --- The door, started as a BBS starts it ------------------------------------

// Where the caller sits: on a socket handed over as fd:3 with the sysop's
// screen on a terminal (Remote) or without one, as a board that runs its
// doors in the background does (RemoteLineOnly); on standard I/O (Stdio); or
// the sysop at the console (Local).
// RemoteTcp: the caller on a loopback TCP connection handed over as fd:3
// (telnet, as a board's telnet server hands it), no sysop's screen.
enum class Seat { Remote, RemoteLineOnly, Stdio, Local, RemoteTcp };

void WriteDoorSys(const fs::path& path) {
  std::vector<std::string> lines(52);
  lines[0] = "COM1:";
  lines[1] = "19200";
  lines[2] = "8";
  lines[3] = "1";
  lines[4] = "N";
  for (int i = 5; i <= 8; ++i) lines[i] = "Y";
  lines[9] = "Anne Hollis";
  lines[10] = "Tulsa, OK";
  lines[11] = "918 555-0100";
  lines[12] = "918 555-0101";
  lines[13] = "SECRET";
  lines[14] = "30";
  lines[15] = "12";
  lines[16] = "01/02/93";
  lines[17] = "3600";
  lines[18] = "60";
  lines[19] = "GR";
  lines[20] = "24";
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << "\r\n";
}

struct Door {
  pid_t Pid = -1;
  int Line = -1;    // the caller's end: a socket, or the terminal's master side
  int Screen = -1;  // the sysop's terminal, master side (Remote)
  fs::path Dir;
  std::string Received;  // what the caller has received
  ScreenReader Sysop;

  ~Door() {
    Reap(Pid);
    Sysop.Finish();
    if (Line >= 0) close(Line);
    if (Screen >= 0) close(Screen);
    if (!Dir.empty()) fs::remove_all(Dir);
  }
};

fs::path MakeRunDir(const std::string& prefix) {
  std::string name = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (mkdtemp(name.data()) == nullptr) return {};
  return name;
}

// A copy of the program in a directory of the run's own: it keeps its hall
// of fame beside itself. Given sharedCopy, the program there is a link to it,
// so that many doors share one program's pages as the nodes of one board do.
fs::path DoorDir(const fs::path& sharedCopy = {}) {
  const fs::path dir = MakeRunDir("derrikon-bench-");
  const fs::path program = DERRIKON_BINARY;
  std::error_code linked;
  if (!sharedCopy.empty()) fs::create_hard_link(sharedCopy, dir / "derrikon", linked);
  if (sharedCopy.empty() || linked) fs::copy_file(program, dir / "derrikon");
  const fs::path instructions = program.parent_path() / "DERRIKON.INS";
  if (fs::exists(instructions)) fs::copy_file(instructions, dir / "DERRIKON.INS");
  WriteDoorSys(dir / "DOOR.SYS");
  return dir;
}

std::vector<std::string> DoorEnvironment(const fs::path& dir, bool onFd3, const char* charset) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir.string(), "LANG=C.UTF-8",
                                  "TERM=xterm", "DERRIKON_SEED=1993"};
  if (onFd3) env.push_back("BKICOM1=fd:" + std::to_string(CallerFd));
  if (charset != nullptr) env.push_back("BKICHARSET=" + std::string(charset));
  return env;
}

// A connection to 127.0.0.1:port, or -1.
int ConnectTcp(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// A loopback TCP listener on a port the system picks; its port in port.
int ListenTcp(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 1) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Both ends of a loopback TCP connection: fds[0] the caller's, fds[1] the door's.
bool TcpPair(int fds[2]) {
  int port = 0;
  const int listener = ListenTcp(port);
  if (listener < 0) return false;
  fds[0] = ConnectTcp(port);
  fds[1] = fds[0] >= 0 ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  close(listener);
  return fds[0] >= 0 && fds[1] >= 0;
}

// Starts the door; startNs gets the moment just before it was started;
// charset, when given, is BKICHARSET; sharedCopy as for DoorDir.
bool StartDoor(Door& door, Seat seat, int64_t* startNs = nullptr, const char* charset = nullptr,
               const fs::path& sharedCopy = {}) {
  door.Dir = DoorDir(sharedCopy);
  if (door.Dir.empty()) return false;
  std::vector<std::string> args = {(door.Dir / "derrikon").string(), "/S"};
  Wiring wiring;
  int doorEnd = -1;
  Pty pty;
  const bool socket =
      seat == Seat::Remote || seat == Seat::RemoteLineOnly || seat == Seat::RemoteTcp;
  if (socket) {
    int fds[2];
    if (seat == Seat::RemoteTcp ? !TcpPair(fds)
                                : socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      return false;
    door.Line = fds[0];
    doorEnd = fds[1];
    wiring.Fd3 = doorEnd;
  }
  if (seat != Seat::RemoteLineOnly && seat != Seat::RemoteTcp) {
    pty = OpenPty(seat == Seat::Stdio ? 24 : 25);
    if (pty.Slave < 0) return false;
    wiring.In = wiring.Out = wiring.Tty = pty.Slave;
    if (socket)
      door.Screen = pty.Master;
    else
      door.Line = pty.Master;
  }
  if (seat == Seat::Local) args.push_back("/L");
  if (startNs != nullptr) *startNs = NowNs();
  door.Pid = Spawn(door.Dir.string(), args, DoorEnvironment(door.Dir, socket, charset), wiring);
  if (doorEnd >= 0) close(doorEnd);
  if (pty.Slave >= 0) close(pty.Slave);
  if (door.Screen >= 0) door.Sysop.Start(door.Screen);
  return door.Pid > 0;
}

// The game's prompts by name, from the one list the scripted callers share
// (tests/e2e/prompts.txt): a name, then the text, on each line that is not a
// comment. A name missing from the list ends the benchmark at once.
std::string Prompt(const std::string& name) {
  static const std::map<std::string, std::string> prompts = [] {
    std::map<std::string, std::string> found;
    std::ifstream in(PROMPTS_FILE);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line.front() == '#') continue;
      const std::size_t gap = line.find_first_of(" \t");
      const std::size_t text = line.find_first_not_of(" \t", gap);
      if (text == std::string::npos) continue;
      found[line.substr(0, gap)] = line.substr(text, line.find_last_not_of(" \t\r") + 1 - text);
    }
    return found;
  }();
  const auto it = prompts.find(name);
  if (it == prompts.end()) {
    std::fprintf(stderr, "no prompt named %s in %s\n", name.c_str(), PROMPTS_FILE);
    std::exit(2);
  }
  return it->second;
}

// From the display-mode menu to the move prompt, ANSI color chosen. Each
// prompt flushes the keys typed before it, and the sysop's screen shows a
// prompt before that: a key goes only once the door has been quiet a moment,
// that is, waits for it.
bool ToMovePrompt(Door& door) {
  if (!WaitForText(door.Line, door.Received, 0, Prompt("menu_choice"))) return false;
  WaitQuiet(door.Line, door.Received, 100);
  Send(door.Line, "1");
  std::size_t from = door.Received.size();
  if (!WaitForText(door.Line, door.Received, from, Prompt("title"))) return false;
  WaitQuiet(door.Line, door.Received, 100);
  from = door.Received.size();
  Send(door.Line, " ");
  if (!WaitForText(door.Line, door.Received, from, Prompt("move"))) return false;
  WaitQuiet(door.Line, door.Received, 300);
  return true;
}

// --- Measuring a waiting process ---------------------------------------------

struct Sample {
  int64_t CpuNs = 0;
  int64_t Wakeups = 0;
  int64_t WallNs = 0;
};

// The number behind name in one of the process's /proc files ("status",
// "smaps_rollup"); -1 when there is none.
int64_t ProcField(pid_t pid, std::string_view file, std::string_view name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + std::string(file));
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(name)) return std::atoll(line.c_str() + name.size());
  return -1;
}

int64_t StatusField(pid_t pid, std::string_view name) {
  return ProcField(pid, "status", name);
}

int64_t CpuNsOf(pid_t pid) {
  // Time on the processor in nanoseconds; without scheduler statistics, the
  // clock ticks of user and system time.
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  int64_t ns = -1;
  if (sched >> ns) return ns;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  int64_t utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) {
      stime = std::atoll(field.c_str());
      break;
    }
  }
  return (utime + stime) * 1'000'000'000 / sysconf(_SC_CLK_TCK);
}

Sample SampleOf(pid_t pid) {
  return Sample{CpuNsOf(pid), StatusField(pid, "voluntary_ctxt_switches:"), NowNs()};
}

double CpuPercent(const Sample& a, const Sample& b) {
  return 100.0 * static_cast<double>(b.CpuNs - a.CpuNs) / static_cast<double>(b.WallNs - a.WallNs);
}

double WakeupsPerSecond(const Sample& a, const Sample& b) {
  return static_cast<double>(b.Wakeups - a.Wakeups) * 1e9 /
         static_cast<double>(b.WallNs - a.WallNs);
}

// A positive number from the environment variable name, or fallback.
int EnvCount(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : fallback;
}

int IdleSeconds() {
  return EnvCount("DERRIKON_BENCH_IDLE_SECONDS", 10);
}

// A baseline on a socket whose other end this holds.
struct Baseline {
  pid_t Pid = -1;
  int Line = -1;
  fs::path Dir;
  ~Baseline() {
    if (Line >= 0) close(Line);  // the end of file ends it
    Reap(Pid);
    if (!Dir.empty()) fs::remove_all(Dir);
  }
};

bool StartBaseline(Baseline& b, const std::string& name, int64_t* startNs = nullptr) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  b.Line = fds[0];
  b.Dir = MakeRunDir("derrikon-baseline-");
  Wiring wiring;
  wiring.In = wiring.Out = fds[1];
  if (startNs != nullptr) *startNs = NowNs();
  b.Pid = Spawn(b.Dir.string(), {std::string(BASELINE_DIR) + "/" + name}, {"PATH=/usr/bin:/bin"},
                wiring);
  close(fds[1]);
  return b.Pid > 0;
}

// Each seat's name in a benchmark's name and in the table.
struct SeatNames {
  Seat Which;
  const char* Key;
  const char* Name;
};
constexpr SeatNames Seats[] = {
    {Seat::Remote, "remote", "remote"},
    {Seat::RemoteLineOnly, "remote_line_only", "remote, no sysop screen"},
    {Seat::Stdio, "stdio", "standard I/O"},
    {Seat::Local, "local", "local"},
    {Seat::RemoteTcp, "remote_tcp", "telnet on TCP"},
};

const SeatNames& NamesOf(Seat seat) {
  for (const SeatNames& s : Seats)
    if (s.Which == seat) return s;
  return Seats[0];
}

const char* SeatKey(Seat seat) {
  return NamesOf(seat).Key;
}

const char* SeatName(Seat seat) {
  return NamesOf(seat).Name;
}

// Processor time and wake-ups at the move prompt, next to a process blocked
// on a socket over the same interval.
void BM_IdleAtMovePrompt(benchmark::State& state, Seat seat) {
  for (auto _ : state) {
    Door door;
    Baseline blocked;
    if (!StartDoor(door, seat) || !ToMovePrompt(door)) {
      state.SkipWithError("the door did not reach the move prompt");
      return;
    }
    if (!StartBaseline(blocked, "baseline_blocked")) {
      state.SkipWithError("the baseline did not start");
      return;
    }
    SleepMs(300);
    const Sample doorBefore = SampleOf(door.Pid), blockedBefore = SampleOf(blocked.Pid);
    SleepMs(IdleSeconds() * 1000);
    const Sample doorAfter = SampleOf(door.Pid), blockedAfter = SampleOf(blocked.Pid);
    const double cpu = CpuPercent(doorBefore, doorAfter);
    const double wakeups = WakeupsPerSecond(doorBefore, doorAfter);
    state.counters["door_cpu_percent"] = cpu;
    state.counters["door_wakeups_per_s"] = wakeups;
    state.counters["blocked_cpu_percent"] = CpuPercent(blockedBefore, blockedAfter);
    state.counters["blocked_wakeups_per_s"] = WakeupsPerSecond(blockedBefore, blockedAfter);
    const std::string where = SeatName(seat);
    AddRow({"idle processor at the move prompt, " + where + " (% of a core)", cpu,
            CpuPercent(blockedBefore, blockedAfter), "blocked", 3, "hold about 0.2 or less"});
    AddRow({"wake-ups a second while waiting, " + where, wakeups,
            WakeupsPerSecond(blockedBefore, blockedAfter), "blocked", 1, "under 1"});
  }
}

// --- Counting system calls ---------------------------------------------------

struct Tracer {
  pid_t Pid = -1;
  fs::path Out;
  ~Tracer() { Detach(); }
  void Detach() {
    if (Pid <= 0) return;
    kill(Pid, SIGINT);
    int status = 0;
    waitpid(Pid, &status, 0);
    Pid = -1;
  }
};

// strace attached to a running program, writing to out; true once attached.
bool Attach(Tracer& tracer, pid_t target, const std::vector<std::string>& options,
            const fs::path& out) {
  std::vector<std::string> argv = {"strace", "-qq", "-o", out.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("-p");
  argv.push_back(std::to_string(target));
  tracer.Out = out;
  tracer.Pid = Spawn(fs::current_path().string(), argv, {}, Wiring{});
  for (int i = 0; i < 500; ++i) {
    if (StatusField(target, "TracerPid:") == tracer.Pid) {
      SleepMs(100);  // strace is in place before the first key
      return true;
    }
    int status = 0;
    if (waitpid(tracer.Pid, &status, WNOHANG) == tracer.Pid) {
      tracer.Pid = -1;
      return false;
    }
    SleepMs(10);
  }
  return false;
}

// The calls of `strace -c`, by name; "total" holds their sum.
std::map<std::string, int64_t> ReadCallCounts(const fs::path& file) {
  std::map<std::string, int64_t> calls;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string word; fields >> word;) f.push_back(word);
    if (f.size() < 5 || !std::isdigit(static_cast<unsigned char>(f[0][0]))) continue;
    calls[f.back()] = std::atoll(f[3].c_str());
  }
  return calls;
}

// Sends keys one at a time, each once the answer to the last has come.
bool TypeKeys(int line, std::string& received, char key, std::string_view answer, int count) {
  for (int i = 0; i < count; ++i) {
    const std::size_t from = received.size();
    Send(line, std::string_view(&key, 1));
    if (!WaitForText(line, received, from, answer, 5000)) return false;
  }
  return true;
}

std::string PerKeyBreakdown(const std::map<std::string, int64_t>& calls, int keys) {
  std::vector<std::pair<int64_t, std::string>> byCount;
  for (const auto& [name, n] : calls)
    if (name != "total") byCount.emplace_back(n, name);
  std::sort(byCount.rbegin(), byCount.rend());
  std::string text;
  for (const auto& [n, name] : byCount) {
    if (!text.empty()) text += ", ";
    text += name + " " + Number(static_cast<double>(n) / keys, 2);
  }
  return text;
}

// System calls per key a caller types at the move prompt (a key the prompt
// does not take, answered with one BEL) against an echo on the same kind of
// socket.
void BM_SystemCallsPerKey(benchmark::State& state, Seat seat) {
  const fs::path scratch = MakeRunDir("derrikon-strace-");
  for (auto _ : state) {
    std::map<std::string, int64_t> doorCalls, echoCalls;
    {
      Door door;
      if (!StartDoor(door, seat) || !ToMovePrompt(door)) {
        state.SkipWithError("the door did not reach the move prompt");
        break;
      }
      Tracer tracer;
      if (!Attach(tracer, door.Pid, {"-c"}, scratch / "door.txt")) {
        state.SkipWithError("strace could not attach (is it installed?)");
        break;
      }
      if (!TypeKeys(door.Line, door.Received, 'z', "\a", KeysCounted)) {
        state.SkipWithError("the door did not answer a key");
        break;
      }
      tracer.Detach();
      doorCalls = ReadCallCounts(tracer.Out);
    }
    {
      Baseline echo;
      std::string received;
      Tracer tracer;
      if (!StartBaseline(echo, "baseline_echo") || !TypeKeys(echo.Line, received, 'z', "z", 1) ||
          !Attach(tracer, echo.Pid, {"-c"}, scratch / "echo.txt") ||
          !TypeKeys(echo.Line, received, 'z', "z", KeysCounted)) {
        state.SkipWithError("the echo did not run under strace");
        break;
      }
      tracer.Detach();
      echoCalls = ReadCallCounts(tracer.Out);
    }
    const double door = static_cast<double>(doorCalls["total"]) / KeysCounted;
    const double echo = static_cast<double>(echoCalls["total"]) / KeysCounted;
    state.counters["door_calls_per_key"] = door;
    state.counters["echo_calls_per_key"] = echo;
    AddRow({std::string("system calls per caller key, ") + SeatName(seat), door, echo, "echo", 2,
            seat == Seat::RemoteLineOnly ? "at most 2x" : ""});
    notes.push_back(std::string("  per key, door (") + SeatName(seat) +
                    "): " + PerKeyBreakdown(doorCalls, KeysCounted));
    if (seat == Seat::RemoteLineOnly)
      notes.push_back("  per key, echo: " + PerKeyBreakdown(echoCalls, KeysCounted));
  }
  fs::remove_all(scratch);
}

// The writes and bytes of a full redraw ("M" at the move prompt) on the
// caller's line; with charset "utf8", for a caller whose terminal takes UTF-8.
void BM_FullRedraw(benchmark::State& state, const char* charset) {
  const fs::path scratch = MakeRunDir("derrikon-strace-");
  const std::string caller = charset == nullptr ? "" : ", UTF-8 caller";
  for (auto _ : state) {
    Door door;
    if (!StartDoor(door, Seat::Remote, nullptr, charset) || !ToMovePrompt(door)) {
      state.SkipWithError("the door did not reach the move prompt");
      break;
    }
    Tracer tracer;
    if (!Attach(tracer, door.Pid,
                {"-s", "0", "-e", "trace=write,writev,send,sendto,sendmsg", "-e", "signal=none"},
                scratch / "redraw.txt")) {
      state.SkipWithError("strace could not attach (is it installed?)");
      break;
    }
    const std::size_t from = door.Received.size();
    Send(door.Line, "M");
    if (!WaitForText(door.Line, door.Received, from, Prompt("move"))) {
      state.SkipWithError("no redraw came");
      break;
    }
    WaitQuiet(door.Line, door.Received, 300);
    tracer.Detach();
    // write(3, ""..., 2471) = 2471, sendto(3, ""..., 2471, MSG_NOSIGNAL, NULL, 0) = 2471
    const std::regex call(R"((?:^|\s)(write|writev|send|sendto|sendmsg)\((\d+),.*=\s*(-?\d+))");
    std::ifstream in(tracer.Out);
    int writes = 0;
    int64_t bytes = 0;
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, call) || std::stoi(m[2]) != CallerFd) continue;
      ++writes;
      bytes += std::max<int64_t>(0, std::stoll(m[3]));
    }
    state.counters["writes"] = writes;
    state.counters["bytes"] = static_cast<double>(bytes);
    AddRow({"write calls per full redraw (M)" + caller, static_cast<double>(writes), NAN, "", 0,
            "hold 1"});
    AddRow({"bytes per full redraw (M)" + caller, static_cast<double>(bytes), NAN, "", 0, ""});
  }
  fs::remove_all(scratch);
}

// --- Start-up and memory ------------------------------------------------------

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? NAN : values[values.size() / 2];
}

// The first byte the caller receives after startNs, in milliseconds.
double FirstByteMs(int line, int64_t startNs) {
  pollfd p{line, POLLIN, 0};
  if (poll(&p, 1, PromptWaitMs) <= 0) return NAN;
  return static_cast<double>(NowNs() - startNs) / 1e6;
}

// From exec to the first byte of the display-mode menu, as a BBS starts the
// door (caller on a socket, the sysop's screen on a terminal), against the
// smallest C++ program that prints a line to a socket; turn about.
void BM_StartUp(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> door, hello;
    for (int run = 0; run < StartRuns; ++run) {
      {
        Door d;
        int64_t start = 0;
        if (!StartDoor(d, Seat::Remote, &start)) break;
        door.push_back(FirstByteMs(d.Line, start));
        if (run == 0 && !WaitForText(d.Line, d.Received, 0, Prompt("menu_heading"))) {
          state.SkipWithError("the door's first bytes were not the display-mode menu");
          return;
        }
      }
      {
        Baseline b;
        int64_t start = 0;
        if (!StartBaseline(b, "baseline_hello", &start)) break;
        hello.push_back(FirstByteMs(b.Line, start));
        int status = 0;
        waitpid(b.Pid, &status, 0);
        b.Pid = -1;
      }
    }
    const double d = Median(door), h = Median(hello);
    state.counters["door_ms"] = d;
    state.counters["hello_ms"] = h;
    AddRow({"exec to the first byte of the display-mode menu (ms)", d, h, "hello", 2,
            "hold about 1.2x"});
  }
}

// What the caller answers, by the prompt the door waits at (its name in the
// shared list); an empty answer at the move prompt is the next site.
struct Answer {
  std::string Prompt;
  std::string_view Keys;
};
const std::vector<Answer>& Answers() {
  static const std::vector<Answer> answers = [] {
    const std::pair<const char*, std::string_view> byName[] = {
        {"title", " "},   {"drill", "y"},    {"deeper", "n"},        {"dry_well", " "},
        {"process", " "}, {"continue", " "}, {"continue_game", " "}, {"hall_of_fame", " "},
        {"league", " "},  {"quit", "Y"},     {"play_again", "N"},    {"goodbye", " "},
        {"move", ""}};
    std::vector<Answer> list;
    for (const auto& [name, keys] : byName) list.push_back({Prompt(name), keys});
    return list;
  }();
  return answers;
}

// Plays a whole game from the move prompt: every site of the field in turn
// until the wells run out (a site without a prospect is answered with a
// bell), then the settlement, the hall of fame and the goodbye. True when
// the door ended.
struct GamePlayed {
  int Sites = 0;    // sites tried at the move prompt
  int Drilled = 0;  // wells drilled
};

bool PlayWholeGame(Door& door, GamePlayed& played) {
  int& site = played.Sites;
  std::size_t from = door.Received.rfind(Prompt("move"));
  for (int steps = 0; steps < 2000; ++steps) {
    const int64_t until = NowNs() + int64_t{PromptWaitMs} * 1'000'000;
    const Answer* found = nullptr;
    while (found == nullptr) {
      std::size_t best = std::string::npos;
      for (const Answer& a : Answers()) {
        const std::size_t at = door.Received.rfind(a.Prompt);
        if (at == std::string::npos || at < from) continue;
        if (best == std::string::npos || at > best) {
          best = at;
          found = &a;
        }
      }
      if (found != nullptr) break;
      const int left = static_cast<int>((until - NowNs()) / 1'000'000);
      if (left <= 0) return false;
      if (!ReadSome(door.Line, door.Received, left)) return true;  // the door has ended
    }
    WaitQuiet(door.Line, door.Received, 20);
    if (found->Prompt == Prompt("drill")) ++played.Drilled;
    std::string keys(found->Keys);
    if (keys.empty()) {
      if (site < 150) {
        keys =
            std::string(1, static_cast<char>('0' + site / 15)) + static_cast<char>('a' + site % 15);
        ++site;
      } else {
        keys = "q";
      }
    }
    from = door.Received.size();
    Send(door.Line, keys);
  }
  return false;
}

constexpr int PeakRuns = 5;  // whole games and hellos; the median counts

// One scripted game's peak resident memory in KiB; NAN, with the reason in
// error, when the game did not run to its end.
double GamePeakKib(GamePlayed& played, std::string& error) {
  Door door;
  if (!StartDoor(door, Seat::Remote) || !ToMovePrompt(door) || !PlayWholeGame(door, played)) {
    error = "the scripted game did not reach its end";
    return NAN;
  }
  rusage usage{};
  int status = 0;
  if (wait4(door.Pid, &status, 0, &usage) != door.Pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    error = "the door did not end well after the game";
    return NAN;
  }
  door.Pid = -1;
  if (played.Drilled == 0 || door.Received.find("Hall Of Fame") == std::string::npos) {
    error = "the scripted game drilled no well or never saw the hall of fame";
    return NAN;
  }
  return static_cast<double>(usage.ru_maxrss);
}

double HelloPeakKib() {
  Baseline b;
  rusage usage{};
  int status = 0;
  if (!StartBaseline(b, "baseline_hello") || wait4(b.Pid, &status, 0, &usage) != b.Pid) return NAN;
  b.Pid = -1;
  return static_cast<double>(usage.ru_maxrss);
}

// The peak resident memory of a whole game (its VmHWM at the end) against
// the smallest C++ program's; the median of five of each, turn about.
void BM_PeakMemory(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> door, hello;
    GamePlayed played;
    for (int run = 0; run < PeakRuns; ++run) {
      played = {};
      std::string error;
      door.push_back(GamePeakKib(played, error));
      if (std::isnan(door.back())) {
        state.SkipWithError(error.c_str());
        return;
      }
      hello.push_back(HelloPeakKib());
    }
    const double d = Median(door), h = Median(hello);
    state.counters["sites_tried"] = played.Sites;
    state.counters["wells_drilled"] = played.Drilled;
    state.counters["door_kib"] = d;
    state.counters["hello_kib"] = h;
    AddRow({"peak resident memory of a whole game (KiB)", d, h, "hello", 0, "at most 1.08x"});
  }
}

// How many idle doors BM_IdleMemory starts (DERRIKON_BENCH_IDLE_DOORS).
int IdleDoors() {
  return EnvCount("DERRIKON_BENCH_IDLE_DOORS", 200);
}

int64_t PssKib(pid_t pid) {
  return ProcField(pid, "smaps_rollup", "Pss:");
}

// As many descriptors as the system lets this process have: hundreds of
// callers' lines at once.
void RaiseFileLimit() {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
}

// start(i) for i from 0 to count - 1, by 16 workers: each door waits for quiet
// at its prompts, so a few at a time reach theirs at once. The number that failed.
int StartInParallel(int count, const std::function<bool(int)>& start) {
  std::atomic<int> next{0}, failed{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 16; ++w)
    workers.emplace_back([&] {
      for (int i = next++; i < count; i = next++)
        if (!start(i)) ++failed;
    });
  for (std::thread& w : workers) w.join();
  return failed;
}

// Hung up together, they end together.
void HangUpAll(std::vector<std::unique_ptr<Door>>& doors) {
  for (auto& d : doors) {
    close(d->Line);
    d->Line = -1;
  }
}

// The proportional memory (PSS) of many doors waiting at the move prompt,
// each a caller's socket with no sysop's screen, all running one copy of the
// program as the nodes of a board do, against as many processes blocked on a
// socket: the pages the doors share count a share each, what each holds for
// itself counts whole. Per door and per blocked process.
void BM_IdleMemory(benchmark::State& state) {
  const int count = IdleDoors();
  RaiseFileLimit();
  for (auto _ : state) {
    const fs::path shared = DoorDir();
    std::vector<std::unique_ptr<Door>> doors;
    std::vector<std::unique_ptr<Baseline>> blocked;
    for (int i = 0; i < count; ++i) {
      doors.push_back(std::make_unique<Door>());
      blocked.push_back(std::make_unique<Baseline>());
    }
    int failed = StartInParallel(count, [&](int i) {
      Door& door = *doors[static_cast<std::size_t>(i)];
      return StartDoor(door, Seat::RemoteLineOnly, nullptr, nullptr, shared / "derrikon") &&
             ToMovePrompt(door);
    });
    for (auto& b : blocked)
      if (!StartBaseline(*b, "baseline_blocked")) ++failed;
    SleepMs(500);
    int64_t doorKib = 0, blockedKib = 0;
    for (auto& d : doors) doorKib += std::max<int64_t>(0, PssKib(d->Pid));
    for (auto& b : blocked) blockedKib += std::max<int64_t>(0, PssKib(b->Pid));
    HangUpAll(doors);
    fs::remove_all(shared);
    if (failed > 0) {
      state.SkipWithError("not every door reached the move prompt, or a baseline did not start");
      return;
    }
    const double door = static_cast<double>(doorKib) / count;
    const double floor = static_cast<double>(blockedKib) / count;
    state.counters["doors"] = count;
    state.counters["door_pss_kib"] = door;
    state.counters["blocked_pss_kib"] = floor;
    AddRow({"proportional memory (PSS) of an idle door at the move prompt (KiB, " +
                std::to_string(count) + " doors)",
            door, floor, "blocked", 1, "at most 2.04x"});
  }
}

// --- The door server ------------------------------------------------------------

// derrikon --serve on a free loopback port, in a door directory of its own
// with one board; the callers' terminals are never asked about UTF-8
// (BKICHARSET=cp437), as for the telnet door it is measured against.
struct ServerRun {
  pid_t Pid = -1;
  int Port = 0;
  fs::path Dir;
  ~ServerRun() {
    Reap(Pid);
    if (!Dir.empty()) fs::remove_all(Dir);
  }
};

// Whether someone listens on the loopback port: from the kernel's table, since
// a connection to find out would start a door.
bool Listening(int port) {
  std::ifstream in("/proc/net/tcp");
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local.ends_with(wanted) && state == "0A") return true;
  }
  return false;
}

bool StartServer(ServerRun& server, int nodes, std::vector<std::string> extra) {
  server.Dir = DoorDir();
  {
    std::ofstream boards(server.Dir / "BOARDS.CFG");
    boards << "Nodes " << nodes << "\nBoard OPB\nPassword s3cret\nFrom 127.0.0.0/8\n";
  }
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int probe = ListenTcp(server.Port);
    if (probe < 0) return false;
    close(probe);
    std::vector<std::string> argv = {(server.Dir / "derrikon").string(), "--serve",
                                     "127.0.0.1:" + std::to_string(server.Port)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    server.Pid =
        Spawn(server.Dir.string(), argv, DoorEnvironment(server.Dir, false, "cp437"), Wiring{});
    for (int i = 0; i < 500 && !Listening(server.Port); ++i) {
      int status = 0;
      if (waitpid(server.Pid, &status, WNOHANG) == server.Pid) break;
      SleepMs(10);
    }
    if (Listening(server.Port)) return true;
    Reap(server.Pid);
    server.Pid = -1;
  }
  return false;
}

// The server's children: the doors that play.
std::vector<pid_t> ServerChildren(pid_t server) {
  std::ifstream in("/proc/" + std::to_string(server) + "/task/" + std::to_string(server) +
                   "/children");
  std::vector<pid_t> pids;
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

bool WaitChildren(pid_t server, std::size_t count, int timeoutMs) {
  for (int i = 0; i < timeoutMs / 10; ++i) {
    if (ServerChildren(server).size() == count) return true;
    SleepMs(10);
  }
  return ServerChildren(server).size() == count;
}

std::string RloginHandshake(int n) {
  return std::string("\0[OPB]Caller ", 13) + std::to_string(n) +
         std::string("\0s3cret\0ansi/38400\0", 19);
}

// A caller of the server: a Door whose process is the server's child, not ours.
bool CallServer(Door& door, int port, int n, int64_t* startNs = nullptr) {
  if (startNs != nullptr) *startNs = NowNs();
  door.Line = ConnectTcp(port);
  if (door.Line < 0) return false;
  Send(door.Line, RloginHandshake(n));
  return true;
}

// From connect to the whole heading of the display-mode menu through the
// rlogin entry of derrikon --serve, against a telnet door that a board
// started on the TCP connection it accepted; turn about, the median of each.
void BM_RloginStartUp(benchmark::State& state) {
  for (auto _ : state) {
    ServerRun server;
    if (!StartServer(server, 8, {})) {
      state.SkipWithError("the server did not listen");
      return;
    }
    std::vector<double> rlogin, telnet;
    for (int run = 0; run < StartRuns; ++run) {
      {
        Door d;
        int64_t start = 0;
        if (!CallServer(d, server.Port, run, &start) ||
            !WaitForText(d.Line, d.Received, 0, Prompt("menu_heading"))) {
          state.SkipWithError("the rlogin entry did not show the display-mode menu");
          return;
        }
        rlogin.push_back(static_cast<double>(NowNs() - start) / 1e6);
      }
      WaitChildren(server.Pid, 0, 5000);
      {
        Door d;
        int64_t start = 0;
        if (!StartDoor(d, Seat::RemoteTcp, &start, "cp437") ||
            !WaitForText(d.Line, d.Received, 0, Prompt("menu_heading"))) {
          state.SkipWithError("the telnet door did not show the display-mode menu");
          return;
        }
        telnet.push_back(static_cast<double>(NowNs() - start) / 1e6);
      }
    }
    const double r = Median(rlogin), t = Median(telnet);
    state.counters["rlogin_ms"] = r;
    state.counters["telnet_ms"] = t;
    AddRow({"connect to the display-mode menu, rlogin through --serve (ms)", r, t, "telnet", 2,
            "at most 1.1x"});
  }
}

// How many callers BM_ServerCrowd connects at once (DERRIKON_BENCH_CALLERS).
int CrowdCallers() {
  return EnvCount("DERRIKON_BENCH_CALLERS", 200);
}

struct CrowdFigures {
  double CallsPerKey = NAN;  // of one door, under strace while every caller types
  double CpuUsPerKey = NAN;  // every door's processor time over every key typed
  double PssKib = NAN;       // per door, waiting at the move prompt
  std::string Breakdown;
};

// Every caller types `keys` keys at once, each answered with a bell.
bool EveryoneTypes(std::vector<std::unique_ptr<Door>>& doors, int keys) {
  std::atomic<int> failed{0};
  std::vector<std::thread> typists;
  for (auto& d : doors)
    typists.emplace_back([&, door = d.get()] {
      if (!TypeKeys(door->Line, door->Received, 'z', "\a", keys)) ++failed;
    });
  for (std::thread& t : typists) t.join();
  return failed == 0;
}

// `count` callers of one server at the move prompt, then all typing.
bool MeasureCrowd(int count, const fs::path& scratch, CrowdFigures& out, std::string& error) {
  ServerRun server;
  const std::string most = std::to_string(count + 8);
  if (!StartServer(server, count + 8, {"--max-connections", most, "--max-per-source", most})) {
    error = "the server did not listen";
    return false;
  }
  std::vector<std::unique_ptr<Door>> doors;
  for (int i = 0; i < count; ++i) doors.push_back(std::make_unique<Door>());
  const int failed = StartInParallel(count, [&](int i) {
    Door& door = *doors[static_cast<std::size_t>(i)];
    return CallServer(door, server.Port, i) && ToMovePrompt(door);
  });
  const std::vector<pid_t> pids = ServerChildren(server.Pid);
  if (failed > 0 || pids.size() != static_cast<std::size_t>(count)) {
    error = "not every caller reached the move prompt";
    return false;
  }
  SleepMs(300);
  int64_t pss = 0;
  for (pid_t pid : pids) pss += std::max<int64_t>(0, PssKib(pid));
  out.PssKib = static_cast<double>(pss) / count;
  // Processor time, nothing attached.
  int64_t before = 0, after = 0;
  for (pid_t pid : pids) before += CpuNsOf(pid);
  if (!EveryoneTypes(doors, KeysCounted)) {
    error = "a door did not answer a key";
    return false;
  }
  for (pid_t pid : pids) after += CpuNsOf(pid);
  out.CpuUsPerKey = static_cast<double>(after - before) / 1e3 / (KeysCounted * count);
  // System calls of one door while all type.
  Tracer tracer;
  if (!Attach(tracer, pids.front(), {"-c"}, scratch / ("crowd" + std::to_string(count) + ".txt"))) {
    error = "strace could not attach (is it installed?)";
    return false;
  }
  if (!EveryoneTypes(doors, KeysCounted)) {
    error = "a door did not answer a key under strace";
    return false;
  }
  tracer.Detach();
  const std::map<std::string, int64_t> calls = ReadCallCounts(tracer.Out);
  out.CallsPerKey = static_cast<double>(calls.at("total")) / KeysCounted;
  out.Breakdown = PerKeyBreakdown(calls, KeysCounted);
  HangUpAll(doors);
  if (!WaitChildren(server.Pid, 0, 10'000)) {
    error = "the doors did not end after their callers hung up";
    return false;
  }
  return true;
}

// Many callers of one server at once, each typing, against one caller alone:
// the system calls of a door and the processor time per key, and the memory
// of a door waiting at the move prompt against a process blocked on a socket.
void BM_ServerCrowd(benchmark::State& state) {
  const int count = CrowdCallers();
  RaiseFileLimit();
  const fs::path scratch = MakeRunDir("derrikon-strace-");
  for (auto _ : state) {
    CrowdFigures crowd, alone;
    std::string error;
    if (!MeasureCrowd(1, scratch, alone, error) || !MeasureCrowd(count, scratch, crowd, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    std::vector<std::unique_ptr<Baseline>> blocked;
    int64_t blockedKib = 0;
    for (int i = 0; i < 20; ++i) {
      blocked.push_back(std::make_unique<Baseline>());
      if (!StartBaseline(*blocked.back(), "baseline_blocked")) break;
    }
    SleepMs(300);
    for (auto& b : blocked) blockedKib += std::max<int64_t>(0, PssKib(b->Pid));
    const std::string n = std::to_string(count);
    state.counters["crowd_calls_per_key"] = crowd.CallsPerKey;
    state.counters["alone_calls_per_key"] = alone.CallsPerKey;
    state.counters["crowd_cpu_us_per_key"] = crowd.CpuUsPerKey;
    state.counters["alone_cpu_us_per_key"] = alone.CpuUsPerKey;
    AddRow({"system calls per key, " + n + " rlogin callers typing at once", crowd.CallsPerKey,
            alone.CallsPerKey, "alone", 2, "at most 1.2x"});
    AddRow({"processor time per key (us), " + n + " rlogin callers typing at once",
            crowd.CpuUsPerKey, alone.CpuUsPerKey, "alone", 1, "at most 1.2x"});
    AddRow({"proportional memory (PSS) of an idle rlogin door (KiB, " + n + " doors)", crowd.PssKib,
            static_cast<double>(blockedKib) / static_cast<double>(blocked.size()), "blocked", 1,
            "at most 2.04x"});
    notes.push_back("  per key, one of " + n + " rlogin doors: " + crowd.Breakdown);
  }
  fs::remove_all(scratch);
}

// How many connections BM_ServerFlood opens at once (DERRIKON_BENCH_FLOOD).
int FloodConnections() {
  return EnvCount("DERRIKON_BENCH_FLOOD", 1000);
}

// A thousand connections at once to derrikon --serve (its nodes and limits as
// a sysop would set them), half of them silent, the other half sending a
// handshake: each is answered (the zero byte and the menu) or refused in
// words within its time, and afterwards no door, node lock or zombie is
// left and the server still takes a caller.
void BM_ServerFlood(benchmark::State& state) {
  const int count = FloodConnections();
  RaiseFileLimit();
  // Silent: the handshake's 10 seconds and the line; talking: a moment.
  constexpr int64_t SilentWithinNs = 13'000'000'000, TalkingWithinNs = 5'000'000'000;
  for (auto _ : state) {
    ServerRun server;
    if (!StartServer(server, 64, {"--max-per-source", "64"})) {
      state.SkipWithError("the server did not listen");
      return;
    }
    struct Connection {
      int Fd = -1;
      bool Silent = false;
      std::string Received;
      int64_t AnsweredNs = -1;
    };
    std::vector<Connection> connections(static_cast<std::size_t>(count));
    const int64_t start = NowNs();
    for (int i = 0; i < count; ++i) {
      Connection& c = connections[static_cast<std::size_t>(i)];
      c.Silent = i % 2 == 1;
      c.Fd = ConnectTcp(server.Port);
      if (c.Fd >= 0 && !c.Silent) Send(c.Fd, RloginHandshake(i));
      if (c.Fd >= 0) fcntl(c.Fd, F_SETFL, O_NONBLOCK);
    }
    // Answered: the zero byte and the menu's heading, or a refusal's whole line.
    const auto answered = [](const Connection& c) {
      return !c.Received.empty() &&
             (c.Received.find(Prompt("menu_heading")) != std::string::npos ||
              (c.Received[0] == '\0' && c.Received.find("\r\n") != std::string::npos &&
               c.Received.find("\x1b") == std::string::npos));
    };
    int64_t slowestSilent = 0, slowestTalking = 0;
    int inTime = 0, games = 0;
    for (int round = 0; round < 2000 && NowNs() - start < SilentWithinNs; ++round) {
      std::vector<pollfd> fds;
      std::vector<Connection*> waiting;
      for (Connection& c : connections)
        if (c.Fd >= 0 && c.AnsweredNs < 0) {
          fds.push_back(pollfd{c.Fd, POLLIN, 0});
          waiting.push_back(&c);
        }
      if (fds.empty()) break;
      if (poll(fds.data(), fds.size(), 100) <= 0) continue;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        Connection& c = *waiting[i];
        char buffer[4096];
        const ssize_t n = read(c.Fd, buffer, sizeof buffer);
        if (n > 0) c.Received.append(buffer, static_cast<std::size_t>(n));
        if (answered(c) || n == 0) c.AnsweredNs = NowNs() - start;
      }
    }
    for (const Connection& c : connections) {
      if (c.AnsweredNs < 0 || !answered(c)) continue;
      const bool game = c.Received.find(Prompt("menu_heading")) != std::string::npos;
      games += game;
      int64_t& slowest = c.Silent ? slowestSilent : slowestTalking;
      slowest = std::max(slowest, c.AnsweredNs);
      inTime += c.AnsweredNs <= (c.Silent ? SilentWithinNs : TalkingWithinNs);
    }
    for (Connection& c : connections)
      if (c.Fd >= 0) close(c.Fd);
    const bool ended = WaitChildren(server.Pid, 0, 10'000);
    int locked = 0;
    {
      const int fd = open((server.Dir / "DERNODES.LCK").c_str(), O_RDWR | O_CLOEXEC);
      flock lock{};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      if (fd >= 0 && fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) locked = 1;
      if (fd >= 0) close(fd);
    }
    Door after;
    const bool stillServes = CallServer(after, server.Port, count) &&
                             WaitForText(after.Line, after.Received, 0, Prompt("menu_heading"));
    state.counters["answered_in_time"] = inTime;
    state.counters["games"] = games;
    AddRow({"connections of " + std::to_string(count) + " at once answered or refused in time",
            static_cast<double>(inTime), NAN, "", 0, "all"});
    AddRow({"  of them games started (the server's nodes)", static_cast<double>(games), NAN, "", 0,
            ""});
    AddRow({"  slowest answer to a talking connection (s)", slowestTalking / 1e9, NAN, "", 2,
            "within 5"});
    AddRow({"  slowest answer to a silent connection (s)", slowestSilent / 1e9, NAN, "", 2,
            "within 13"});
    AddRow({"  doors left running, node locks left after the flood",
            static_cast<double>((ended ? 0 : 1) + locked), NAN, "", 0, "0"});
    AddRow(
        {"  the server takes a caller after the flood", stillServes ? 1.0 : 0.0, NAN, "", 0, "1"});
  }
}

// Each named after what it measures; a filter (--benchmark_filter=Idle)
// runs some of them.
void RegisterAll() {
  const auto once = [](benchmark::internal::Benchmark* b, benchmark::TimeUnit unit) {
    b->Iterations(1)->Unit(unit)->UseRealTime();
  };
  for (Seat seat : {Seat::Remote, Seat::Stdio, Seat::Local})
    once(benchmark::RegisterBenchmark(("BM_IdleAtMovePrompt/" + std::string(SeatKey(seat))).c_str(),
                                      BM_IdleAtMovePrompt, seat),
         benchmark::kSecond);
  for (Seat seat : {Seat::RemoteLineOnly, Seat::Remote})
    once(
        benchmark::RegisterBenchmark(("BM_SystemCallsPerKey/" + std::string(SeatKey(seat))).c_str(),
                                     BM_SystemCallsPerKey, seat),
        benchmark::kMillisecond);
  once(benchmark::RegisterBenchmark("BM_FullRedraw", BM_FullRedraw, nullptr),
       benchmark::kMillisecond);
  once(benchmark::RegisterBenchmark("BM_FullRedraw/utf8", BM_FullRedraw, "utf8"),
       benchmark::kMillisecond);
  once(benchmark::RegisterBenchmark("BM_StartUp", BM_StartUp), benchmark::kMillisecond);
  once(benchmark::RegisterBenchmark("BM_PeakMemory", BM_PeakMemory), benchmark::kMillisecond);
  once(benchmark::RegisterBenchmark("BM_IdleMemory", BM_IdleMemory), benchmark::kSecond);
  once(benchmark::RegisterBenchmark("BM_RloginStartUp", BM_RloginStartUp), benchmark::kMillisecond);
  once(benchmark::RegisterBenchmark("BM_ServerCrowd", BM_ServerCrowd), benchmark::kSecond);
  once(benchmark::RegisterBenchmark("BM_ServerFlood", BM_ServerFlood), benchmark::kSecond);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::signal(SIGPIPE, SIG_IGN);
  std::printf("load average at the start: %s\n", LoadAverage().c_str());
  std::fflush(stdout);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("load average at the end: %s\n", LoadAverage().c_str());
  PrintTable();
  benchmark::Shutdown();
}
