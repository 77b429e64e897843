#include "platform/host/host_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/host/clock.h"
#include "platform/text/ascii.h"

namespace {

// Standard error is read by the BBS or a log; a line that cannot go out soon
// is not worth holding the end of the program for.
constexpr int64_t StandardErrorWaitNs = 2'000'000'000;
// As the kernel does, give up on a chain of links longer than this.
constexpr int MaxLinkHops = 40;

// Waits until fd takes bytes again: 0 when it may be written, EAGAIN once
// the deadline has passed, or the errno of poll(). A descriptor that says it
// is ready and still refuses every write ends at the deadline too. Under the
// fake clock no real time passes: one look, and a descriptor not ready moves
// the clock to the deadline.
int WaitWritable(int fd, int64_t deadlineNs) {
  for (;;) {
    const int64_t leftNs = deadlineNs - ClockNowNs();
    if (leftNs <= 0) return EAGAIN;
    // Round up, so that the wait never ends just short of the deadline.
    const int timeoutMs =
        TheClock.Fake ? 0
                      : static_cast<int>(std::min<int64_t>((leftNs + 999'999) / 1'000'000, 60'000));
    pollfd p{fd, POLLOUT, 0};
    const int n = poll(&p, 1, timeoutMs);
    if (n > 0) return 0;  // ready, or an error the next write will report
    if (n < 0 && errno != EINTR) return errno;
    if (n == 0 && TheClock.Fake) FakeClockSet(deadlineNs);
  }
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a chain of symbolic links leads to, whether it exists yet or not.
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < MaxLinkHops; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(4096, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) == target.size()) return path;
    target.resize(static_cast<std::size_t>(n));
    path = target.front() == '/' ? target : DirectoryOf(path) + target;
  }
  return path;
}

}  // namespace

OwnedFd::OwnedFd(OwnedFd&& other) noexcept : Fd(std::exchange(other.Fd, -1)) {}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    const int saved = errno;
    Close();
    errno = saved;
    Fd = std::exchange(other.Fd, -1);
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  // The errno of whatever failed before the owner gave up stays for it to report.
  const int saved = errno;
  Close();
  errno = saved;
}

int OwnedFd::Close() {
  if (Fd < 0) return 0;
  const int fd = std::exchange(Fd, -1);
  if (close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

OwnedFd OpenFile(const std::string& path, int flags) {
  return OwnedFd(open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666));
}

int WriteAll(int fd, std::string_view bytes, int64_t deadlineNs) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return EIO;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    if (const int err = WaitWritable(fd, deadlineNs); err != 0) return err;
  }
  return 0;
}

int ReadUpTo(int fd, char* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  while (got < count) {
    const ssize_t n = read(fd, buffer + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

int ReadToEnd(int fd, std::string& bytes) {
  constexpr std::size_t Chunk = 4096;
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(had + Chunk);
    std::size_t got = 0;
    const int err = ReadUpTo(fd, bytes.data() + had, Chunk, got);
    bytes.resize(had + got);
    if (err != 0) return err;
    if (got < Chunk) return 0;
  }
}

int64_t OpenFileSize(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int TrimFinalCtrlZ(int readFd, int writeFd, bool& trimmed) {
  constexpr char CtrlZ = 0x1A;
  trimmed = false;
  const int64_t size = OpenFileSize(readFd);
  char last = 0;
  if (size <= 0 || pread(readFd, &last, 1, size - 1) != 1 || last != CtrlZ) return 0;
  if (ftruncate(writeFd, size - 1) != 0) return errno;
  trimmed = true;
  return 0;
}

bool IsDirectoryFd(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

int WritableFd(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1) return errno;
  return (flags & O_ACCMODE) == O_RDONLY ? EBADF : 0;
}

void WriteStandardError(std::string_view text) {
  WriteAll(STDERR_FILENO, text, ClockNowNs() + StandardErrorWaitNs);
}

ReplaceResult ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  // A sysop's link to the file (a bulletin kept in the BBS's own directory,
  // say) stays a link: the file it leads to is the one replaced.
  const std::string target = FollowLinks(path);
  const std::string dir = DirectoryOf(target);
  const std::string temp = dir + TempNameFor(target.substr(dir.size()), getpid());
  OwnedFd fd = OpenFile(temp, O_WRONLY | O_CREAT | O_TRUNC);
  if (!fd.Valid()) return {errno, "create", temp};

  int err = 0;
  struct stat old {};
  if (stat(target.c_str(), &old) == 0 && fchmod(fd.Get(), old.st_mode & 07777) != 0) err = errno;
  if (err == 0) err = WriteAll(fd.Get(), bytes, ClockNowNs() + FileWriteWaitNs);
  if (err == 0 && fsync(fd.Get()) != 0) err = errno;
  if (const int closeErr = fd.Close(); err == 0) err = closeErr;
  if (err != 0) {
    unlink(temp.c_str());
    return {err, "write", target};
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
    unlink(temp.c_str());
    return {err, "replace", target};
  }
  // The new name itself reaches the disk with the directory. A file system
  // that cannot flush a directory has still renamed the file.
  const OwnedFd dirFd = OpenFile(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY);
  if (dirFd.Valid()) fsync(dirFd.Get());
  return {};
}

std::string TempNameFor(std::string_view fileName, long pid) {
  std::string name = ".";
  name.append(fileName);
  name += "." + std::to_string(pid) + ".tmp";
  return name;
}

bool PathFits(std::string_view path) {
  if (path.size() >= PATH_MAX) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == path.npos) slash = path.size();
    if (slash - start > NAME_MAX) return false;
    start = slash + 1;
  }
  return true;
}

