/*
 * Makes a uniquely named directory under /tmp, removes the whole tree on destruction, and offers
 * helpers that read and write files byte for byte, with no line-end conversion.
 */
#include "tests/support/scratch_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

ScratchDir::ScratchDir() {
  char pattern[] = "/tmp/dk.XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  Path = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code form reports a failed removal there instead of throwing out of the destructor.
  std::filesystem::remove_all(Path, ignored);
}

std::string ScratchDir::operator/(std::string_view name) const {
  return Path + "/" + std::string(name);
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, just like an empty file; PathExists tells
// a missing one apart.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool PathExists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no set order, so sorting keeps comparisons stable.
  std::sort(names.begin(), names.end());
  return names;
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

std::string MakeDirectoryOfLength(const std::string& base, std::size_t length) {
  std::string path = base;
  if (!path.empty() && path.back() == '/') path.pop_back();
  // The shortest addition is a "/" and one letter, hence the 2.
  if (length < path.size() + 2) throw std::invalid_argument("no room for a directory");
  char letter = 'a';
  while (path.size() < length) {
    const std::size_t room = length - path.size() - 1;  // after the "/"
    std::size_t part = std::min<std::size_t>(room, 100);
    // From 10 characters to 112, room is 101. A part of 100 would reach 111 and leave space for a
    // bare "/" only; cut to 99 it reaches 110, and the next round adds "/" and one letter.
    if (room - part == 1) --part;  // a last part of one character needs its own "/"
    path += "/" + std::string(part, letter);
    letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
  }
  MakeDirectory(path);
  return path;
}
