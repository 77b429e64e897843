// A directory of its own for one start-up test, removed with everything in it
// when the test ends. Its path is short and has no trailing "/", as a sysop
// writes a directory behind a directive.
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

// Creates directories below base, nested in components of at most 100
// characters, until the path (without a trailing "/") is exactly length
// characters long; gives that path. base must be shorter by 2 or more.
std::string MakeDirectoryOfLength(const std::string& base, std::size_t length);
