#include "door/startup/fatal_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "door/mtask/multitasker.h"
#include "door/startup/dos_path.h"
#include "door/state/door_state.h"
#include "door/term/files.h"
#include "door/term/output.h"
#include "platform/console/keyboard.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/host_io.h"
#include "platform/host/idle.h"
#include "platform/host/trace.h"
#include "platform/text/console.h"

namespace {

constexpr int64_t ReadingPauseNs = 5'000'000'000;
constexpr int LogLockAttempts = 10;
constexpr char CtrlZ = 0x1A;

// The entry is gathered while the screen is written and goes to the log in
// one append, so that entries of nodes that fail at the same moment never
// interleave.
std::string logEntry;
// What standard error is told at the end.
std::string report;

bool inFatalError = false;
void (*openScreen)() = nullptr;

}  // namespace

// One append under an exclusive lock, held for that append alone: nodes that
// fail together each wait only for another's write, never for its five-second
// pause, so every entry lands. A log that cannot be opened, locked or written
// is simply not written: the screen and the exit code are the same either way.
void AppendErrorLogEntry(std::string entry) {
  std::string path = ErrorLogPath();
  if (FileExists(path)) path = LastFound.Path;  // the name as it stands on disk
  const OwnedFd fd = OpenFile(path, O_RDWR | O_APPEND | O_CREAT);
  if (!fd.Valid()) return;
  if (!LockWithRetries(fd.Get(), FileLock::Exclusive, LogLockAttempts, IdleReleaseUnlessBusy))
    return;
  // A final Ctrl-Z is the end mark of DOS-style readers: the entry goes in
  // front of it, and the mark stays last.
  bool endMark = false;
  if (TrimFinalCtrlZ(fd.Get(), fd.Get(), endMark) != 0) return;
  if (endMark) entry += CtrlZ;
  WriteAll(fd.Get(), entry, ClockNowNs() + FileWriteWaitNs);
}  // closing the log releases its lock

namespace {

void LogLine(std::string_view text) {
  logEntry.append(text);
  logEntry.append("\r\n");
}

// A hang-up during the pause is not a caller's dropped carrier: the door ends
// as the pause would have ended it. SIGTERM and SIGINT end it with their own
// codes; the entry is in the log by then either way, and standard error is
// told why on every end, for a board that logs its doors' standard error.
void OnSignalInPause(int signo) {
  HostExitWithReport(signo == SIGHUP ? 255 : 128 + signo, report);
}

// A line that names a long path is written in pieces, as the console takes
// at most 255 bytes at a time: the sysop sees the whole path.
void ConsoleLine(std::string_view text) {
  std::string line(text);
  line.append("\r\n");
  for (std::size_t at = 0; at < line.size(); at += ShortStringCapacity)
    WriteLocal(std::string_view(line).substr(at, ShortStringCapacity));
}

// Keys the sysop types meanwhile are not for the door; left queued, they
// would end every wait at once and the pause would spin.
void PauseForReading() {
  const int64_t until = ClockNowNs() + ReadingPauseNs;
  while (ClockNowNs() < until) {
    HostIdleWait(until);
    KeyboardExpire(TheKeyboard, ClockNowNs());
    while (ConsoleKeyWaiting(TheKeyboard)) ConsoleReadKey(TheKeyboard);
  }
}

std::string Number(int value) {
  return std::to_string(value);
}

}  // namespace

std::string StartupErrorMessage(uint8_t code, std::string_view text) {
  std::string message;
  switch (code) {
    case 2:
      message = "Unknown or incorrect argument on command line.";
      break;
    case 3:
      message = std::string(text) + " file format not supported yet.";
      break;
    case 4:
      message = "Unable to find " + std::string(text) + ".  Check implementation or notify Sysop.";
      break;
    case 5:
      message = "Error in " + std::string(text) + ".  Check implementation.";
      break;
    case 6:
      message = "Invald or missing numeric in /Z:nn.";
      break;
    case 7:
      message = "Duplicate directives.";
      break;
    case 8:
      message = "Path/Filename for Hall of Fame is not valid.";
      break;
    case 9:
      message = std::string(text) + " is not a valid path.";
      break;
    case 11:
      message = "Invalid or missing numeric in /X:nn.";
      break;
    case 12:
      message = "Hall of Fame limit out of range, must be in 1-19.";
      break;
    case 13:
      message = "Invalid or missing value in /C:n.  'n' should be 1-8";
      break;
    case 16:
      message = "/L can not be used with either /C or /I";
      break;
    case 17:
      message = "Invalid format in /I:i:nnnn.";
      break;
    case 18:
      message = std::string(text) + " is not a valid Hexadecimal address in /I statement.";
      break;
    case 19:
      message = "Invalid numeric in /A:x.";
      break;
    case 20:
      message = "/A timeleft should be at least 5.";
      break;
    case 31:
      message = "Unable to find/initialize FOSSIL driver.";
      break;
    default:
      break;
  }
  // A message that names a file or a directory keeps the whole path; the
  // others are texts of at most 255 characters.
  const bool namesPath = code == 4 || code == 5 || code == 9;
  if (!namesPath && message.size() > ShortStringCapacity) message.resize(ShortStringCapacity);
  return message;
}

