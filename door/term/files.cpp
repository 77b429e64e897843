#include "door/term/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/host_io.h"
#include "platform/text/ascii.h"

FoundEntry LastFound;

namespace {

constexpr int OpenAttempts = 10;
constexpr std::size_t TextChunk = 4096;
constexpr char CtrlZ = 0x1A;

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != name.npos;
}

// "*" any run of characters, "?" exactly one, both case-blind; a pattern that
// ends in ".*" also takes a name without any dot, so "*.*" finds every file
// and "DOOR.*" finds "DOOR", as on DOS.
bool GlobMatch(std::string_view pat, std::string_view name) {
  std::size_t p = 0, n = 0, starP = pat.npos, starN = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == '?' || AsciiLower(pat[p]) == AsciiLower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != pat.npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  if (p == pat.size()) return true;
  return pat.substr(p) == ".*" && name.find('.') == name.npos;
}

bool MatchesPattern(std::string_view pat, std::string_view name) {
  if (name == "." || name == "..") return false;
  // Names beginning with "." are the hidden files of this host: a wildcard
  // finds them only when it asks for a leading dot itself.
  if (name.front() == '.' && pat.front() != '.') return false;
  return GlobMatch(pat, name);
}

// A name keeps its whole length: a path longer than Linux takes fails where
// it is opened (path not found), never as a shorter path that means another file.
std::string DosName(std::string_view name) {
  std::string n(name);
  std::replace(n.begin(), n.end(), '\\', '/');
  return n;
}

bool StatOf(const std::string& path, struct stat& st) {
  return stat(path.empty() ? "." : path.c_str(), &st) == 0;
}

