// The real program, started the way a BBS starts it, on a pseudo-terminal
// that plays the sysop's screen: bad command lines and broken drop files end
// it with 255, the report on the screen and the entry in the error log.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/drop_file_layouts.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/startup_run.h"

namespace {

using Rows = std::vector<std::string>;

// Just enough of a terminal to read back what the program drew: cursor
// positioning, erasing, and text. Every screen is kept as it stood before it
// was erased or left, so that a report that is later wiped can still be seen.
class ScreenReader {
 public:
  ScreenReader() { Clear(); }

  void Feed(std::string_view bytes) {
    for (char ch : bytes) Take(static_cast<unsigned char>(ch));
  }
  std::vector<Rows> Screens() {
    std::vector<Rows> all = saved_;
    all.push_back(grid_);
    return all;
  }
  // Whether the screen as it stands shows text on one of its rows.
  bool Shows(std::string_view text) const {
    return std::any_of(grid_.begin(), grid_.end(),
                       [&](const std::string& row) { return row.find(text) != row.npos; });
  }

 private:
  void Clear() { grid_.assign(25, std::string(80, ' ')); }
  void Keep() {
    if (grid_ != Rows(25, std::string(80, ' '))) saved_.push_back(grid_);
  }
  void Put(unsigned char ch) {
    if (row_ >= 1 && row_ <= 25 && col_ >= 1 && col_ <= 80)
      grid_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(col_ - 1)] =
          static_cast<char>(ch);
    if (col_ < 80) ++col_;
  }
  int Param(std::size_t i, int fallback) const {
    return i < params_.size() && params_[i] > 0 ? params_[i] : fallback;
  }
  void Csi(unsigned char final) {
    switch (final) {
      case 'H':
      case 'f':
        row_ = Param(0, 1);
        col_ = Param(1, 1);
        break;
      case 'A':
        row_ = std::max(1, row_ - Param(0, 1));
        break;
      case 'B':
        row_ = std::min(25, row_ + Param(0, 1));
        break;
      case 'C':
        col_ = std::min(80, col_ + Param(0, 1));
        break;
      case 'D':
        col_ = std::max(1, col_ - Param(0, 1));
        break;
      case 'G':
        col_ = Param(0, 1);
        break;
      case 'd':
        row_ = Param(0, 1);
        break;
      case 'J':
        if (params_.empty() || params_[0] == 0) {
          for (int c = col_; c <= 80; ++c) grid_[row_ - 1][c - 1] = ' ';
          for (int r = row_ + 1; r <= 25; ++r) grid_[r - 1] = std::string(80, ' ');
        } else {
          Keep();
          Clear();
        }
        break;
      case 'K':
        for (int c = col_; c <= 80; ++c) grid_[row_ - 1][c - 1] = ' ';
        break;
      case 'l':
        if (privateMode_ && !params_.empty() && params_[0] == 1049) Keep();
        break;
      default:
        break;
    }
  }
  void Take(unsigned char ch) {
    switch (state_) {
      case State::Text:
        if (ch == 0x1B) {
          state_ = State::Escape;
        } else if (ch == '\r') {
          col_ = 1;
        } else if (ch == '\n') {
          row_ = std::min(25, row_ + 1);
        } else if (ch == '\b') {
          col_ = std::max(1, col_ - 1);
        } else if (ch >= 0x20) {
          Put(ch);
        }
        break;
      case State::Escape:
        if (ch == '[') {
          state_ = State::Csi;
          params_.clear();
          current_ = -1;
          privateMode_ = false;
        } else if (ch == '(' || ch == ')') {
          state_ = State::Charset;
        } else {
          state_ = State::Text;
        }
        break;
      case State::Charset:
        state_ = State::Text;
        break;
      case State::Csi:
        if (ch == '?') {
          privateMode_ = true;
        } else if (ch >= '0' && ch <= '9') {
          current_ = (current_ < 0 ? 0 : current_ * 10) + (ch - '0');
        } else if (ch == ';') {
          params_.push_back(current_ < 0 ? 0 : current_);
          current_ = -1;
        } else if (ch >= 0x40 && ch <= 0x7E) {
          if (current_ >= 0) params_.push_back(current_);
          Csi(ch);
          state_ = State::Text;
        }
        break;
    }
  }

  enum class State { Text, Escape, Csi, Charset };
  State state_ = State::Text;
  std::vector<int> params_;
  int current_ = -1;
  bool privateMode_ = false;
  int row_ = 1, col_ = 1;
  Rows grid_;
  std::vector<Rows> saved_;
};

