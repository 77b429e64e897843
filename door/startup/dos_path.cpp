/*
 * Works on the text of a path alone, so the path need not exist.
 */
#include "door/startup/dos_path.h"

bool EndsWithSeparator(std::string_view text) {
  // Calling back() on an empty view is undefined, so this test must come first.
  if (text.empty()) return false;
  const char last = text.back();
  return last == ':' || last == '\\' || last == '/';
}

std::string HostPath(std::string_view dosPath) {
  const bool driveLetter =
      dosPath.size() >= 2 && dosPath[1] == ':' &&
      ((dosPath[0] >= 'A' && dosPath[0] <= 'Z') || (dosPath[0] >= 'a' && dosPath[0] <= 'z'));
  if (driveLetter) dosPath.remove_prefix(2);
  std::string path(dosPath);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}
