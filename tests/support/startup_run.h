// Runs the door's command-line start-up in a test and tells how it ended.
#pragma once

#include <string>
#include <vector>

struct StartupOutcome {
  bool Ended = false;  // the program ended (a fatal error) instead of returning
  int ExitCode = 0;
  int Error = 0;        // from the error log's last entry, 0 when none was added
  std::string Message;  // its message line
};

// text with every "%D" replaced by dir.
std::string ExpandDir(std::string text, const std::string& dir);

// ParseCommandLine(arguments) with ErrorLogPath at logPath.
StartupOutcome RunCommandLine(const std::vector<std::string>& arguments,
                              const std::string& logPath);

// Every COM port's line on a socket of the test's own, for as long as it
// lives: a start-up that opens the door's own driver then never takes the test
// program's standard input and output.
struct CallerLineStandIn {
  int Fds[2] = {-1, -1};
  CallerLineStandIn();
  ~CallerLineStandIn();
  CallerLineStandIn(const CallerLineStandIn&) = delete;
  CallerLineStandIn& operator=(const CallerLineStandIn&) = delete;
};

// The five-line entries of an error log, each as its lines without line ends.
std::vector<std::vector<std::string>> LogEntries(const std::string& logText);

// The rows of the console report of a fatal start-up error, from the top.
std::vector<std::string> FatalReportRows(const std::string& error, const std::string& message,
                                         const std::string& logPath);
