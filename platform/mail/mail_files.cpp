/*
 * Reads, writes, moves and locks files by path, reporting failures as errno values. Whole writes
 * go to a temporary file in the target's directory, which then takes the final name by rename, or
 * by link where nothing may be replaced. Moves try the cheapest way first and fall back from
 * rename to link to a full copy. Readers of files that may come from elsewhere open first and then
 * check the open descriptor, so that the file checked is the file read.
 */
#include "platform/mail/mail_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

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

// The whole file at path, for a copy across file systems.
int ReadWhole(const std::string& path, std::string& bytes) {
  const OwnedFd fd = OpenWithMode(path, O_RDONLY | O_NOFOLLOW, 0);
  if (!fd.Valid()) return errno;
  return ReadToEnd(fd.Get(), bytes);
}

// link() never replaces: the name is taken or EEXIST.
int LinkThenUnlink(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

// The copy is made beside the target because link() cannot cross file systems. It is synced and
// linked before the original goes, so a failure on the way leaves the original in place.
int CopyNoReplace(const std::string& from, const std::string& to) {
  std::string bytes;
  if (const int err = ReadWhole(from, bytes); err != 0) return err;
  struct stat st {};
  const mode_t mode = stat(from.c_str(), &st) == 0 ? (st.st_mode & 07777) : PrivateFileMode;
  const std::string temp = TempPathFor(to);
  if (const int err = WriteNewFile(temp, bytes, mode, true); err != 0) return err;
  if (const int err = LinkThenUnlink(temp, to); err != 0) {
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
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before the type check could
  // refuse it.
  bytes.clear();
  over = false;
  const OwnedFd fd = OpenWithMode(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
  if (!fd.Valid()) return errno;
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // One byte more than the limit is asked for, to tell full from over: with limit 100, a 100-byte
  // file gives got 100, a longer one 101, which is cut back to 100 with over set.
  bytes.resize(limit + 1);
  std::size_t got = 0;
  const int err = ReadUpTo(fd.Get(), bytes.data(), bytes.size(), got);
  bytes.resize(std::min(got, limit));
  over = got > limit;
  return err;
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

// The lock is the file's existence, not the open descriptor, so it outlasts this constructor. Only
// the exclusive create decides Err; the process number written afterwards does not.
NodeBusyLock::NodeBusyLock(std::string path) : Path(std::move(path)) {
  OwnedFd fd = OpenWithMode(Path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, PrivateFileMode);
  if (!fd.Valid()) {
    Err = errno;
    return;
  }
  // Who holds it, for a sysop who finds it left behind.
  WriteAll(fd.Get(), std::to_string(getpid()) + "\n", ClockNowNs() + FileWriteWaitNs);
}

NodeBusyLock::~NodeBusyLock() {
  // Without the check, a failed attempt would remove the lock of whoever holds it.
  if (Held()) unlink(Path.c_str());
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
  // The first check that fails gives the reason. For the mode, 0640 & 077 leaves 040 and is
  // refused, while 0600 leaves 0. An errno returned before this point comes with an empty problem.
  if (!S_ISREG(st.st_mode))
    problem = "is not a plain file";
  else if (st.st_uid != geteuid())
    problem = "belongs to another user";
  else if ((st.st_mode & 077) != 0)
    problem =
        "may be read or written by others (chmod 600 it, and make a new key if others "
        "may have read it)";
  if (!problem.empty()) return EPERM;
  bytes.resize(SecretFileLimit);
  std::size_t got = 0;
  const int err = ReadUpTo(fd.Get(), bytes.data(), bytes.size(), got);
  bytes.resize(got);
  return err;
}
