/*
 * Checks the trace end to end by writing a real file, pipe or terminal and reading back what
 * arrived. Two plain tests cover how bytes and keys are spelled; the others use a fixture that
 * resets the global trace, idle and exit state and fixes the clock, so that whole lines can be
 * compared. A typical test calls TraceOpen, causes events directly or through the caller's line or
 * the exit path, and then reads them back with Events, which flushes first. TraceOpen puts two
 * lines of its own, start and trace, ahead of the rest, so many expectations skip or add two.
 */
#include "platform/host/trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console/keyboard.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/line/channel.h"
#include "tests/support/held_signal.h"
#include "tests/support/program_end.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trace_lines.h"

namespace {

constexpr int64_t Second = 1'000'000'000;
// Not zero, so that a line showing the raw clock would read 5.000s where the time since the start
// should read 0.000s.
constexpr int64_t StartNs = 5 * Second;

std::string Pid() {
  return std::to_string(getpid());
}

// What an action writes to standard error.
template <typename Action>
std::string StderrOf(Action action) {
  // The action must return normally: an exception leaving it would skip the second dup2 and leave
  // standard error pointing at the scratch file.
  ScratchDir dir;
  const std::string path = dir / "stderr";
  const int saved = dup(STDERR_FILENO);
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, STDERR_FILENO);
  // Descriptor 2 keeps the file open after this close, so the action can still write to it.
  close(file);
  action();
  dup2(saved, STDERR_FILENO);
  close(saved);
  return ReadFileBytes(path);
}

// The trace, the idle watches, the exit chain and the clock are process-wide, so they are reset
// both before and after each test; otherwise one test's open trace or fake time would leak into
// the next.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceReset();
    IdleReset();
    ExitChainReset();
    UseFakeClock(StartNs);
    // Gives the stamp 1993-01-02 03:04:05.06. The 6 after the day is the weekday, a Saturday, and
    // does not show in a line.
    TheClock.FakeLocal = LocalDateTime{1993, 1, 2, 6, 3, 4, 5, 6};
    path = dir / "node1.trace";
  }
  void TearDown() override {
    TraceReset();
    IdleReset();
    ExitChainReset();
    UseRealClock();
  }
  // Flushes before reading, since events may still be waiting in memory. Each result is the kind,
  // one space and the data, without stamp, seconds, process or the padding the file has after
  // short kinds.
  std::vector<std::string> Events() {
    TraceFlush();
    return TraceEvents(ReadTraceLines(path));
  }
  ScratchDir dir;
  std::string path;
};

TEST(TraceEscape, PrintableAsciiAsItStandsEverythingElseEscaped) {
  // Space and ~ are the two ends of printable ASCII, and 7Fh just past them is already escaped. A
  // backslash is doubled so that a literal one cannot be mistaken for the start of an escape. The
  // case with a NUL gives its length, as the literal would otherwise end at that byte.
  const struct {
    std::string Bytes;
    std::string Text;
  } cases[] = {
      {"Enter move >", "Enter move >"},
      {"\x1b[2J\x1b[1;1H", "\\x1b[2J\\x1b[1;1H"},
      {"\r\n", "\\r\\n"},
      {"\t", "\\t"},
      {"C:\\BBS", "C:\\\\BBS"},
      {std::string("\x00\x07\x08", 3), "\\x00\\x07\\x08"},
      {"\x7f\x80\xb0\xff", "\\x7f\\x80\\xb0\\xff"},
      {"\xe2\x94\x80", "\\xe2\\x94\\x80"},
      {" ~", " ~"},
  };
  for (const auto& c : cases) EXPECT_EQ(TraceEscape(c.Bytes), c.Text) << c.Text;
}

TEST(TraceKeyName, ExtendedKeysByNameCharactersEscaped) {
  // A zero Char with a scan code is an extended key, named if known and otherwise shown by its
  // scan code. With both zero it is a byte. Space is spelled out here, though TraceEscape leaves
  // it as it stands.
  const struct {
    uint8_t Char, Scan;
    std::string Name;
  } cases[] = {
      {0, ScanF2, "F2"},
      {0, ScanF7, "F7"},
      {0, ScanF9, "F9"},
      {0, ScanF10, "F10"},
      {0, ScanF12, "F12"},
      {0, ScanUp, "Up"},
      {0, ScanPgDn, "PgDn"},
      {0, ScanDel, "Del"},
      {'a', 0x1E, "a"},
      {'\r', 0x1C, "\\r"},
      {0x1B, 0x01, "\\x1b"},
      {' ', 0x39, "Space"},
      {0xB0, 0, "\\xb0"},
      {0, 0, "\\x00"},  // a caller's NUL: a byte, not a key
      {0, 0x03, "extended key, scan 03h"},
  };
  for (const auto& c : cases) EXPECT_EQ(TraceKeyName(c.Char, c.Scan), c.Name) << c.Name;
}

