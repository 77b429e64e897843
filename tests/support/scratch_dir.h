// A directory of its own for one start-up test, removed with everything in it
// when the test ends. Its path is short and has no trailing "/", as a sysop
// writes a directory behind a directive, and names built on it stay within
// the door's 79 characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"  // WriteFileBytes, ReadFileBytes, PathExists

struct ScratchDir {
  std::string Path;  // absolute, without a trailing "/"
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // Path + "/" + name.
  std::string operator/(std::string_view name) const;
};

// Lines joined with the line end, the last one ended too.
void WriteFileLines(const std::string& path, const std::vector<std::string>& lines,
                    std::string_view lineEnd = "\r\n");
void MakeDirectory(const std::string& path);