struct ProgramRun {
  int ExitCode = -1;
  std::vector<Rows> Screens;
  std::time_t StartedAfter = 0, EndedBefore = 0;
};

// What a test does while the program runs: called with the program's process
// and its screen after each piece of output.
using Watch = std::function<void(pid_t, const ScreenReader&)>;

// The environment of a child: this process's with the names in `unset` taken
// out and `set` put in. Built before the fork, since a child of a process with
// other threads may not allocate: another thread may have held the allocator's
// lock at the fork, and the child would wait for it for ever.
struct ChildEnvironment {
  std::vector<std::string> Entries;
  std::vector<char*> Pointers;

  ChildEnvironment(const std::vector<std::string>& unset,
                   const std::vector<std::pair<std::string, std::string>>& set) {
    auto named = [](const std::string& entry, const std::string& name) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
             entry[name.size()] == '=';
    };
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const bool dropped =
          std::any_of(unset.begin(), unset.end(), [&](const auto& n) { return named(entry, n); }) ||
          std::any_of(set.begin(), set.end(), [&](const auto& s) { return named(entry, s.first); });
      if (!dropped) Entries.push_back(entry);
    }
    for (const auto& [name, value] : set) Entries.push_back(name + "=" + value);
    for (std::string& e : Entries) Pointers.push_back(e.data());
    Pointers.push_back(nullptr);
  }
};

// Runs the program in dir on a 80 x 25 pseudo-terminal; bkilog is the value of
// BKILOG, none when empty.
ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& dir,
                      const std::string& bkilog, const Watch& watch = {}) {
  ProgramRun run;
  std::vector<std::string> args = {DERRIKON_BINARY};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::pair<std::string, std::string>> set = {{"TERM", "xterm"}, {"LANG", "C"}};
  if (!bkilog.empty()) set.emplace_back("BKILOG", bkilog);
  ChildEnvironment env({"LC_ALL", "LC_CTYPE", "BKICOM1", "BKILOG"}, set);

  run.StartedAfter = std::time(nullptr);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return run;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    execve(argv[0], argv.data(), env.Pointers.data());
    _exit(121);
  }

  ScreenReader screen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program and its terminal are gone
    screen.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (watch) watch(pid, screen);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  run.EndedBefore = std::time(nullptr) + 1;
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Screens = screen.Screens();
  return run;
}

bool ShowsReport(const ProgramRun& run, const Rows& report) {
  for (const Rows& screen : run.Screens) {
    bool all = true;
    for (std::size_t i = 0; i < report.size() && all; ++i) {
      std::string row = screen[i];
      row.erase(row.find_last_not_of(' ') + 1);
      all = row == report[i];
    }
    if (all) return true;
  }
  return false;
}

// The time line of an entry written by a run: the program's start, some
// second between the moment before it was started and the one after it ended.
bool StartLineFits(const std::string& line, const ProgramRun& run) {
  for (std::time_t t = run.StartedAfter; t <= run.EndedBefore; ++t) {
    std::tm parts{};
    localtime_r(&t, &parts);
    const std::string expected =
        "Abnormal termination of program at " + std::to_string(parts.tm_hour) + ":" +
        std::to_string(parts.tm_min) + ":" + std::to_string(parts.tm_sec) + "  " +
        std::to_string(parts.tm_mon + 1) + "/" + std::to_string(parts.tm_mday) + "/" +
        std::to_string(parts.tm_year + 1900) + ".";
    if (line == expected) return true;
  }
  return false;
}

void ExpectEntry(const std::vector<std::string>& entry, const ProgramRun& run, int code,
                 const std::string& message) {
  ASSERT_EQ(entry.size(), 5u);
  EXPECT_EQ(entry[0], "Derrikon");
  EXPECT_TRUE(StartLineFits(entry[1], run)) << entry[1];
  EXPECT_EQ(entry[2], "ERROR " + std::to_string(code));
  EXPECT_EQ(entry[3], message);
  EXPECT_EQ(entry[4], "");
}

struct BadStart {
  std::string Label;
  std::vector<std::string> Arguments;  // "%D" is the scratch directory
  int Code;
  std::string Message;
};

