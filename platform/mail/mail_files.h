// The league's files on the host: folders of the door's user alone, files
// written whole under a temporary name and renamed into place, moves that never
// replace a file, the mailer's node lock (.bsy) and flow files (BSO), a bounded
// read of a file another board sent, and the secret key's file.
//
// Every routine gives 0 or the errno that stopped it; none waits for anything.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_io.h"

// The door's own files and folders: nobody else's to read.
inline constexpr mode_t PrivateFileMode = 0600;
inline constexpr mode_t PrivateDirectoryMode = 0700;
// A bulletin the BBS shows its callers, which any user may read.
inline constexpr mode_t BulletinFileMode = 0644;

bool IsDirectoryPath(const std::string& path);
// Whether two paths name one folder or file (links followed).
bool SamePlace(const std::string& a, const std::string& b);
// Whether anything at all has the name (a link to nothing included).
bool NameTaken(const std::string& path);
// A regular file, not reached through a link.
bool IsRegularFilePath(const std::string& path);
// Makes the directory 0700 when it is missing; one that exists stays as it is.
int MakePrivateDirectory(const std::string& path);

// The names of the regular files in dir (links and everything else left out),
// sorted.
int ListRegularFiles(const std::string& dir, std::vector<std::string>& names);

// Reads a regular file (EINVAL for anything else, which is never waited on),
// never through a link, up to limit bytes: `over` says
// that it holds more, and what is past the limit is never read.
int ReadFileBounded(const std::string& path, std::size_t limit, std::string& bytes, bool& over);

// Writes the file whole: the bytes go to a temporary name beside it
// (TempNameFor), reach the disk when sync is set, and are renamed over it. A
// new file gets mode, an existing one keeps its own. A crash leaves the old
// file or the new one, never half of one. Packets skip the sync: a lost one is
// repaired by the next, which carries the whole month.
int WriteFileWhole(const std::string& path, std::string_view bytes, mode_t mode, bool sync);

// A file's permission bits, or -1 when it is not there.
int FileModeBits(const std::string& path);
int SetFileModeBits(const std::string& path, mode_t mode);

// Moves a file to `to`, never over a file already there (EEXIST). Across file
// systems only a regular file moves (EINVAL for anything else, never opened
// in a way that waits): its bytes are streamed through a small buffer into a
// temporary file beside `to`, which is flushed and linked into place, and the
// original removed.
int MoveFileNoReplace(const std::string& from, const std::string& to);
// unlink(): 0, also when the file is gone already.
int RemoveFile(const std::string& path);
// Seconds since the file was last written (by the real clock), or -1.
int64_t FileAgeSeconds(const std::string& path);
// When it was last written, in nanoseconds of the real clock; -1 when it is not there.
int64_t FileWrittenNs(const std::string& path);

// The signals that end a verb (SIGHUP, SIGTERM, SIGINT) held for the life of
// the record, and acted on once it goes (with the mask as it was before: a
// door that holds them all the time goes on holding them).
struct EndSignalsHeld {
  EndSignalsHeld();
  ~EndSignalsHeld();
  EndSignalsHeld(const EndSignalsHeld&) = delete;
  EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;
  sigset_t Before{};
};

// A node's busy lock as BSO mailers take it: the file created exclusively
// for the time of the work, never waited for. EEXIST in Err: the mailer (or
// another program) works with the node now.
//
// The door's own lock says so inside (BusyMarkOf: "derrikon", its process
// and its host), written before the name exists, so that one a killed door
// left behind is told from the mailer's: when its process is gone from this
// host, it is removed and the lock taken (RemovedStale). Any other .bsy is
// never touched. The callers take it under the league's update lock, so no
// other door of the board judges the same file meanwhile. The signals that
// end a verb (SIGHUP, SIGTERM, SIGINT) are held while it is held and act once
// it is gone.
struct NodeBusyLock {
  explicit NodeBusyLock(std::string path);
  ~NodeBusyLock();
  NodeBusyLock(const NodeBusyLock&) = delete;
  NodeBusyLock& operator=(const NodeBusyLock&) = delete;
  bool Held() const { return Err == 0; }
  std::string Path;
  int Err = 0;
  bool RemovedStale = false;
  EndSignalsHeld Signals;
};
std::string BusyMarkOf(long pid, std::string_view host);
// Whether the file's bytes are a door's mark of a process that no longer runs
// on this host.
bool IsStaleDoorMark(std::string_view bytes);

// Removes from dir the hidden temporary files (TempNameFor: ".NAME.PID.tmp")
// of every NAME that `ours` picks whose process no longer runs on this host:
// what a process killed halfway through a write or a copy left there. The
// names removed.
std::vector<std::string> RemoveDeadProcessTemps(const std::string& dir,
                                                bool (*ours)(std::string_view name));

// Appends one line and its end (LF, or CR LF) to a file created 0600 when
// missing (a flow file, a log), on a line of its own even when the file's
// last line was left unended.
int AppendLine(const std::string& path, std::string_view line, std::string_view end);

// A file of the door's user alone for the league's update lock, created when
// missing and never renamed.
OwnedFd OpenPrivateLockFile(const std::string& path);

// The secret key's file: created 0600 and exclusively, never over any file
// (EEXIST), nor through a link.
int CreateSecretFile(const std::string& path, std::string_view bytes);
// Reads it, refusing (EPERM, with the reason in problem) a file that is not
// the user's own or that others may read or write: a key others can read is
// no longer secret.
int ReadSecretFile(const std::string& path, std::string& bytes, std::string& problem);
