#include "platform/mail/mail_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/host/clock.h"

namespace {

// Keeps the slash: "a/b" gives "a/", and "b" gives an empty string, so the result can be put
// straight before a file name.
std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// O_NOCTTY keeps a path that names a terminal from becoming the controlling one. The mode counts
// only when the file is created, and the umask still cuts it.
OwnedFd OpenWithMode(const std::string& path, int flags, mode_t mode) {
  return OwnedFd(open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode));
}

// The temporary name a whole write of path goes under, in its directory.
std::string TempPathFor(const std::string& path) {
  const std::string dir = DirectoryPart(path);
  return dir + TempNameFor(std::string_view(path).substr(dir.size()), getpid());
}

// Writes bytes to a new file at temp (replacing a leftover of this process),
// mode given, flushed when sync: 0 or the errno, the file removed on failure.
int WriteNewFile(const std::string& temp, std::string_view bytes, mode_t mode, bool sync) {
  OwnedFd fd = OpenWithMode(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode);
  if (!fd.Valid()) return errno;
  // open() applies the umask and leaves a leftover file's mode alone, so the mode is set again:
  // under umask 022, 0664 would otherwise become 0644.
  int err = fchmod(fd.Get(), mode) == 0 ? 0 : errno;
  if (err == 0) err = WriteAll(fd.Get(), bytes, ClockNowNs() + FileWriteWaitNs);
  if (err == 0 && sync && fsync(fd.Get()) != 0) err = errno;
  // The descriptor is closed whatever happened before, but a close error counts only when nothing
  // failed earlier.
  if (const int closeErr = fd.Close(); err == 0) err = closeErr;
  if (err != 0) unlink(temp.c_str());
  return err;
}

// Syncing a file does not cover its name; the rename reaches the disk with the directory. Failure
// here is not reported, as the file is already in place.
void SyncDirectoryOf(const std::string& path) {
  const std::string dir = DirectoryPart(path);
  const OwnedFd fd = OpenWithMode(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY, 0);
  if (fd.Valid()) fsync(fd.Get());
}