TEST(Program, BadStartsEndWith255TheReportAndALogEntry) {
  ScratchDir dir;
  MakeDirectory(dir / "broken");
  WriteFileLines(dir / "broken/door.sys", TextLines(52, {{1, "COM1:"}, {10, "Ann"}, {19, "lots"}}));
  MakeDirectory(dir / "short");
  WriteFileBytes(dir / "short/PCBOARD.SYS", PcBoardSys("ANN", 60, '1').substr(0, 60));
  // A file there that opens but cannot be read: the program's own memory at 0.
  MakeDirectory(dir / "unreadable");
  ASSERT_EQ(symlink("/proc/self/mem", (dir / "unreadable/DOOR.SYS").c_str()), 0);
  const std::vector<BadStart> starts = {
      {"bare word", {"DOOR"}, 2, "Unknown or incorrect argument on command line."},
      {"missing directory", {"/S%D/none"}, 9, "%D/none/ is not a valid path."},
      {"broken Door.Sys",
       {"/S:%D/broken/"},
       5,
       "Error in %D/broken/door.sys.  Check implementation."},
      {"short PCBoard.Sys",
       {"/P%D/short", "/A"},
       5,
       "Error in %D/short/PCBOARD.SYS.  Check implementation."},
      {"two drop files", {"/9", "/9"}, 7, "Duplicate directives."},
      // Only alone is it a question for the program.
      {"--help with a directive",
       {"--help", "/L"},
       2,
       "Unknown or incorrect argument on command line."},
      {"unreadable Door.Sys",
       {"/S%D/unreadable"},
       5,
       "Error in %D/unreadable/DOOR.SYS.  Check implementation."},
  };
  // Each run waits its five seconds for the sysop to read the screen, so the
  // runs share those seconds. Each has a log directory of its own.
  std::vector<std::future<ProgramRun>> runs;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    MakeDirectory(dir / ("log" + std::to_string(i)));
    std::vector<std::string> arguments;
    for (const std::string& a : starts[i].Arguments) arguments.push_back(ExpandDir(a, dir.Path));
    const std::string log = dir / ("log" + std::to_string(i));
    runs.push_back(std::async(std::launch::async, [arguments, &dir, log] {
      return RunProgram(arguments, dir.Path, log);
    }));
  }
  // Meanwhile: the same error twice without BKILOG, in the current directory.
  const ProgramRun first = RunProgram({"/X:20"}, dir.Path, "");
  const ProgramRun second = RunProgram({"/X:20"}, dir.Path, "");

  for (std::size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE(starts[i].Label);
    const ProgramRun run = runs[i].get();
    const std::string log = dir / ("log" + std::to_string(i) + "/DERERR.LOG");
    const std::string message = ExpandDir(starts[i].Message, dir.Path);
    EXPECT_EQ(run.ExitCode, 255);
    EXPECT_TRUE(
        ShowsReport(run, FatalReportRows("ERROR " + std::to_string(starts[i].Code), message, log)));
    const auto entries = LogEntries(ReadFileBytes(log));
    ASSERT_EQ(entries.size(), 1u);
    ExpectEntry(entries[0], run, starts[i].Code, message);
  }

  const std::string range = "Hall of Fame limit out of range, must be in 1-19.";
  EXPECT_EQ(first.ExitCode, 255);
  EXPECT_EQ(second.ExitCode, 255);
  EXPECT_TRUE(ShowsReport(second, FatalReportRows("ERROR 12", range, "DERERR.LOG")));
  const auto entries = LogEntries(ReadFileBytes(dir / "DERERR.LOG"));
  ASSERT_EQ(entries.size(), 2u);
  ExpectEntry(entries[0], first, 12, range);
  ExpectEntry(entries[1], second, 12, range);
}

// Nodes of a board that is misconfigured on every node fail together: each
// next door starts while the one before waits its five seconds after saying
// "Error saved in", and every entry lands in the one log.
TEST(Program, NodesFailingTogetherEachLeaveTheirEntry) {
  ScratchDir dir;
  constexpr int Nodes = 3;
  std::vector<std::promise<void>> paused(Nodes);
  std::vector<std::future<ProgramRun>> runs;
  for (int i = 0; i < Nodes; ++i) {
    std::promise<void>* mine = &paused[static_cast<std::size_t>(i)];
    auto said = std::make_shared<bool>(false);
    runs.push_back(std::async(std::launch::async, RunProgram, std::vector<std::string>{"/X:20"},
                              dir.Path, std::string(), [mine, said](pid_t, const ScreenReader& s) {
                                if (!*said && s.Shows("Error saved in")) {
                                  *said = true;
                                  mine->set_value();
                                }
                              }));
    ASSERT_EQ(paused[static_cast<std::size_t>(i)].get_future().wait_for(std::chrono::seconds(30)),
              std::future_status::ready);
  }
  std::vector<ProgramRun> ended;
  for (auto& run : runs) ended.push_back(run.get());
  const auto entries = LogEntries(ReadFileBytes(dir / "DERERR.LOG"));
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(Nodes));
  for (int i = 0; i < Nodes; ++i) {
    EXPECT_EQ(ended[static_cast<std::size_t>(i)].ExitCode, 255);
    ExpectEntry(entries[static_cast<std::size_t>(i)], ended[static_cast<std::size_t>(i)], 12,
                "Hall of Fame limit out of range, must be in 1-19.");
  }
}

