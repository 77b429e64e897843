// The host's descriptor and file primitives, one of each, with one policy:
// a descriptor the program opened is closed exactly once; a write either
// delivers every byte or says why not, and never waits past its deadline; a
// shared file is replaced whole or not at all; a lock taken on a shared file
// is tried a bounded number of times.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A descriptor this program opened and must close: closed once, when its
// owner closes it or ends. Moving hands it on; it is never copied.
struct OwnedFd {
  OwnedFd() = default;
  explicit OwnedFd(int fd) : Fd(fd) {}
  OwnedFd(OwnedFd&& other) noexcept;
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();

  int Get() const { return Fd; }
  bool Valid() const { return Fd >= 0; }
  // Closes it now: 0, or the errno of close(). An interrupted close counts as
  // done, since Linux has let the descriptor go by then.
  int Close();

  // Compared with a descriptor number as the number it holds (-1 when none).
  friend bool operator==(const OwnedFd& owned, int fd) { return owned.Fd == fd; }
  friend std::strong_ordering operator<=>(const OwnedFd& owned, int fd) { return owned.Fd <=> fd; }

 private:
  int Fd = -1;
};

// open() with the door's policy added to flags: close-on-exec, so that no
// descriptor reaches a program the door starts, and no controlling terminal
// taken by opening a device. A file created gets 0666 less the umask.
OwnedFd OpenFile(const std::string& path, int flags);

// Writes every byte: 0, or the errno that stopped it. An interrupted write is
// repeated; a descriptor that is not ready (EAGAIN) is waited on in poll()
// until deadlineNs, a reading of ClockNowNs, and then gives EAGAIN; a write
// that takes no byte at all is EIO rather than a loop. A blocking descriptor
// blocks in the kernel as it always does: the deadline bounds the waits this
// routine makes. Under the fake clock no real time passes: a descriptor still
// not ready moves the clock to the deadline.
int WriteAll(int fd, std::string_view bytes, int64_t deadlineNs);
// The bound for a regular file, which never makes a writer wait: it is only
// there so that nothing can.
inline constexpr int64_t FileWriteWaitNs = 60'000'000'000;

// Reads until count bytes or the end of the file: 0, or the errno of the
// failure; got says how many arrived either way. For files, which never make
// a reader wait.
int ReadUpTo(int fd, char* buffer, std::size_t count, std::size_t& got);
// Everything from the current position to the end of the file.
int ReadToEnd(int fd, std::string& bytes);

// The open file's size in bytes, or -1 with errno set.
int64_t OpenFileSize(int fd);
// A final Ctrl-Z is the end mark of DOS-style text files: readers stop there,
// so bytes appended after it would be lost to them. Before an append this
// takes it off, reading the last byte through readFd and cutting through
// writeFd (one descriptor open for both may be given twice): 0, with trimmed
// telling whether there was a mark, or the errno of a cut that failed (the
// file is then as it was). A file that cannot be read counts as having none.
int TrimFinalCtrlZ(int readFd, int writeFd, bool& trimmed);
bool IsDirectoryFd(int fd);
// The program's own file, whole, as /proc/self/exe names it; empty when it
// cannot be read (errno says why: ENAMETOOLONG for a path longer than Linux
// takes).
std::string ProgramPath();
// 0 when fd is open for writing, otherwise the errno (EBADF for a descriptor
// open for reading only).
int WritableFd(int fd);

// A line for the sysop where the BBS keeps the door's standard error, when
// there is no screen left to show it; written whole, or within a short bound.
void WriteStandardError(std::string_view text);

// Replacing a file whole. The new bytes go to a hidden temporary file beside
// the target (TempNameFor), reach the disk, take the old file's permissions
// and are renamed over it; the directory is flushed after. A crash, a kill or
// a full disk leaves the old file or the new one, never half of one; at worst
// a temporary file remains, which IsTempFileOf recognises. A target that is a
// symbolic link stays one: the file it leads to is replaced.
struct ReplaceResult {
  int Err = 0;                 // 0: replaced
  std::string_view Operation;  // what failed: "create" (the temporary file), "write", "replace"
  std::string File;            // the file it failed on
};
ReplaceResult ReplaceFileAtomically(const std::string& path, std::string_view bytes);
// ".<name>.<pid>.tmp": hidden, and one per process, so that nodes replacing
// the same file never share a temporary file.
std::string TempNameFor(std::string_view fileName, long pid);
// Whether a directory entry is a temporary file left by a replacement of
// fileName, by any process.
bool IsTempFileOf(std::string_view entry, std::string_view fileName);
// Removes the temporary files that replacements of path left behind (beside
// the file a link leads to, as ReplaceFileAtomically puts them) and gives how
// many went. Only for a caller holding the lock that every writer of path
// holds while it writes: no other process's temporary file is then still being
// written, so each one found is what a killed process left.
int RemoveLeftoverTemps(const std::string& path);

// Whether Linux takes path as it stands: shorter than PATH_MAX (4096 bytes
// with the closing NUL) and no name in it longer than NAME_MAX (255). Paths
// are never cut to fit; one that does not fit is refused where it is made.
bool PathFits(std::string_view path);
// The same for a file the door replaces whole: its temporary name beside it,
// the longest path the replacement uses, must fit as well.
bool ReplaceablePathFits(std::string_view path);
// A path named in a message that refuses it for its length: whole up to 80
// characters; a longer one by its first 60, "..." and its length, which is
// what tells the sysop what is wrong with it without a screenful of it.
std::string LongPathText(std::string_view path);

// Whole-file locks between the nodes of a BBS: open-file-description locks,
// so that a lock belongs to the open file and not to the process, and ends
// when the last descriptor of the open file closes.
enum class FileLock : uint8_t { Shared, Exclusive };
// One try. True when the lock is held, and also when the file system cannot
// lock at all (the file is used unlocked rather than not at all); false when
// another open file holds a lock in the way.
bool TryLockFile(int fd, FileLock kind);
// Up to attempts tries; between runs after every refused one (the door gives
// its time slice away there; nullptr for nothing). False when every try was
// refused.
bool LockWithRetries(int fd, FileLock kind, int attempts, void (*between)());
// An exclusive lock of the bytes [start, start + length) of the open file,
// one try: false when another open file holds a lock in the way, and also
// when the file system cannot lock (a place that is not known to be free is
// never taken).
bool TryLockBytes(int fd, int64_t start, int64_t length);
// Whether some open file, of this process or another, holds a lock on the
// file at path, as a fresh open of it sees. False where the file system cannot
// lock at all (TryLockFile's "held" there holds nothing), and when the file
// cannot be opened.
bool FileLockHeld(const std::string& path);
