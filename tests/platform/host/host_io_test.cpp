#include "platform/host/host_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/clock.h"
#include "tests/support/lock_holder.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/syscall_hooks.h"

namespace {

// Puts a replacement for write() in place for the length of a block. The destructor takes it out
// even if the block is left early, so that it cannot reach the next case.
struct StandIn {
  explicit StandIn(WriteFn fn) { SetWriteStandIn(fn); }
  ~StandIn() { SetWriteStandIn(nullptr); }
};

// Owns both ends of a pipe, so that a test can decide how full it is and when it ends.
struct WritePipe {
  int Read = -1, Write = -1;
  // The writing end non-blocking or not; the reading end always blocks.
  explicit WritePipe(bool nonBlockingWriter) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    Read = fds[0];
    Write = fds[1];
    // Set on the writing end alone. A full pipe then refuses with EAGAIN, and the code under test
    // has to do the waiting.
    if (nonBlockingWriter) fcntl(Write, F_SETFL, O_NONBLOCK);
  }
  ~WritePipe() {
    close(Read);
    close(Write);
  }
  int Capacity() const { return fcntl(Write, F_GETPIPE_SZ); }
  // Bytes written but not yet read; asking does not consume them.
  int Held() const {
    int n = 0;
    ioctl(Read, FIONREAD, &n);
    return n;
  }
  // Up to count bytes, as many as the pipe holds now or gets while they are
  // taken; never waits for bytes that were not written.
  std::string Take(std::size_t count) const {
    std::string got;
    char buffer[4096];
    // The writing end is still open, so a read from an empty pipe would block forever. The amount
    // held is therefore asked for before each read.
    while (got.size() < count && Held() > 0) {
      const ssize_t n = read(Read, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Reads until count bytes or the end of the pipe.
  std::string TakeWaiting(std::size_t count) const {
    std::string got;
    char buffer[4096];
    // Blocks while the pipe is empty and a writer exists. If fewer than count bytes ever come,
    // CloseWriter has to be called to end the loop.
    while (got.size() < count) {
      const ssize_t n = read(Read, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  void CloseWriter() {
    close(Write);
    // Keeps the destructor from closing the number again, which another file may have by then.
    Write = -1;
  }
};

// Steps through the alphabet by 7: a, h, o, v, c and so on. Since 7 and 26 share no factor, the
// letters repeat only after 26 bytes, and a lost or swapped piece shows in a comparison.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
  return bytes;
}

bool IsOpen(int fd) {
  // Asks for the descriptor's flags, which fails for a closed number and changes nothing for an
  // open one.
  return fcntl(fd, F_GETFD) != -1;
}

mode_t ModeOf(const std::string& path) {
  // Follows links, so for a link this is the mode of the file it leads to. The mask drops the file
  // type and keeps the permission bits.
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

bool IsLink(const std::string& path) {
  struct stat st {};
  // lstat looks at the name itself; stat would report on the file behind the link.
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// ---------------------------------------------------------------------------

TEST(OwnedFd, ClosesOnceAndMovingHandsItOn) {
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    OwnedFd outer;
    {
      OwnedFd inner(fd);
      outer = std::move(inner);
      // The owner moved from must be empty, or its destructor at the end of this block would close
      // the descriptor that outer now has.
      EXPECT_FALSE(inner.Valid());
    }
    EXPECT_TRUE(IsOpen(fd)) << "the owner it was moved from closed it";
    EXPECT_EQ(outer, fd);
    // Set right before outer is destroyed, so that the check after the block sees whether the
    // closing changed it.
    errno = ENOSPC;  // what the owner's caller is about to report
  }
  EXPECT_EQ(errno, ENOSPC) << "closing took the errno to report";
  EXPECT_FALSE(IsOpen(fd));

  OwnedFd closed(open("/dev/null", O_RDONLY));
  // Remembered because open() returns the lowest free number: the next open gets this one again,
  // and a second real close would hit that new file.
  const int number = closed.Get();
  EXPECT_EQ(closed.Close(), 0);
  EXPECT_EQ(closed, -1);
  // A second close closes nothing: the number may belong to another file by now.
  const int reused = open("/dev/null", O_RDONLY);
  ASSERT_EQ(reused, number);
  EXPECT_EQ(closed.Close(), 0);
  EXPECT_TRUE(IsOpen(reused));
  close(reused);
}

// ---------------------------------------------------------------------------

int writeCalls = 0;

TEST(WriteAll, WhatEachKindOfWriteLeadsTo) {
  struct Case {
    const char* What;
    // The replacements capture nothing and count in writeCalls, which is set to 0 for each case.
    WriteFn Write;
    int Result;      // of WriteAll
    bool Delivered;  // every byte arrived, in order
    int Calls;       // of write(); -1: any number
  };
  // For 100 bytes, pieces of 7 need 14 full writes and one of 2, so 15 calls. Pieces of 25 need
  // four writes, each preceded by an interrupted one, so 8. A write that returns 0 ends with EIO
  // after one call, since repeating it could go on forever.
  const Case cases[] = {
      {"a few bytes at a time",
       [](int fd, const void* b, std::size_t n) {
         ++writeCalls;
         return SystemWrite(fd, b, std::min<std::size_t>(n, 7));
       },
       0, true, 15},
      {"every other write interrupted before a byte went",
       [](int fd, const void* b, std::size_t n) -> ssize_t {
         if (++writeCalls % 2 == 1) {
           errno = EINTR;
           return -1;
         }
         return SystemWrite(fd, b, std::min<std::size_t>(n, 25));
       },
       0, true, 8},
      {"a write that takes nothing",
       [](int, const void*, std::size_t) -> ssize_t {
         ++writeCalls;
         return 0;
       },
       EIO, false, 1},
      {"a failure",
       [](int, const void*, std::size_t) -> ssize_t {
         ++writeCalls;
         errno = ENOSPC;
         return -1;
       },
       ENOSPC, false, 1},
  };
  const std::string bytes = Pattern(100);
  for (const Case& c : cases) {
    WritePipe p(false);
    writeCalls = 0;
    int result = -1;
    {
      // Lives just for the call, so that the checks below run with the ordinary write() again.
      StandIn standIn(c.Write);
      result = WriteAll(p.Write, bytes, ClockNowNs() + 1'000'000'000);
    }
    EXPECT_EQ(result, c.Result) << c.What;
    EXPECT_EQ(writeCalls, c.Calls) << c.What;
    // After a failure the pipe may hold any part of the bytes, so its contents are compared only
    // for complete deliveries.
    if (c.Delivered) {
      EXPECT_EQ(p.Take(bytes.size()), bytes) << c.What;
    }
  }
}

TEST(WriteAll, AFullPipeIsWaitedOnUntilItsReaderMakesRoom) {
  // Another thread makes the room here, so the waiting has to take place in real time.
  UseRealClock();
  WritePipe p(true);
  // More than three times what the pipe holds, so the writer cannot finish without waiting for the
  // reader.
  const std::string bytes = Pattern(static_cast<std::size_t>(p.Capacity()) * 3 + 11);
  std::string got;
  std::thread reader([&] {
    // The writer fills the pipe and then has to wait for room.
    while (p.Held() < p.Capacity()) std::this_thread::yield();
    got = p.TakeWaiting(bytes.size());
  });
  // The minute is only an upper bound for a failing run; normally the reader makes room at once.
  EXPECT_EQ(WriteAll(p.Write, bytes, ClockNowNs() + 60'000'000'000), 0);
  p.CloseWriter();  // the reader stops at the end, whatever arrived
  // The reader's string may be looked at only after the join, when its thread no longer writes to
  // it.
  reader.join();
  EXPECT_EQ(got, bytes);
}

TEST(WriteAll, APipeNobodyReadsGivesEagainAtTheDeadline) {
  // With the fake clock the waiting moves the time forward itself, so the five seconds up to the
  // deadline do not really pass.
  UseFakeClock(1'000);
  WritePipe p(true);
  const int capacity = p.Capacity();
  const int64_t deadline = 1'000 + 5'000'000'000;
  EXPECT_EQ(WriteAll(p.Write, Pattern(static_cast<std::size_t>(capacity) + 10), deadline), EAGAIN);
  EXPECT_EQ(p.Held(), capacity);  // what fitted went out
  // The clock stands exactly at the deadline: the wait neither gave up early nor went beyond it.
  EXPECT_EQ(ClockNowNs(), deadline);
  // The clock is shared by the whole process, so later tests need the real one back.
  UseRealClock();
}

TEST(WriteAll, ADescriptorThatSaysReadyButRefusesEveryWriteEndsAtTheDeadline) {
  UseRealClock();
  WritePipe p(true);  // empty: poll() says it takes bytes
  writeCalls = 0;
  int result = -1;
  {
    StandIn standIn([](int, const void*, std::size_t) -> ssize_t {
      ++writeCalls;
      errno = EAGAIN;
      return -1;
    });
    result = WriteAll(p.Write, "x", ClockNowNs());  // the deadline is now
  }
  EXPECT_EQ(result, EAGAIN);
  // Even with the deadline reached, one write is tried. After its refusal the time decides, not
  // poll(), which would go on reporting the pipe as ready.
  EXPECT_EQ(writeCalls, 1);
}

// ---------------------------------------------------------------------------

TEST(ReadToEnd, ReadsFromWhereTheFileStandsToItsEnd) {
  ScratchDir dir;
  const std::string bytes = Pattern(10'000);
  WriteFileBytes(dir / "DATA", bytes);
  const OwnedFd fd(open((dir / "DATA").c_str(), O_RDONLY));
  std::string got;
  EXPECT_EQ(ReadToEnd(fd.Get(), got), 0);
  EXPECT_EQ(got, bytes);
  ASSERT_EQ(lseek(fd.Get(), 9'000, SEEK_SET), 9'000);
  // The bytes are appended to what the string holds already; the last 1,000 of the file must
  // follow "kept ".
  got = "kept ";
  EXPECT_EQ(ReadToEnd(fd.Get(), got), 0);
  EXPECT_EQ(got, "kept " + bytes.substr(9'000));
}

TEST(WritableFd, OnlyADescriptorOpenForWriting) {
  const OwnedFd reading(open("/dev/null", O_RDONLY));
  const OwnedFd writing(open("/dev/null", O_WRONLY));
  const OwnedFd both(open("/dev/null", O_RDWR));
  // The access mode of the descriptor decides, not the permissions of the file: /dev/null could be
  // written, but not through this one. The error is the one write() itself would give.
  EXPECT_EQ(WritableFd(reading.Get()), EBADF);
  EXPECT_EQ(WritableFd(writing.Get()), 0);
  EXPECT_EQ(WritableFd(both.Get()), 0);
  EXPECT_EQ(WritableFd(-1), EBADF);
}

// Through one descriptor open for both, as the error log has it, or through a
// reading one and a writing one, as a text file opened for appending has it.
TEST(TrimFinalCtrlZ, TakesOffAFinalMarkAndNothingElse) {
  struct Case {
    const char* What;
    std::string Before, After;
    bool Trimmed;
  };
  const std::vector<Case> cases = {
      {"empty", "", "", false},
      {"no mark", "text\r\n", "text\r\n", false},
      {"a final mark", "text\r\n\x1a", "text\r\n", true},
      {"the mark alone", "\x1a", "", true},
      {"two marks: one goes", "text\x1a\x1a", "text\x1a", true},
      {"a mark inside", "te\x1axt", "te\x1axt", false},
      {"a mark before the line end", "text\x1a\r\n", "text\x1a\r\n", false},
  };
  ScratchDir dir;
  const std::string path = dir / "TEXT";
  // The same table runs through both arrangements, since the mark may be read through one
  // descriptor and cut off through another.
  for (const bool oneDescriptor : {true, false}) {
    for (const Case& c : cases) {
      WriteFileBytes(path, c.Before);
      // Opened anew for each case, after the file is rewritten, so that the file position of an
      // earlier case has no influence.
      const OwnedFd both(open(path.c_str(), O_RDWR));
      const OwnedFd reading(open(path.c_str(), O_RDONLY));
      const OwnedFd writing(open(path.c_str(), O_WRONLY | O_APPEND));
      // Starts as the opposite of the expected answer, so a call that never sets it fails the
      // check.
      bool trimmed = !c.Trimmed;
      const int err = oneDescriptor ? TrimFinalCtrlZ(both.Get(), both.Get(), trimmed)
                                    : TrimFinalCtrlZ(reading.Get(), writing.Get(), trimmed);
      EXPECT_EQ(err, 0) << c.What;
      EXPECT_EQ(trimmed, c.Trimmed) << c.What;
      EXPECT_EQ(ReadFileBytes(path), c.After)
          << c.What << (oneDescriptor ? "" : ", two descriptors");
    }
  }
}

TEST(TrimFinalCtrlZ, AFileItCannotReadOrCutStaysAsItWas) {
  ScratchDir dir;
  const std::string path = dir / "TEXT";
  WriteFileBytes(path, "text\x1a");
  const OwnedFd reading(open(path.c_str(), O_RDONLY));
  // True beforehand, so that the false checked below must come from the call.
  bool trimmed = true;
  // Nothing to read through: no mark is seen.
  EXPECT_EQ(TrimFinalCtrlZ(-1, reading.Get(), trimmed), 0);
  EXPECT_FALSE(trimmed);
  // A descriptor that cannot cut: the reason, and the mark stays.
  trimmed = true;
  // Reading works and the mark is found, but a read-only descriptor cannot shorten the file.
  EXPECT_NE(TrimFinalCtrlZ(reading.Get(), reading.Get(), trimmed), 0);
  EXPECT_FALSE(trimmed);
  EXPECT_EQ(ReadFileBytes(path), "text\x1a");
}

// ---------------------------------------------------------------------------

TEST(ReplaceFileAtomically, ReplacesTheFileALinkLeadsToAndKeepsItsPermissions) {
  ScratchDir dir;
  mkdir((dir / "bbs").c_str(), 0755);
  struct Case {
    const char* What;
    std::string Given;   // the name replaced
    std::string Target;  // where the bytes must land
    bool Exists;
  };
  const Case cases[] = {
      {"a file", dir / "HOF.TXT", dir / "HOF.TXT", true},
      {"a link", dir / "LINK.TXT", dir / "bbs/linked.txt", true},
      {"a relative link", dir / "bbs/REL.TXT", dir / "bbs/relative.txt", true},
      {"a link to a file not there yet", dir / "NEW.TXT", dir / "bbs/new.txt", false},
  };
  ASSERT_EQ(symlink((dir / "bbs/linked.txt").c_str(), (dir / "LINK.TXT").c_str()), 0);
  // A relative target counts from the directory of the link, not from the current one: the bytes
  // belong in bbs/relative.txt.
  ASSERT_EQ(symlink("relative.txt", (dir / "bbs/REL.TXT").c_str()), 0);
  ASSERT_EQ(symlink((dir / "bbs/new.txt").c_str(), (dir / "NEW.TXT").c_str()), 0);
  for (const Case& c : cases) {
    if (c.Exists) {
      WriteFileBytes(c.Target, "old");
      // An unusual mode, so that a new file with default permissions would be noticed after the
      // replacement.
      ASSERT_EQ(chmod(c.Target.c_str(), 0640), 0);
    }
    const ReplaceResult result = ReplaceFileAtomically(c.Given, "new bytes");
    EXPECT_EQ(result.Err, 0) << c.What << ": " << result.Operation << " " << result.File;
    EXPECT_EQ(ReadFileBytes(c.Target), "new bytes") << c.What;
    if (c.Exists) {
      EXPECT_EQ(ModeOf(c.Target), 0640u) << c.What;
    }
    // Renaming onto the given name would have put a plain file in place of the link.
    if (c.Given != c.Target) {
      EXPECT_TRUE(IsLink(c.Given)) << c.What;
    }
  }
  // No temporary file is left anywhere.
  EXPECT_EQ(DirectoryEntries(dir.Path),
            (std::vector<std::string>{"HOF.TXT", "LINK.TXT", "NEW.TXT", "bbs"}));
  EXPECT_EQ(DirectoryEntries(dir / "bbs"),
            (std::vector<std::string>{"REL.TXT", "linked.txt", "new.txt", "relative.txt"}));
}

TEST(ReplaceFileAtomically, AFailureLeavesTheOldFileAndNoTemporaryFile) {
  ScratchDir dir;
  const std::string file = dir / "DERRBBS.DAT";
  // The temporary name contains the process number, so the test can work out in advance which name
  // will be used and block it.
  const std::string temp = dir / TempNameFor("DERRBBS.DAT", getpid());

  // Something in the way of the temporary file: it cannot be created.
  WriteFileBytes(file, "old");
  ASSERT_EQ(mkdir(temp.c_str(), 0755), 0);
  ReplaceResult result = ReplaceFileAtomically(file, "new");
  // The error is that of opening a directory for writing, and the result names the temporary file,
  // not the target.
  EXPECT_EQ(result.Err, EISDIR);
  EXPECT_EQ(result.Operation, "create");
  EXPECT_EQ(result.File, temp);
  EXPECT_EQ(ReadFileBytes(file), "old");
  // Cleared away here, because the listing at the end must show the two remaining names alone.
  rmdir(temp.c_str());

  // A directory where the file belongs: the rename fails.
  const std::string directory = dir / "HOF.TXT";
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  result = ReplaceFileAtomically(directory, "new");
  // The temporary file was written by then, and rename() refuses to put a file over a directory.
  // The listing below shows that it was removed again.
  EXPECT_EQ(result.Err, EISDIR);
  EXPECT_EQ(result.Operation, "replace");
  EXPECT_EQ(result.File, directory);
  EXPECT_EQ(DirectoryEntries(dir.Path), (std::vector<std::string>{"DERRBBS.DAT", "HOF.TXT"}));
}

TEST(ReplaceFileAtomically, AFullDiskLeavesTheOldFileAndNoTemporaryFile) {
  ScratchDir dir;
  const std::string file = dir / "DERRBBS.DAT";
  const std::string old(1224, 'o');
  WriteFileBytes(file, old);
  // The size limit would hold for all later files of the process, and a lowered hard limit cannot
  // be raised again without privileges. A child takes it with it when it ends.
  const pid_t pid = fork();
  if (pid == 0) {
    // The disk fills up after 1000 bytes.
    std::signal(SIGXFSZ, SIG_IGN);
    // With the signal ignored, a write past the limit fails with EFBIG instead of ending the
    // child. Of the 1224 bytes, 1000 fit, so the failure comes in the middle of the file.
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const ReplaceResult result = ReplaceFileAtomically(file, std::string(1224, 'n'));
    // The child reports through its exit code alone. _exit leaves without running the test
    // program's own cleanup a second time. The error names the file to be replaced, although the
    // bytes went to the temporary one.
    _exit(result.Err == EFBIG && result.Operation == "write" && result.File == file ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "not a write failure on the file";
  EXPECT_EQ(ReadFileBytes(file), old);
  EXPECT_EQ(DirectoryEntries(dir.Path), std::vector<std::string>{"DERRBBS.DAT"});
}

TEST(ReplaceFileAtomically, TemporaryFilesAreKnownByTheirName) {
  EXPECT_EQ(TempNameFor("DERRBBS.DAT", 4711), ".DERRBBS.DAT.4711.tmp");
  struct Case {
    const char* Entry;
    bool Temp;
  };
  const Case cases[] = {
      {".DERRBBS.DAT.4711.tmp", true},   {".DERRBBS.DAT.1.tmp", true},      {"DERRBBS.DAT", false},
      {"DERRBBS.DAT.4711.tmp", false},                                       // not hidden
      {".DERRBBS.DAT..tmp", false},                                          // no process
      {".DERRBBS.DAT.47x1.tmp", false},                                      // not a process number
      {".DERRBBS.DAT.4711.tmp~", false}, {".DERRBBS.DATA.4711.tmp", false},  // another file's
      {".derrbbs.dat.4711.tmp", false},  // names are compared as they stand
      {".DERHOF.TXT.4711.tmp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTempFileOf(c.Entry, "DERRBBS.DAT"), c.Temp) << c.Entry;
}

TEST(ReplaceFileAtomically, LeftoversAreRemovedBesideTheFileALinkLeadsTo) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "bbs").c_str(), 0755), 0);
  WriteFileBytes(dir / "bbs/hof.txt", "bulletin");
  ASSERT_EQ(symlink("bbs/hof.txt", (dir / "HOF.TXT").c_str()), 0);
  // Near misses that must survive: the file itself aside, these belong to other files, lack the
  // leading dot or have no process number.
  const std::vector<std::string> kept = {
      "DERRBBS.DAT", ".DERRBBS.DAT.12.tmp", ".hof.txt.x.tmp", "hof.txt.12.tmp", ".other.txt.12.tmp",
  };
  for (const std::string& name : kept) WriteFileBytes(dir / ("bbs/" + name), "x");
  // Named after the link, not the file: no replacement makes these.
  WriteFileBytes(dir / ".HOF.TXT.12.tmp", "x");
  // Both have the right form for hof.txt. The number does not have to be that of the running
  // process.
  for (const char* name : {".hof.txt.12.tmp", ".hof.txt.4194304.tmp"})
    WriteFileBytes(dir / "bbs/" + name, "left");

  EXPECT_EQ(RemoveLeftoverTemps(dir / "HOF.TXT"), 2);
  // The listing is compared in sorted order, so the expected names are sorted too, with the
  // bulletin itself among them.
  std::vector<std::string> expected = kept;
  expected.push_back("hof.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(DirectoryEntries(dir / "bbs"), expected);
  EXPECT_EQ(DirectoryEntries(dir.Path),
            (std::vector<std::string>{".HOF.TXT.12.tmp", "HOF.TXT", "bbs"}));
  // A directory that cannot be listed has nothing to remove.
  EXPECT_EQ(RemoveLeftoverTemps(dir / "missing/HOF.TXT"), 0);
}

TEST(FileLockHeld, SeesALockOfAnyOpenFileOfTheFile) {
  ScratchDir dir;
  const std::string path = dir / "DERRBBS.LCK";
  WriteFileBytes(path, "");
  EXPECT_FALSE(FileLockHeld(path));
  {
    LockHolder other(path, F_WRLCK);
    EXPECT_TRUE(FileLockHeld(path)) << "another node's";
  }
  {
    LockHolder other(path, F_RDLCK);
    EXPECT_TRUE(FileLockHeld(path)) << "a shared one";
  }
  {
    const OwnedFd fd(open(path.c_str(), O_RDWR));
    // A classic record lock never conflicts with requests of the process that holds it. This one
    // belongs to the open file, so a check from the same process sees it.
    ASSERT_TRUE(TryLockFile(fd.Get(), FileLock::Exclusive));
    EXPECT_TRUE(FileLockHeld(path)) << "this process's own";
  }
  EXPECT_FALSE(FileLockHeld(path)) << "let go with the last descriptor";
  // A missing file counts as not locked; it is not an error.
  EXPECT_FALSE(FileLockHeld(dir / "missing.lck"));
}

// A path of exactly length characters, in names of 200 or fewer.
std::string PathOfLength(std::size_t length) {
  std::string path;
  while (path.size() < length) {
    // What is left for names after this round's slash.
    const std::size_t room = length - path.size() - 1;
    std::size_t part = std::min<std::size_t>(room, 200);
    // A single character left over could not hold both a slash and a name. For length 202 the room
    // is 201: taking 200 would leave 1, so 199 are taken and "/d" fills the rest.
    if (room - part == 1) --part;
    path += "/" + std::string(part, 'd');
  }
  return path;
}

TEST(PathFits, WholePathsUpToWhatLinuxTakes) {
  const std::string name255(255, 'n');
  struct Case {
    std::string Label;
    std::string Path;
    bool Fits;
  };
  // Linux counts the closing zero byte in its 4096, which leaves 4095 characters for a path. The
  // limit of 255 holds for each name in it, so a longer directory name fails as well as a longer
  // last one.
  const std::vector<Case> cases = {
      {"short", "/bbs/node1/DOOR.SYS", true},
      {"relative", "DOOR.SYS", true},
      {"empty", "", true},
      {"300 characters", PathOfLength(300), true},
      {"4095 characters", PathOfLength(4095), true},
      {"4096 characters", PathOfLength(4096), false},
      {"a name of 255", "/bbs/" + name255, true},
      {"a name of 256", "/bbs/" + name255 + "x/DOOR.SYS", false},
      {"a last name of 256", "/bbs/" + name255 + "x", false},
      {"a relative name of 256", name255 + "x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PathFits(c.Path), c.Fits) << c.Label;
}

TEST(PathFits, AFileReplacedWholeNeedsRoomForItsTemporaryName) {
  // Replacing a file creates this longer name in the same directory, so it has to fit as well as
  // the file's own.
  const std::string temp = TempNameFor("DERRBBS.DAT", getpid());  // ".DERRBBS.DAT.<pid>.tmp"
  // With the temporary name, one character more than Linux takes.
  std::string dir = PathOfLength(4096 - temp.size() - 1) + "/";
  EXPECT_TRUE(PathFits(dir + "DERRBBS.DAT"));
  EXPECT_FALSE(ReplaceablePathFits(dir + "DERRBBS.DAT"));
  // One character less than above: directory, slash and temporary name now make exactly 4095.
  dir = PathOfLength(4095 - temp.size() - 1) + "/";
  EXPECT_TRUE(ReplaceablePathFits(dir + "DERRBBS.DAT"));
  // A name of 255 has no room for the ".", "." and ".tmp" around it.
  EXPECT_TRUE(PathFits("/bbs/" + std::string(255, 'n')));
  EXPECT_FALSE(ReplaceablePathFits("/bbs/" + std::string(255, 'n')));
  EXPECT_TRUE(ReplaceablePathFits("DERHOF.TXT"));
}

TEST(PathFits, ALongPathIsNamedInBrief) {
  EXPECT_EQ(LongPathText("/bbs/node1/"), "/bbs/node1/");
  EXPECT_EQ(LongPathText(std::string(80, 'x')), std::string(80, 'x'));
  // A shortened path keeps its first 60 characters, here the slash and 59 more, and gives the
  // length of the whole.
  EXPECT_EQ(LongPathText("/" + std::string(4999, 'x')),
            "/" + std::string(59, 'x') + "... (5000 characters)");
}

// ---------------------------------------------------------------------------

int pauses = 0;
LockHolder* lettingGo = nullptr;
int letGoAfter = 0;

// Handed to LockWithRetries as its pause. It takes no time, and it is the one point between two
// tries where a test can have the other lock released.
void CountPause() {
  ++pauses;
  // Equality makes the release happen once, at the chosen pause, and not again at later ones.
  if (lettingGo != nullptr && pauses == letGoAfter) lettingGo->LetGo();
}

TEST(LockWithRetries, TriesAsOftenAsToldAndPausesAfterEachRefusal) {
  ScratchDir dir;
  const std::string path = dir / "DERRBBS.LCK";
  WriteFileBytes(path, "");
  struct Case {
    const char* What;
    short Held;  // by another node
    FileLock Wanted;
    bool Got;
    int Pauses;
  };
  // Four tries that are all refused give four pauses: one follows the last refusal too. A lock
  // obtained at once gives none.
  const Case cases[] = {
      {"readers share", F_RDLCK, FileLock::Shared, true, 0},
      {"a writer waits for a reader", F_RDLCK, FileLock::Exclusive, false, 4},
      {"a reader waits for a writer", F_WRLCK, FileLock::Shared, false, 4},
      {"a writer waits for a writer", F_WRLCK, FileLock::Exclusive, false, 4},
  };
  for (const Case& c : cases) {
    LockHolder other(path, c.Held);
    // Open for both, since a shared lock may need read access and an exclusive one write access.
    const OwnedFd fd(open(path.c_str(), O_RDWR));
    pauses = 0;
    EXPECT_EQ(LockWithRetries(fd.Get(), c.Wanted, 4, CountPause), c.Got) << c.What;
    EXPECT_EQ(pauses, c.Pauses) << c.What;
  }

  // The other node lets go after the second pause: the third try gets it.
  LockHolder other(path, F_WRLCK);
  const OwnedFd fd(open(path.c_str(), O_RDWR));
  pauses = 0;
  lettingGo = &other;
  letGoAfter = 2;
  // Ten tries are allowed, but the third succeeds, so the two pauses counted are those after the
  // first two refusals.
  EXPECT_TRUE(LockWithRetries(fd.Get(), FileLock::Exclusive, 10, CountPause));
  EXPECT_EQ(pauses, 2);
  // Cleared before other goes out of scope, so that no later pause can reach it through the
  // pointer.
  lettingGo = nullptr;
  // The lock is this open file's: another open of the same file is refused.
  const OwnedFd again(open(path.c_str(), O_RDWR));
  // Even a shared lock from the same process is refused, because fd holds the exclusive one until
  // it is closed.
  EXPECT_FALSE(TryLockFile(again.Get(), FileLock::Shared));
}

}  // namespace