// link() never replaces: the name is taken or EEXIST.
int LinkThenUnlink(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

// Opens a file another program left (the mailer's inbound) for reading: a
// regular file, never through a link, and never a wait on a FIFO or a device
// put in its place.
OwnedFd OpenRegularForReading(const std::string& path, struct stat& st) {
  OwnedFd fd = OpenWithMode(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
  if (!fd.Valid()) return fd;
  const int err = fstat(fd.Get(), &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (err == 0) return fd;
  fd.Close();
  errno = err;
  return OwnedFd();
}

// The bytes of in, from where it stands to its end, into out, through one
// buffer of CopyBufferSize: a file of any size costs the same memory.
constexpr std::size_t CopyBufferSize = 64 * 1024;
int StreamCopy(int in, int out) {
  std::string buffer(CopyBufferSize, '\0');
  for (;;) {
    std::size_t got = 0;
    if (const int err = ReadUpTo(in, buffer.data(), buffer.size(), got); err != 0) return err;
    if (got == 0) return 0;
    if (const int err =
            WriteAll(out, std::string_view(buffer.data(), got), ClockNowNs() + FileWriteWaitNs);
        err != 0)
      return err;
    if (got < buffer.size()) return 0;
  }
}

// A copy under a temporary name beside `to`, flushed, then linked to `to`
// (never over a file there) and the original removed. Every failure removes
// the temporary file; one a kill leaves is hidden (".*.tmp") for the next
// holder of the lock to remove.
int CopyNoReplace(const std::string& from, const std::string& to) {
  struct stat st {};
  const OwnedFd in = OpenRegularForReading(from, st);
  if (!in.Valid()) return errno;
  const std::string temp = TempPathFor(to);
  const mode_t mode = st.st_mode & 07777;
  OwnedFd out = OpenWithMode(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode);
  if (!out.Valid()) return errno;
  int err = fchmod(out.Get(), mode) == 0 ? 0 : errno;
  if (err == 0) err = StreamCopy(in.Get(), out.Get());
  // The copy keeps the time it came, which the refused list is ordered by.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (err == 0) futimens(out.Get(), times);
  if (err == 0 && fsync(out.Get()) != 0) err = errno;
  if (const int closeErr = out.Close(); err == 0) err = closeErr;
  if (err == 0) err = LinkThenUnlink(temp, to);
  if (err != 0) {
    unlink(temp.c_str());
    return err;
  }
  unlink(from.c_str());
  return 0;
}

}  // namespace

// stat() follows links, so a link to a directory counts as one.
bool IsDirectoryPath(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SamePlace(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool NameTaken(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool IsRegularFilePath(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int MakePrivateDirectory(const std::string& path) {
  if (mkdir(path.c_str(), PrivateDirectoryMode) == 0) return 0;
  // Saved first, since the check below makes a system call that can change errno. EEXIST stays an
  // error when the name belongs to something other than a directory.
  const int err = errno;
  return err == EEXIST && IsDirectoryPath(path) ? 0 : err;
}

int ListRegularFiles(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return errno;
  while (const dirent* e = readdir(d)) {
    struct stat st {};
    // An entry that vanished since readdir() fails this call and is left out.
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return 0;
}

int ReadFileBounded(const std::string& path, std::size_t limit, std::string& bytes, bool& over) {
  bytes.clear();
  over = false;
  struct stat st {};
  const OwnedFd fd = OpenRegularForReading(path, st);
  if (!fd.Valid()) return errno;
  // As much as the file holds now and one byte more, at most the limit and
  // one byte; a file that grows meanwhile is read on in steps.
  const std::size_t want = limit + 1;
  std::size_t got = 0;
  std::size_t step = std::min(want, static_cast<std::size_t>(st.st_size) + 1);
  for (;;) {
    bytes.resize(got + step);
    std::size_t n = 0;
    if (const int err = ReadUpTo(fd.Get(), bytes.data() + got, step, n); err != 0) {
      bytes.resize(std::min(got + n, limit));
      return err;
    }
    got += n;
    if (n < step || got >= want) break;
    step = std::min(want - got, std::max<std::size_t>(got, 4096));
  }
  bytes.resize(std::min(got, limit));
  over = got > limit;
  return 0;
}

int WriteFileWhole(const std::string& path, std::string_view bytes, mode_t mode, bool sync) {
  struct stat old {};
  // lstat() looks at the name itself, so a link does not pass on its target's mode; the rename
  // replaces the link.
  if (lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
  const std::string temp = TempPathFor(path);
  if (const int err = WriteNewFile(temp, bytes, mode, sync); err != 0) return err;
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    return err;
  }
  if (sync) SyncDirectoryOf(path);
  return 0;
}

int FileModeBits(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

int SetFileModeBits(const std::string& path, mode_t mode) {
  return chmod(path.c_str(), mode) == 0 ? 0 : errno;
}

int MoveFileNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  // A file system that cannot rename without replacing can still link.
  if (err == EINVAL || err == ENOSYS) {
    // EXDEV from either the rename or the link leads to the copy; EEXIST is returned as it is.
    const int linkErr = LinkThenUnlink(from, to);
    return linkErr == EXDEV ? CopyNoReplace(from, to) : linkErr;
  }
  return err == EXDEV ? CopyNoReplace(from, to) : err;
}

int RemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

namespace {

std::string ThisHost() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return "?";
  std::string name(host);
  // One word, whatever the host is called.
  for (char& c : name)
    if (c <= ' ' || c == 0x7F) c = '?';
  return name.empty() ? "?" : name;
}

// Makes the lock with its mark already inside: the mark goes to a hidden file
// that is then linked to the lock's name, which link() never replaces.
int CreateMarkedLock(const std::string& path, const std::string& mark) {
  const std::string temp = TempPathFor(path);
  if (const int err = WriteNewFile(temp, mark, PrivateFileMode, false); err != 0) return err;
  int err = link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
  unlink(temp.c_str());
  if (err == EEXIST || err == 0) return err;
  // A file system without links: an exclusive create, then the mark.
  OwnedFd fd = OpenWithMode(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, PrivateFileMode);
  if (!fd.Valid()) return errno;
  WriteAll(fd.Get(), mark, ClockNowNs() + FileWriteWaitNs);
  return 0;
}

}  // namespace

std::string BusyMarkOf(long pid, std::string_view host) {
  return "derrikon " + std::to_string(pid) + " " + std::string(host) + "\n";
}

namespace {

bool ProcessGone(long pid) {
  return pid > 0 && pid != getpid() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

bool IsStaleDoorMark(std::string_view bytes) {
  if (!bytes.ends_with('\n')) return false;
  bytes.remove_suffix(1);
  constexpr std::string_view Head = "derrikon ";
  if (!bytes.starts_with(Head)) return false;
  bytes.remove_prefix(Head.size());
  const std::size_t space = bytes.find(' ');
  if (space == std::string_view::npos || space == 0 || space > 9) return false;
  long pid = 0;
  for (const char c : bytes.substr(0, space)) {
    if (c < '0' || c > '9') return false;
    pid = pid * 10 + (c - '0');
  }
  return bytes.substr(space + 1) == ThisHost() && ProcessGone(pid);
}

std::vector<std::string> RemoveDeadProcessTemps(const std::string& dir,
                                                bool (*ours)(std::string_view name)) {
  std::vector<std::string> names, removed;
  ListRegularFiles(dir, names);
  constexpr std::string_view Tail = ".tmp";
  for (const std::string& entry : names) {
    if (!entry.starts_with('.') || !entry.ends_with(Tail)) continue;
    const std::string_view middle =
        std::string_view(entry).substr(1, entry.size() - 1 - Tail.size());
    const std::size_t dot = middle.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == middle.size() || dot + 1 + 9 < middle.size())
      continue;
    const std::string_view name = middle.substr(0, dot);
    if (!IsTempFileOf(entry, name) || !ours(name)) continue;
    long pid = 0;
    for (const char c : middle.substr(dot + 1)) pid = pid * 10 + (c - '0');
    if (ProcessGone(pid) && RemoveFile(dir + "/" + entry) == 0) removed.push_back(entry);
  }
  return removed;
}

EndSignalsHeld::EndSignalsHeld() {
  sigset_t end;
  sigemptyset(&end);
  for (const int sig : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&end, sig);
  sigprocmask(SIG_BLOCK, &end, &Before);
}

EndSignalsHeld::~EndSignalsHeld() {
  sigprocmask(SIG_SETMASK, &Before, nullptr);
}

NodeBusyLock::NodeBusyLock(std::string path) : Path(std::move(path)) {
  const std::string mark = BusyMarkOf(getpid(), ThisHost());
  Err = CreateMarkedLock(Path, mark);
  if (Err == EEXIST) {
    std::string held;
    bool over = false;
    if (ReadFileBounded(Path, 256, held, over) == 0 && !over && IsStaleDoorMark(held) &&
        unlink(Path.c_str()) == 0) {
      RemovedStale = true;
      Err = CreateMarkedLock(Path, mark);
    }
  }
}

NodeBusyLock::~NodeBusyLock() {
  // Signals still held: one that came meanwhile acts after this, in Signals.
  if (Held()) unlink(Path.c_str());
}

int64_t FileWrittenNs(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

int64_t FileAgeSeconds(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return -1;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::max<int64_t>(0, now.tv_sec - st.st_mtim.tv_sec);
}

int AppendLine(const std::string& path, std::string_view line, std::string_view end) {
  const OwnedFd fd = OpenWithMode(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW, PrivateFileMode);
  if (!fd.Valid()) return errno;
  std::string text;
  const int64_t size = OpenFileSize(fd.Get());
  // Starts as a line feed, so an empty file or a failed read adds no separator. A file ending in
  // "a" gets the end first, then the line and its own end, all in one buffer.
  char last = '\n';
  if (size > 0 && pread(fd.Get(), &last, 1, size - 1) == 1 && last != '\n') text = end;
  text.append(line);
  text.append(end);
  return WriteAll(fd.Get(), text, ClockNowNs() + FileWriteWaitNs);
}

// Neither truncates nor insists on creating, so every process that asks opens the same file.
OwnedFd OpenPrivateLockFile(const std::string& path) {
  return OpenWithMode(path, O_RDWR | O_CREAT | O_NOFOLLOW, PrivateFileMode);
}

int CreateSecretFile(const std::string& path, std::string_view bytes) {
  OwnedFd fd = OpenWithMode(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, PrivateFileMode);
  // Returns before the cleanup below, so a file that was already there is never unlinked.
  if (!fd.Valid()) return errno;
  int err = fchmod(fd.Get(), PrivateFileMode) == 0 ? 0 : errno;
  if (err == 0) err = WriteAll(fd.Get(), bytes, ClockNowNs() + FileWriteWaitNs);
  if (err == 0 && fsync(fd.Get()) != 0) err = errno;
  if (const int closeErr = fd.Close(); err == 0) err = closeErr;
  if (err != 0) unlink(path.c_str());
  return err;
}

int ReadSecretFile(const std::string& path, std::string& bytes, std::string& problem) {
  constexpr std::size_t SecretFileLimit = 4096;
  problem.clear();
  const OwnedFd fd = OpenWithMode(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
  if (!fd.Valid()) return errno;
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode))
    problem = "is not a plain file";
  else if (st.st_uid != geteuid())
    problem = "belongs to another user";
  else if ((st.st_mode & 077) != 0)
    problem =
        "may be read or written by others (chmod 600 it; if others may have read it, make a "
        "new key: move the file away, run derrikon --league-keygen and send the public key it "
        "prints to the other boards' sysops)";
  if (!problem.empty()) return EPERM;
  bytes.resize(SecretFileLimit);
  std::size_t got = 0;
  const int err = ReadUpTo(fd.Get(), bytes.data(), bytes.size(), got);
  bytes.resize(got);
  return err;
}
