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

// ParseCommandLine(arguments) with ErrorLogPath at logPath.
StartupOutcome RunCommandLine(const std::vector<std::string>& arguments,
                              const std::string& logPath);

// The five-line entries of an error log, each as its lines without line ends.
std::vector<std::vector<std::string>> LogEntries(const std::string& logText);