// A signal during the pause ends the door at once; the entry the screen
// announced is in the log. A hang-up there is not a caller's: the code is the
// fatal error's.
TEST(Program, ASignalDuringTheFatalPauseKeepsTheEntry) {
  ScratchDir dir;
  struct Case {
    int Signal;
    int Code;
  };
  const std::vector<Case> cases = {{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 255}};
  std::vector<std::future<ProgramRun>> runs;
  for (const Case& c : cases) {
    const std::string logs = dir / ("log" + std::to_string(c.Signal));
    MakeDirectory(logs);
    auto sent = std::make_shared<bool>(false);
    const int signo = c.Signal;
    runs.push_back(std::async(std::launch::async, RunProgram, std::vector<std::string>{"DOOR"},
                              dir.Path, logs, [sent, signo](pid_t pid, const ScreenReader& s) {
                                if (!*sent && s.Shows("Error saved in")) {
                                  *sent = true;
                                  kill(pid, signo);
                                }
                              }));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Signal);
    const ProgramRun run = runs[i].get();
    EXPECT_EQ(run.ExitCode, cases[i].Code);
    // Ended where it was, before the pause was over.
    for (const Rows& screen : run.Screens)
      for (const std::string& row : screen)
        EXPECT_EQ(row.find("Now returning to BBS."), std::string::npos);
    const auto entries =
        LogEntries(ReadFileBytes(dir / ("log" + std::to_string(cases[i].Signal) + "/DERERR.LOG")));
    ASSERT_EQ(entries.size(), 1u);
    ExpectEntry(entries[0], run, 2, "Unknown or incorrect argument on command line.");
  }
}

struct Output {
  int ExitCode = -1;
  std::string Out, Err;
};

// Runs the program in dir as a sysop does at a shell, standard output and
// standard error to pipes.
Output RunAtShell(const std::vector<std::string>& arguments, const std::string& dir) {
  Output result;
  std::vector<std::string> args = {DERRIKON_BINARY};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ChildEnvironment env({"BKILOG"}, {});
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    execve(argv[0], argv.data(), env.Pointers.data());
    _exit(121);
  }
  close(out[1]);
  close(err[1]);
  auto drain = [](int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
  };
  auto errText = std::async(std::launch::async, drain, err[0]);
  result.Out = drain(out[0]);
  result.Err = errText.get();
  int status = 0;
  waitpid(pid, &status, 0);
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Asked at a shell what it is, the program answers on standard output and
// ends with 0: no fatal screen, no pause, no log entry.
TEST(Program, AnswersHelpAndVersionAlone) {
  ScratchDir dir;
  for (const std::string question : {"--help", "-h"}) {
    const Output said = RunAtShell({question}, dir.Path);
    EXPECT_EQ(said.ExitCode, 0) << question;
    EXPECT_EQ(said.Err, "") << question;
    EXPECT_EQ(said.Out.rfind("Derrikon 1.13, an oil-prospecting door game", 0), 0u) << said.Out;
    for (const char* part :
         {"Usage: derrikon DIRECTIVE [OPTION]...", "/Y:PATH", "BKICOMn", "BKILOG", "BKIBBS",
          "BKICHARSET", "DERRIKON_SEED", "DERRIKON_TRACE", "Exit codes:", "255", "stdio", "fd:D",
          "telnet:D", "raw:D", "tcp:HOST:PORT",
          // The drop-file directives' lines, whole: made from their table.
          "\n  /S[DIR]       Door.Sys, standard layout\n  /D[DIR]       Door.Sys, short layout\n"
          "  /T[DIR]       DOOR32.SYS\n",
          "\n  /2[N][DIR]    Jumper.Dat, or JumperN.Dat for a digit N\n",
          "\n  /O[HH][DIR]   LastUser.Dat, or LastUSHH.Dat for two hexadecimal digits HH\n",
          "\n  /9            no drop file\n  /3, /8, /U    formats that are not supported\n\n"})
      EXPECT_NE(said.Out.find(part), std::string::npos) << question << ": " << part;
  }
  const Output version = RunAtShell({"--version"}, dir.Path);
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Out, "Derrikon 1.13\n");
  EXPECT_EQ(version.Err, "");
  EXPECT_FALSE(PathExists(dir / "DERERR.LOG"));
}

}  // namespace