bool ReplaceablePathFits(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == path.npos ? 0 : slash + 1;
  return PathFits(path) && PathFits(std::string(path.substr(0, nameStart)) +
                                    TempNameFor(path.substr(nameStart), getpid()));
}

std::string LongPathText(std::string_view path) {
  if (path.size() <= 80) return std::string(path);
  return std::string(path.substr(0, 60)) + "... (" + std::to_string(path.size()) + " characters)";
}

bool IsTempFileOf(std::string_view entry, std::string_view fileName) {
  const std::size_t head = 1 + fileName.size() + 1;  // "." name "."
  constexpr std::string_view Tail = ".tmp";
  if (entry.size() <= head + Tail.size()) return false;
  if (entry.front() != '.' || entry.substr(1, fileName.size()) != fileName ||
      entry[head - 1] != '.' || !entry.ends_with(Tail))
    return false;
  const std::string_view pid = entry.substr(head, entry.size() - head - Tail.size());
  return std::all_of(pid.begin(), pid.end(), [](char c) { return IsAsciiDigit(c); });
}

int RemoveLeftoverTemps(const std::string& path) {
  const std::string target = FollowLinks(path);
  const std::string dir = DirectoryOf(target);
  const std::string name = target.substr(dir.size());
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return 0;
  std::vector<std::string> leftovers;
  while (const dirent* e = readdir(d))
    if (IsTempFileOf(e->d_name, name)) leftovers.emplace_back(e->d_name);
  closedir(d);
  int removed = 0;
  for (const std::string& entry : leftovers)
    if (unlink((dir + entry).c_str()) == 0) ++removed;
  return removed;
}

bool TryLockFile(int fd, FileLock kind) {
  struct flock fl {};
  fl.l_type = kind == FileLock::Shared ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;  // l_start and l_len 0: the whole file, however long it grows
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
  return errno != EAGAIN && errno != EACCES;
}

bool LockWithRetries(int fd, FileLock kind, int attempts, void (*between)()) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (TryLockFile(fd, kind)) return true;
    if (between != nullptr) between();
  }
  return false;
}

bool TryLockBytes(int fd, int64_t start, int64_t length) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool FileLockHeld(const std::string& path) {
  const OwnedFd fd = OpenFile(path, O_RDONLY);
  if (!fd.Valid()) return false;
  // A lock of another open file description is in the way of this one's,
  // even within one process.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return fcntl(fd.Get(), F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

std::string ProgramPath() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  if (n == static_cast<ssize_t>(sizeof exe)) errno = ENAMETOOLONG;
  if (n <= 0 || n == static_cast<ssize_t>(sizeof exe)) return {};
  return std::string(exe, static_cast<std::size_t>(n));
}
