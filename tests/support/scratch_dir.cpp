#include "tests/support/scratch_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

ScratchDir::ScratchDir() {
  char pattern[] = "/tmp/dk.XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  Path = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(Path, ignored);
}

std::string ScratchDir::operator/(std::string_view name) const {
  return Path + "/" + std::string(name);
}

void WriteFileLines(const std::string& path, const std::vector<std::string>& lines,
                    std::string_view lineEnd) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += lineEnd;
  }
  WriteFileBytes(path, text);
}

void MakeDirectory(const std::string& path) {
  std::filesystem::create_directories(path);
}