// Entries of dir whose names satisfy accept, in byte order, so that "the
// first match" is the same on every run. Empty when dir cannot be listed.
template <typename Accept>
std::vector<std::string> ListDir(const std::string& dir, Accept accept, int* err = nullptr) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    if (err != nullptr) *err = errno;
    return names;
  }
  while (const dirent* e = readdir(d)) {
    if (accept(std::string_view(e->d_name))) names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The directory part (with its trailing "/", or empty for the current
// directory) with every component found case-blind; nullopt when one is
// missing. err says why: ENOENT or EACCES.
std::optional<std::string> ResolveDir(std::string_view dirPart, int& err) {
  std::string cur;
  std::size_t i = 0;
  if (!dirPart.empty() && dirPart.front() == '/') {
    cur = "/";
    i = 1;
  }
  while (i < dirPart.size()) {
    std::size_t slash = dirPart.find('/', i);
    if (slash == dirPart.npos) slash = dirPart.size();
    const std::string comp(dirPart.substr(i, slash - i));
    i = slash + 1;
    if (comp.empty()) continue;
    struct stat st {};
    const std::string next = cur + comp;
    const bool found = StatOf(next, st);
    const int statErr = errno;
    if (comp == "." || comp == ".." || (found && S_ISDIR(st.st_mode))) {
      cur = next + "/";
      continue;
    }
    if (!found && statErr == EACCES) {
      err = EACCES;
      return std::nullopt;
    }
    const auto dirs = ListDir(cur, [&](std::string_view n) {
      struct stat s {};
      return AsciiSameBlind(n, comp) && StatOf(cur + std::string(n), s) && S_ISDIR(s.st_mode);
    });
    if (dirs.empty()) {
      err = ENOENT;
      return std::nullopt;
    }
    cur += dirs.front() + "/";
  }
  return cur;
}

void SplitName(const std::string& name, std::string& dirPart, std::string& filePart) {
  const std::size_t slash = name.rfind('/');
  dirPart = slash == name.npos ? std::string() : name.substr(0, slash + 1);
  filePart = slash == name.npos ? name : name.substr(slash + 1);
}

uint32_t DosTime(time_t t) {
  tm lt{};
  localtime_r(&t, &lt);
  int year = lt.tm_year + 1900;
  if (year < 1980) return (1u << 5 | 1u) << 16;  // 1 January 1980, the earliest DOS date
  if (year > 2107) year = 2107;
  const uint32_t date =
      static_cast<uint32_t>((year - 1980) << 9 | (lt.tm_mon + 1) << 5 | lt.tm_mday);
  const uint32_t time =
      static_cast<uint32_t>(lt.tm_hour << 11 | lt.tm_min << 5 | std::min(lt.tm_sec, 59) / 2);
  return date << 16 | time;
}

// DOS find-first for normal files: 0 and the entry, or the DOS error.
uint16_t FindFirst(std::string_view given, FoundEntry& found) {
  const std::string name = DosName(given);
  if (name.empty()) return DosPathNotFound;
  std::string dirPart, filePart;
  SplitName(name, dirPart, filePart);
  int err = 0;
  const auto dir = ResolveDir(dirPart, err);
  if (!dir) return err == EACCES ? DosAccessDenied : DosPathNotFound;
  if (filePart.empty()) return DosNoMoreFiles;

  const auto isFile = [&](std::string_view n) {
    struct stat s {};
    return StatOf(*dir + std::string(n), s) && S_ISREG(s.st_mode);
  };
  std::string match;
  if (!HasWildcard(filePart) && isFile(filePart)) {
    match = filePart;
  } else {
    int listErr = 0;
    const bool wild = HasWildcard(filePart);
    const auto names = ListDir(
        *dir,
        [&](std::string_view n) {
          return (wild ? MatchesPattern(filePart, n) : AsciiSameBlind(n, filePart)) && isFile(n);
        },
        &listErr);
    if (names.empty()) return listErr == EACCES ? DosAccessDenied : DosNoMoreFiles;
    match = names.front();
  }

  struct stat st {};
  if (!StatOf(*dir + match, st)) return DosNoMoreFiles;
  found.Attr = 0x20;
  if ((st.st_mode & S_IWUSR) == 0) found.Attr |= 0x01;  // read-only
  found.Time = DosTime(st.st_mtime);
  found.Size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  found.Name = match;
  found.Path = *dir + match;
  return 0;
}

uint16_t DosError(int err, const std::string& hostName) {
  switch (err) {
    case ENOENT: {
      // DOS tells a missing file from a missing directory.
      std::string dirPart, filePart;
      SplitName(hostName, dirPart, filePart);
      struct stat st {};
      return StatOf(dirPart, st) && S_ISDIR(st.st_mode) ? DosFileNotFound : DosPathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosPathNotFound;
    case EMFILE:
    case ENFILE:
      return DosTooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EAGAIN:
      return DosAccessDenied;
    default:
      return DosGeneralFailure;
  }
}

// Retries an attempt while it meets a sharing violation, giving the time
// slice away between attempts (not while DOS is busy). Each attempt opens the
// file afresh: a file another node has replaced in the meantime is the new one.
template <typename Attempt>
uint16_t WithRetry(Attempt attempt) {
  uint16_t code = 0;
  for (int i = 0; i < OpenAttempts; ++i) {
    code = attempt();
    if (code != DosAccessDenied) return code;
    IdleReleaseUnlessBusy();
  }
  return code;
}

bool KnownOpenMode(uint8_t openMode) {
  return (openMode & 0x07) <= 2 && ((openMode >> 4) & 0x07) <= 4;
}

// Deny-write, deny-read and deny-all take a lock on the whole file: a reader
// shares, a writer excludes. False on a conflict, which is DOS error 5.
bool TakeSharingLock(const OwnedFd& fd, uint8_t openMode, int flags) {
  const uint8_t sharing = (openMode >> 4) & 0x07;
  if (sharing < 1 || sharing > 3) return true;
  const FileLock kind = (flags & O_ACCMODE) == O_RDONLY ? FileLock::Shared : FileLock::Exclusive;
  return TryLockFile(fd.Get(), kind);
}

uint16_t OpenAttempt(DosFile& file, OpenAction action) {
  const uint8_t access = file.OpenMode & 0x07;
  if (!KnownOpenMode(file.OpenMode) || action == OpenAction::Append) return DosInvalidAccess;
  int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  // Truncating needs write access, whatever access the file is opened for.
  if (action == OpenAction::Create) flags = (access == 0 ? O_RDWR : flags) | O_CREAT;
  const std::string host = HostFileName(file.Name);
  OwnedFd fd = OpenFile(host, flags);
  if (!fd.Valid()) return DosError(errno, host);
  if (IsDirectoryFd(fd.Get())) return DosAccessDenied;
  if (!TakeSharingLock(fd, file.OpenMode, flags)) return DosAccessDenied;
  // The file is emptied only once the lock is held, so a node still reading
  // it never sees it cut short.
  if (action == OpenAction::Create && ftruncate(fd.Get(), 0) != 0) return DosError(errno, host);
  file.Fd = std::move(fd);
  return 0;
}

// DOS opens text files in compatibility mode whatever open mode their caller
// names, so a text file takes no sharing lock: the action alone decides.
uint16_t OpenTextAttempt(DosTextFile& file, OpenAction action) {
  const std::string host = HostFileName(file.Name);
  int flags = 0;
  switch (action) {
    case OpenAction::Existing:
      flags = O_RDONLY;
      break;
    case OpenAction::Create:
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case OpenAction::Append:
      flags = O_WRONLY | O_APPEND;
      break;
    default:
      return DosInvalidAccess;
  }
  OwnedFd fd = OpenFile(host, flags);
  if (!fd.Valid()) return DosError(errno, host);
  if (IsDirectoryFd(fd.Get())) return DosAccessDenied;
  if (action == OpenAction::Append) {
    // Appending goes before a final Ctrl-Z, so the file keeps one end mark.
    const OwnedFd probe = OpenFile(host, O_RDONLY);
    bool trimmed = false;
    if (const int err = TrimFinalCtrlZ(probe.Get(), fd.Get(), trimmed); err != 0)
      return DosError(err, host);
  }
  file.Fd = std::move(fd);
  file.Writing = action != OpenAction::Existing;
  file.Buffer.clear();
  file.Pos = 0;
  file.AtEnd = false;
  return 0;
}

void WriteAllOrStop(const OwnedFd& fd, std::string_view bytes, const std::string& name) {
  if (const int err = WriteAll(fd.Get(), bytes, ClockNowNs() + FileWriteWaitNs); err != 0)
    RunTimeError(name, "write", err);
}

// Reads until count bytes or the end of the file; gives the bytes read.
std::size_t ReadOrStop(const OwnedFd& fd, char* buffer, std::size_t count,
                       const std::string& name) {
  std::size_t got = 0;
  if (const int err = ReadUpTo(fd.Get(), buffer, count, got); err != 0)
    RunTimeError(name, "read", err);
  return got;
}

void FlushText(DosTextFile& file) {
  WriteAllOrStop(file.Fd, file.Buffer, file.Name);
  file.Buffer.clear();
}

void CheckOpen(const OwnedFd& fd, const std::string& name, std::string_view operation) {
  if (!fd.Valid()) RunTimeError(name, operation, EBADF);
}

}  // namespace

std::string DosErrorText(uint16_t code) {
  switch (code) {
    case 0:
      return "no error";
    case DosFileNotFound:
      return "file not found";
    case DosPathNotFound:
      return "path not found";
    case DosTooManyFiles:
      return "too many open files";
    case DosAccessDenied:
      return "access denied";
    case DosInvalidAccess:
      return "invalid access code";
    case DosNoMoreFiles:
      return "no more files";
    default:
      return "general failure (DOS error " + std::to_string(code) + ")";
  }
}

std::string HostFileName(std::string_view given) {
  const std::string name = DosName(given);
  std::string dirPart, filePart;
  SplitName(name, dirPart, filePart);
  int err = 0;
  const auto dir = ResolveDir(dirPart, err);
  if (!dir || filePart.empty()) return name;
  struct stat st {};
  if (filePart == "." || filePart == ".." || StatOf(*dir + filePart, st)) return *dir + filePart;
  // Several names may differ only in case; a regular file is preferred.
  const auto names = ListDir(*dir, [&](std::string_view n) { return AsciiSameBlind(n, filePart); });
  for (const std::string& n : names)
    if (StatOf(*dir + n, st) && S_ISREG(st.st_mode)) return *dir + n;
  return *dir + (names.empty() ? filePart : names.front());
}

bool FileExists(std::string_view name) {
  FoundEntry found;
  const bool ok = FindFirst(name, found) == 0;
  LastFound = found;
  return ok;
}

bool PathValid(std::string_view name) {
  if (HasWildcard(name)) return false;
  FoundEntry found;
  const uint16_t code = FindFirst(name, found);
  LastFound = found;
  return code == 0 || code == DosNoMoreFiles;
}

uint16_t OpenWithRetry(DosFile& file, uint16_t recordSize, uint8_t openMode, OpenAction action) {
  if (file.Fd >= 0) CloseFile(file);
  file.RecordSize = recordSize == 0 ? 1 : recordSize;
  file.OpenMode = openMode;
  return WithRetry([&] { return OpenAttempt(file, action); });
}

uint16_t OpenTextWithRetry(DosTextFile& file, uint8_t /*openMode*/, OpenAction action) {
  if (file.Fd >= 0) CloseText(file);
  return WithRetry([&] { return OpenTextAttempt(file, action); });
}

void TrimSpaces(std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == text.npos) {
    text.clear();
    return;
  }
  text.erase(0, first);
  text.erase(text.find_last_not_of(' ') + 1);
}

uint8_t HexDigitValue(char ch) {
  const uint8_t low = static_cast<uint8_t>(ch) & 0x0F;
  return IsAsciiDigit(ch) ? low : static_cast<uint8_t>(low + 9);
}

void CloseFile(DosFile& file) {
  if (const int err = file.Fd.Close(); err != 0) RunTimeError(file.Name, "close", err);
}

void ReadRecord(DosFile& file, void* record) {
  CheckOpen(file.Fd, file.Name, "read");
  const std::size_t got =
      ReadOrStop(file.Fd, static_cast<char*>(record), file.RecordSize, file.Name);
  if (got < file.RecordSize)
    RunTimeError(file.Name, "read", std::string_view("the file ends before a whole record"));
}

void WriteRecord(DosFile& file, const void* record) {
  CheckOpen(file.Fd, file.Name, "write");
  WriteAllOrStop(file.Fd, std::string_view(static_cast<const char*>(record), file.RecordSize),
                 file.Name);
}

std::size_t BlockRead(DosFile& file, void* buffer, std::size_t count) {
  CheckOpen(file.Fd, file.Name, "read");
  return ReadOrStop(file.Fd, static_cast<char*>(buffer), count * file.RecordSize, file.Name) /
         file.RecordSize;
}

uint32_t FileSizeBytes(DosFile& file) {
  CheckOpen(file.Fd, file.Name, "read");
  const int64_t size = OpenFileSize(file.Fd.Get());
  if (size < 0) RunTimeError(file.Name, "read", errno);
  return size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

void CloseText(DosTextFile& file) {
  if (!file.Fd.Valid()) return;
  if (file.Writing) FlushText(file);
  file.Buffer.clear();
  file.Pos = 0;
  file.AtEnd = false;
  if (const int err = file.Fd.Close(); err != 0 && file.Writing)
    RunTimeError(file.Name, "close", err);
}

bool TryReadTextLine(DosTextFile& file, std::string& line, int& err) {
  err = 0;
  if (file.Fd < 0 || file.Writing) {
    err = EBADF;
    return false;
  }
  for (;;) {
    const std::size_t nl = file.Buffer.find('\n', file.Pos);
    if (nl != file.Buffer.npos) {
      line.assign(file.Buffer, file.Pos, nl - file.Pos);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      file.Pos = nl + 1;
      return true;
    }
    if (file.AtEnd) break;
    file.Buffer.erase(0, file.Pos);
    file.Pos = 0;
    const std::size_t had = file.Buffer.size();
    file.Buffer.resize(had + TextChunk);
    std::size_t got = 0;
    err = ReadUpTo(file.Fd.Get(), file.Buffer.data() + had, TextChunk, got);
    file.Buffer.resize(had + got);
    if (err != 0) return false;
    if (got < TextChunk) file.AtEnd = true;
  }
  // The last line of a file need not end with a line end; a Ctrl-Z that ends
  // the file is an old end-of-file mark, not text.
  if (file.Pos < file.Buffer.size() && file.Buffer.back() == CtrlZ) file.Buffer.pop_back();
  if (file.Pos >= file.Buffer.size()) return false;
  line.assign(file.Buffer, file.Pos);
  if (line.back() == '\r') line.pop_back();
  file.Pos = file.Buffer.size();
  return true;
}

bool ReadTextLine(DosTextFile& file, std::string& line) {
  int err = 0;
  const bool got = TryReadTextLine(file, line, err);
  if (err != 0) RunTimeError(file.Name, "read", err);
  return got;
}

void WriteText(DosTextFile& file, std::string_view text) {
  if (file.Fd < 0 || !file.Writing) RunTimeError(file.Name, "write", EBADF);
  file.Buffer.append(text);
  if (file.Buffer.size() >= TextChunk) FlushText(file);
}

void WriteTextLine(DosTextFile& file, std::string_view text) {
  WriteText(file, text);
  WriteText(file, "\r\n");
}

void ReplaceFileWhole(std::string_view name, std::string_view bytes) {
  const ReplaceResult result = ReplaceFileAtomically(HostFileName(name), bytes);
  if (result.Err != 0) RunTimeError(result.File, result.Operation, result.Err);
}

void HoldUpdateLock(DosFile& lock) {
  if (lock.Fd.Valid()) return;
  const std::string host = HostFileName(lock.Name);
  OwnedFd fd = OpenFile(host, O_RDWR | O_CREAT);
  if (!fd.Valid()) RunTimeError(host, "create", errno);
  if (!LockWithRetries(fd.Get(), FileLock::Exclusive, UpdateLockAttempts, IdleReleaseUnlessBusy))
    RunTimeError(host, "lock", std::string_view("another node has held it for over a minute"));
  lock.Fd = std::move(fd);
}

void ReleaseUpdateLock(DosFile& lock) {
  // Closing the last descriptor of the open file releases its lock.
  lock.Fd.Close();
}

void ResetFileState() {
  LastFound = FoundEntry{};
}