std::string ErrorLogTime(const LocalDateTime& time, const LocalDateTime& date) {
  return Number(time.Hour) + ":" + Number(time.Minute) + ":" + Number(time.Second) + "  " +
         Number(date.Month) + "/" + Number(date.Day) + "/" + Number(date.Year);
}

void WriteLogEntry(uint8_t code, std::string_view message) {
  const LocalDateTime& t = TheMultitasker.StartTime;
  const LocalDateTime& d = TheMultitasker.StartDate;
  LogLine(ProductName());
  LogLine("Abnormal termination of program at " + ErrorLogTime(t, d) + ".");
  LogLine("ERROR " + Number(code));
  ConsoleLine(message);
  LogLine(message);
  LogLine("");
}

void FatalError(uint8_t code, std::string_view text, std::string_view hint) {
  // Only start-up raises it, once; should the end of the program meet it
  // again, the program simply ends.
  if (inFatalError) HostExit(255);
  // Cleared again only when a test's end unwinds through here.
  struct Running {
    Running() { inFatalError = true; }
    ~Running() { inFatalError = false; }
  } running;
  if (TheTrace.On) {
    TraceEvent("fatal", "ERROR " + Number(code) + ": " + StartupErrorMessage(code, text));
    TraceEndReason("start-up error " + Number(code));
  }
  if (openScreen != nullptr) openScreen();

  ConsoleSetWindow(TheConsole, 1, 1, ConsoleColumns, ConsoleRows);
  ConsoleClearWindow(TheConsole);
  logEntry.clear();
  report = ProductName() + ": ERROR " + Number(code) + ": " + StartupErrorMessage(code, text);
  if (!hint.empty()) report += "\n" + ProductName() + ": " + std::string(hint);
  ConsoleLine(ProductName() + " version " + ProductVersion() + ".");
  ConsoleLine("");
  ConsoleLine("Abnormal termination of program:");
  ConsoleLine("");
  ConsoleLine("ERROR " + Number(code));
  WriteLogEntry(code, StartupErrorMessage(code, text));
  ConsoleLine("");
  ConsoleLine("Check " + DocFileName() + " for proper installation of this program.");
  ConsoleLine("Report error message to SysOp.");
  ConsoleLine("");
  // The entry is in the log before the screen says so: a signal during the
  // pause ends the program at once.
  AppendErrorLogEntry(logEntry);
  ConsoleLine("Error saved in " + ErrorLogPath() + ".");
  SetSignalAction(OnSignalInPause);
  PauseForReading();
  ConsoleLine("Now returning to BBS.");
  HostExitWithReport(255, report);
}

void SetFatalErrorScreen(void (*open)()) {
  openScreen = open;
}

void LocateErrorLog() {
  const char* env = std::getenv("BKILOG");
  std::string value = env != nullptr ? env : "";
  TrimSpaces(value);
  if (value.empty()) return;

  std::string path = HostPath(value);
  // A directory is named by having no "." in its last part; on Linux a
  // directory that exists counts as one whatever its name.
  const std::size_t lastPart = path.find_last_of('/');
  const std::string_view last = lastPart == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(lastPart + 1);
  struct stat info {};
  const bool isDirectory = !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (isDirectory || last.find('.') == std::string_view::npos) {
    if (!path.empty() && !EndsWithSeparator(path)) path += "/";
    path += ErrorLogPath();
  }
  if (path.empty() || path.front() != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return;
    std::string base = cwd;
    if (!EndsWithSeparator(base)) base += "/";
    path = base + path;
  }
  // The whole path, or none: one longer than Linux takes leaves the default
  // log, as any other value the door cannot use does.
  if (PathFits(path) && PathValid(path)) SetConfigName(ErrorLogPathSlot, path);
}

void ResetFatalErrorState() {
  inFatalError = false;
  openScreen = nullptr;
}
