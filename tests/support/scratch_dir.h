// A directory of its own for one test, removed with everything in it when the
// test ends, and small helpers to put files in it and read them back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ScratchDir {
  std::string Path;  // absolute, without a trailing "/"
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // Path + "/" + name.
  std::string operator/(std::string_view name) const;
};

void WriteFileBytes(const std::string& path, std::string_view bytes);
// Lines joined with the line end, the last one ended too.
void WriteFileLines(const std::string& path, const std::vector<std::string>& lines,
                    std::string_view lineEnd = "\r\n");
// Empty when the file does not exist.
std::string ReadFileBytes(const std::string& path);
bool PathExists(const std::string& path);
void MakeDirectory(const std::string& path);
