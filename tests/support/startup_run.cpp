/*
 * Runs ParseCommandLine and pieces its outcome together from two sources: the exit code that
 * EndCode catches and the entry the run added to the error log. A CallerLineStandIn must outlive
 * the run it serves, because the environment variables it sets name a descriptor it owns.
 */
#include "tests/support/startup_run.h"
#include "tests/support/program_end.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "door/startup/startup.h"
#include "door/state/door_state.h"
#include "platform/host/host_exit.h"
#include "tests/support/scratch_dir.h"

std::vector<std::vector<std::string>> LogEntries(const std::string& logText) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Text after the last CR LF is not taken as a line.
  for (std::size_t end; (end = logText.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(logText.substr(start, end - start));
  std::vector<std::vector<std::string>> entries;
  // Only whole groups of five become entries: twelve lines give two, and the last two lines are
  // dropped.
  for (std::size_t i = 0; i + 5 <= lines.size(); i += 5)
    entries.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(i),
                         lines.begin() + static_cast<std::ptrdiff_t>(i + 5));
  return entries;
}

std::string ExpandDir(std::string text, const std::string& dir) {
  // The search restarts from the beginning after each replacement, so dir must not contain "%D"
  // itself or the loop would never end.
  for (std::size_t at; (at = text.find("%D")) != std::string::npos;) text.replace(at, 2, dir);
  return text;
}

StartupOutcome RunCommandLine(const std::vector<std::string>& arguments,
                              const std::string& logPath) {
  SetConfigName(ErrorLogPathSlot, logPath);
  const std::size_t entriesBefore = LogEntries(ReadFileBytes(logPath)).size();
  StartupOutcome outcome;
  const int code = EndCode([&] { ParseCommandLine(arguments); });
  // EndCode gives -1 for a plain return, so 0 counts as an end of the program too.
  if (code >= 0) {
    outcome.Ended = true;
    outcome.ExitCode = code;
  }
  const auto entries = LogEntries(ReadFileBytes(logPath));
  // The log may hold entries from earlier runs; only growth shows that the last one belongs to
  // this run.
  if (entries.size() > entriesBefore) {
    const auto& last = entries.back();
    // The number follows the six characters of "ERROR ", so "ERROR 12" gives 12. Without that
    // prefix Error stays 0, but the message is still taken.
    if (last[2].rfind("ERROR ", 0) == 0) outcome.Error = std::stoi(last[2].substr(6));
    outcome.Message = last[3];
  }
  return outcome;
}

CallerLineStandIn::CallerLineStandIn() {
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fds);
  // All eight ports share this end of the pair; the test can play the caller on Fds[1].
  const std::string value = "fd:" + std::to_string(Fds[0]);
  for (int port = 1; port <= 8; ++port)
    setenv(("BKICOM" + std::to_string(port)).c_str(), value.c_str(), 1);
}

CallerLineStandIn::~CallerLineStandIn() {
  for (int port = 1; port <= 8; ++port) unsetenv(("BKICOM" + std::to_string(port)).c_str());
  for (int fd : Fds)
    if (fd >= 0) close(fd);
}

std::vector<std::string> FatalReportRows(const std::string& error, const std::string& message,
                                         const std::string& logPath) {
  return {"Derrikon version 1.13.",
          "",
          "Abnormal termination of program:",
          "",
          error,
          message,
          "",
          "Check BBSINFO.DOC for proper installation of this program.",
          "Report error message to SysOp.",
          "",
          "Error saved in " + logPath + ".",
          "Now returning to BBS."};
}
