// Another node of the BBS for file tests: a child process that opens a file
// and holds a lock on it until the test lets it go.
#pragma once

#include <sys/types.h>

#include <string>

struct LockHolder {
  // type is F_RDLCK (a node reading with deny-write) or F_WRLCK (a node writing).
  LockHolder(const std::string& path, short type);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // The other node closes the file and ends; its lock goes with it.
  void LetGo();

  pid_t Pid = -1;
  int Release = -1;
};