TEST_F(TraceTest, ALineIsDateTimeSecondsSinceTheStartProcessKindAndData) {
  ASSERT_TRUE(TraceOpen(path, "derrikon /D/bbs/node1 /A"));
  // The clock moves from 5 s to 6.5 s, so the event shows 1.500s while the fixed local time keeps
  // the same stamp.
  FakeClockSet(StartNs + 1'500'000'000);
  TraceEvent("rx", "\x1b[Ay\r\n");
  TraceFlush();
  const std::string stamp = "1993-01-02 03:04:05.06 ";
  const std::string pid = " [" + Pid() + "] ";
  const std::string file = ReadFileBytes(path);
  EXPECT_EQ(file,
            stamp + "    0.000s" + pid + "start derrikon /D/bbs/node1 /A\n" +  //
                stamp + "    0.000s" + pid +
                "trace rx and tx: bytes as they cross the caller's line, one read or write a "
                "line; key caller: each byte as the door reads it; key sysop: each keystroke as "
                "decoded\n" +
                stamp + "    1.500s" + pid + "rx    \\x1b[Ay\\r\\n\n");
}

TEST_F(TraceTest, ASpaceAtEitherEndOfAChunkCanBeSeen) {
  ASSERT_TRUE(TraceOpen(path, "derrikon"));
  // Only the outermost space is escaped: two spaces and a y become \x20, a plain space and y. A
  // lone space is both ends at once and is still escaped just once.
  const struct {
    std::string Bytes;
    std::string Data;
  } cases[] = {
      {" ", "\\x20"}, {"Enter move > ", "Enter move >\\x20"}, {"  y", "\\x20 y"},
      {"a b", "a b"}, {"\x1b[1;1H ", "\\x1b[1;1H\\x20"},
  };
  for (const auto& c : cases)
    TraceBytes("rx", reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size());
  const std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 2 + std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(events[2 + i], "rx " + cases[i].Data);
}

TEST_F(TraceTest, TheFileIsAppendedToOrCreatedForTheOwnerAlone) {
  WriteFileBytes(path, "an earlier run\n");
  ASSERT_TRUE(TraceOpen(path, "derrikon"));
  TraceFlush();
  // Finding the text at position 0 means the earlier contents still open the file and the trace
  // came after them.
  EXPECT_EQ(ReadFileBytes(path).rfind("an earlier run\n", 0), 0u);
  TraceReset();

  const std::string fresh = dir / "fresh.trace";
  ASSERT_TRUE(TraceOpen(fresh, "derrikon"));
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TraceTest, NoProgramTheDoorStartsInheritsTheTrace) {
  ASSERT_TRUE(TraceOpen(path, "derrikon"));
  EXPECT_TRUE(fcntl(TheTrace.Fd, F_GETFD) & FD_CLOEXEC);
}

TEST_F(TraceTest, AClosedStandardDescriptorIsNotTakenByTheTrace) {
  const int saved = dup(STDIN_FILENO);
  // open hands out the lowest free number, so with standard input closed a plain open would return
  // 0, and the trace would then sit where input is expected.
  close(STDIN_FILENO);
  const bool opened = TraceOpen(path, "derrikon");
  const int fd = TheTrace.Fd;
  const bool stdinStillClosed = fcntl(STDIN_FILENO, F_GETFD) == -1;
  // The results are already held in locals, so standard input is put back before any expectation
  // can fail.
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_TRUE(opened);
  EXPECT_GT(fd, STDERR_FILENO);
  EXPECT_TRUE(stdinStillClosed);
}

TEST_F(TraceTest, APlaceThatCannotTakeATraceGivesOneLineAndNoTrace) {
  // The master stays open through the loop so that the terminal named by ptsname remains there to
  // be opened.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  grantpt(master);
  unlockpt(master);
  const struct {
    std::string Path;
    std::string Reason;
  } cases[] = {
      {dir / "no/such/dir/node1.trace", "No such file or directory"},
      {dir.Path, "Is a directory"},
      {ptsname(master), "a terminal, not a file"},
  };
  for (const auto& c : cases) {
    // Starts as true, so only a false returned by TraceOpen can satisfy the check.
    bool opened = true;
    const std::string err = StderrOf([&] { opened = TraceOpen(c.Path, "derrikon"); });
    EXPECT_FALSE(opened) << c.Path;
    EXPECT_FALSE(TheTrace.On) << c.Path;
    EXPECT_EQ(err, "DERRIKON_TRACE=" + c.Path + ": " + c.Reason + "; no trace\n");
  }
  close(master);
}

TEST_F(TraceTest, OnlyANamedFileTurnsTheTraceOn) {
  char program[] = "derrikon";
  char directive[] = "/L";
  char* argv[] = {program, directive, nullptr};
  // The named file comes last because the check after the loop reads the trace this case leaves
  // open. A null Value means unset, which setenv cannot express.
  const struct {
    const char* Value;
    bool On;
  } cases[] = {{nullptr, false}, {"", false}, {path.c_str(), true}};
  for (const auto& c : cases) {
    TraceReset();
    if (c.Value == nullptr)
      unsetenv("DERRIKON_TRACE");
    else
      setenv("DERRIKON_TRACE", c.Value, 1);
    const std::string err = StderrOf([&] { TraceStartFromEnvironment(2, argv); });
    EXPECT_EQ(TheTrace.On, c.On) << (c.Value ? c.Value : "unset");
    EXPECT_EQ(err, "");
  }
  unsetenv("DERRIKON_TRACE");
  EXPECT_EQ(Events().front(), "start derrikon /L");
}

TEST_F(TraceTest, AFileThatFailsEndsTheTraceQuietly) {
  // On Linux this device opens normally but fails every write with no space left, so the failure
  // comes at the flush and not at the open.
  ASSERT_TRUE(TraceOpen("/dev/full", "derrikon"));
  const std::string err = StderrOf([] {
    TraceEvent("line", "carrier lost");
    TraceFlush();
    TraceEvent("line", "closed");
    TraceExit(0);
  });
  EXPECT_FALSE(TheTrace.On);
  EXPECT_EQ(err, "");
}

// A reader that stops reading must never hold the door: lines beyond the
// buffer are dropped and counted; the count and the exit line still go in.
TEST_F(TraceTest, AStalledReaderCostsLinesNeverTheDoor) {
  const std::string fifo = dir / "trace.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opened before the trace and without blocking: a read end opens at once even with no writer,
  // and a writer that does not block needs a reader to be there already.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(TraceOpen(fifo, "derrikon"));
  const std::string chunk(200, 'x');
  // Carries 400,000 bytes of data alone while nobody reads, enough to fill the pipe and then the
  // trace's own buffer.
  for (int i = 0; i < 2000; ++i) TraceEvent("tx", chunk);
  EXPECT_GT(TheTrace.Dropped, 0u);
  EXPECT_LE(TheTrace.Pending.size(), TraceBufferCapacity);
  TraceExit(0);  // one try under the fake clock, then the end goes on

  std::string got;
  char buffer[65536];
  // Each round empties the pipe before testing Pending, so the bytes of the last flush are read
  // too. The limit makes a trace that never drains fail the test instead of hanging it.
  for (int rounds = 0; rounds < 100; ++rounds) {
    ssize_t n;
    while ((n = read(reader, buffer, sizeof buffer)) > 0)
      got.append(buffer, static_cast<std::size_t>(n));
    if (TheTrace.Pending.empty()) break;
    TraceFlush();
  }
  close(reader);

  WriteFileBytes(path, got);
  const std::vector<TraceLine> lines = ReadTraceLines(path);
  ASSERT_GE(lines.size(), 4u);
  // A line cut short or run into another would not parse into a kind, so lines must be dropped
  // whole.
  for (const TraceLine& line : lines) ASSERT_FALSE(line.Kind.empty()) << line.Stamp;
  const std::vector<std::string> events = TraceEvents(lines);
  // Two opening lines, 2000 events and the exit line: what did not arrive was counted.
  const std::size_t arrived = lines.size() - 1;
  // With 500 lines read, one is the count itself, so 499 arrived and 2003 - 499 = 1504 were
  // dropped.
  const std::size_t dropped = 2 + 2000 + 1 - arrived;
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(events[events.size() - 2], "trace " + std::to_string(dropped) +
                                           " lines dropped: the trace file did not take them "
                                           "in time");
  EXPECT_EQ(events.back(), "exit code 0: normal end");
}

TEST_F(TraceTest, TheCallersLineIsTracedOneReadOrWriteALine) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ASSERT_TRUE(TraceOpen(path, "derrikon"));
  HostLine line;
  ASSERT_TRUE(LineAttach(line, fds[0], fds[0], nullptr));
  ASSERT_EQ(write(fds[1], "y\x1b[A\r", 5), 5);
  uint8_t buffer[64];
  EXPECT_EQ(LineRead(line, buffer, sizeof buffer), 5u);
  // Queued byte by byte but flushed once, so the trace shows a single tx line for all seven bytes.
  for (const char c : std::string("Move?\r\n")) LineQueue(line, static_cast<uint8_t>(c));
  LineFlush(line);
  char sent[64];
  EXPECT_EQ(read(fds[1], sent, sizeof sent), 7);
  // Closing the caller's end makes the next LineRead meet end of file, which gives the "line down"
  // event.
  close(fds[1]);
  EXPECT_EQ(LineRead(line, buffer, sizeof buffer), 0u);
  LineClose(line, 0);
  close(fds[0]);

  const std::vector<std::string> events = Events();
  const std::vector<std::string> expected = {
      "line opened: fd " + std::to_string(fds[0]) + " (socket)",
      "rx y\\x1b[A\\r",
      "tx Move?\\r\\n",
      "line down: end of file",
      "line closed",
  };
  EXPECT_EQ(std::vector<std::string>(events.begin() + 2, events.end()), expected);
}

