// A directory of its own for one test, removed with everything in it when the
// test ends, and whole-file helpers for what the door reads and writes there.
// Its path is short and has no trailing "/", as a sysop writes a directory
// behind a directive.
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
  // Path + "/" + name; dir / "" is the path with its trailing "/".
  std::string operator/(std::string_view name) const;
};

void WriteFileBytes(const std::string& path, std::string_view bytes);
std::string ReadFileBytes(const std::string& path);
bool PathExists(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> DirectoryEntries(const std::string& dir);
// Lines joined with the line end, the last one ended too.
void WriteFileLines(const std::string& path, const std::vector<std::string>& lines,
                    std::string_view lineEnd = "\r\n");
void MakeDirectory(const std::string& path);

// Creates directories below base, nested in components of at most 100
// characters, until the path (without a trailing "/") is exactly length
// characters long; gives that path. base must be shorter by 2 or more.
std::string MakeDirectoryOfLength(const std::string& base, std::size_t length);