// SIGTERM held off until the door waits, as InstallSignalHandlers arranges.
void TerminatedBySignal() {
  DeliverHeldSignal(SIGTERM);
}

TEST_F(TraceTest, OnlyTheFirstReasonCountsAndTheExitLineRepeatsItWithTheCode) {
  // A normal end has no separate end line, only the exit line. The signal's code is 128 + 15 =
  // 143. Of two reasons the second leaves no line at all.
  const struct {
    const char* What;
    void (*Action)();
    std::vector<std::string> Ends;
    int Code;
  } cases[] = {
      {"normal end", [] { HostExit(0); }, {"exit code 0: normal end"}, 0},
      {"run-time error",
       [] { RunTimeError("/bbs/DERRBBS.DAT", "read", ENOENT); },
       {"end Run-time error: cannot read /bbs/DERRBBS.DAT: No such file or directory",
        "exit code 1: Run-time error: cannot read /bbs/DERRBBS.DAT: No such file or directory"},
       1},
      {"signal",
       TerminatedBySignal,
       {"end signal 15 (SIGTERM)", "exit code 143: signal 15 (SIGTERM)"},
       143},
      {"two reasons",
       [] {
         TraceEndReason("carrier dropped");
         TraceEndReason("the sysop's terminal is gone");
         HostExit(0);
       },
       {"end carrier dropped", "exit code 0: carrier dropped"},
       0},
  };
  for (const auto& c : cases) {
    ExitChainReset();
    // Takes the place of ending the process, so that EndCode can hand back the code and the loop
    // can go on.
    SetExitTerminator(ThrowProgramExit);
    // TraceOpen appends, so without emptying the file the lines of earlier cases would be counted
    // in this one.
    WriteFileBytes(path, "");
    ASSERT_TRUE(TraceOpen(path, "derrikon"));
    int code = -1;
    // The captured text is discarded; the capture only keeps the action's messages out of the
    // test's own output.
    StderrOf([&] { code = EndCode(c.Action); });
    EXPECT_EQ(code, c.Code) << c.What;
    std::vector<std::string> events = Events();
    events.erase(events.begin(), events.begin() + 2);
    EXPECT_EQ(events, c.Ends) << c.What;
    TraceExit(9);  // written once: a second end changes nothing
    // The two opening lines were erased from the local copy only, so they count again in a fresh
    // read.
    EXPECT_EQ(Events().size(), c.Ends.size() + 2) << c.What;
  }
}

}  // namespace
