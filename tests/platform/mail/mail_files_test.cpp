/*
 * Runs the mail file helpers on real files in a scratch folder and checks both what they return
 * and what they leave on disk. The helpers whose status is checked give 0 or an errno value, with
 * bytes, names and flags coming back through reference arguments. Moves between file systems need
 * a second mount, so those tests skip where there is none. A node's busy lock is an object tied to
 * a scope: its constructor tries for the file once, and its destructor removes it only if it was
 * taken. Child processes supply a process number that is no longer in use and a death by signal.
 */
#include "platform/mail/mail_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include "tests/support/scratch_dir.h"

namespace {

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type bits and keeps the permission, setuid, setgid and sticky bits.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(MailFiles, AFileWrittenWholeIsTheUsersAloneAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  ASSERT_EQ(WriteFileWhole(dir / "DERLEAG.DAT", "first", PrivateFileMode, true), 0);
  EXPECT_EQ(ReadFileBytes(dir / "DERLEAG.DAT"), "first");
  EXPECT_EQ(ModeOf(dir / "DERLEAG.DAT"), 0600u);
  // A sysop who opened it to the board's group keeps it so.
  chmod((dir / "DERLEAG.DAT").c_str(), 0640);
  // The private mode is passed again, yet 0640 must survive: the argument sets the mode of a new
  // file, while a replaced file hands its own on to the new content.
  ASSERT_EQ(WriteFileWhole(dir / "DERLEAG.DAT", "second", PrivateFileMode, false), 0);
  EXPECT_EQ(ReadFileBytes(dir / "DERLEAG.DAT"), "second");
  EXPECT_EQ(ModeOf(dir / "DERLEAG.DAT"), 0640u);
  EXPECT_EQ(DirectoryEntries(dir.Path), std::vector<std::string>{"DERLEAG.DAT"});
}

TEST(MailFiles, AMoveNeverReplacesAFile) {
  ScratchDir dir;
  WriteFileBytes(dir / "a.dlg", "a");
  WriteFileBytes(dir / "b.dlg", "b");
  // A refusal must leave both files as they were, so the caller still has the source and can try
  // another name.
  EXPECT_EQ(MoveFileNoReplace(dir / "a.dlg", dir / "b.dlg"), EEXIST);
  EXPECT_EQ(ReadFileBytes(dir / "a.dlg"), "a");
  EXPECT_EQ(ReadFileBytes(dir / "b.dlg"), "b");
  EXPECT_EQ(MoveFileNoReplace(dir / "a.dlg", dir / "c.dlg"), 0);
  EXPECT_FALSE(PathExists(dir / "a.dlg"));
  EXPECT_EQ(ReadFileBytes(dir / "c.dlg"), "a");
}

// A new folder on another file system than the scratch folders' (tmpfs
// under /dev/shm), or empty when the machine has none.
std::string FolderOnAnotherFileSystem() {
  struct stat shm {
  }, tmp{};
  // The device numbers must differ, or a plain rename would do and the copying path would go
  // untested.
  if (stat("/dev/shm", &shm) != 0 || stat("/tmp", &tmp) != 0 || shm.st_dev == tmp.st_dev) return {};
  // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array. The
  // caller removes the folder, which lies outside its ScratchDir.
  char pattern[] = "/dev/shm/dk.XXXXXX";
  return mkdtemp(pattern) == nullptr ? std::string() : std::string(pattern);
}

TEST(MailFiles, AMoveAcrossFileSystemsCopiesWholeAndNeverReplaces) {
  // The mailer's inbound and the door's folder may be on different disks.
  const std::string other = FolderOnAnotherFileSystem();
  if (other.empty()) GTEST_SKIP() << "no second file system at hand";
  ScratchDir dir;
  WriteFileBytes(dir / "a.dlg", "packet");
  WriteFileBytes(other + "/taken.dlg", "old");
  EXPECT_EQ(MoveFileNoReplace(dir / "a.dlg", other + "/taken.dlg"), EEXIST);
  EXPECT_EQ(ReadFileBytes(other + "/taken.dlg"), "old");
  EXPECT_EQ(MoveFileNoReplace(dir / "a.dlg", other + "/a.dlg"), 0);
  EXPECT_EQ(ReadFileBytes(other + "/a.dlg"), "packet");
  EXPECT_FALSE(PathExists(dir / "a.dlg"));
  std::filesystem::remove_all(other);
}

TEST(MailFiles, AMoveAcrossFileSystemsStreamsAnyRegularFileAndOpensNothingElse) {
  const std::string other = FolderOnAnotherFileSystem();
  if (other.empty()) GTEST_SKIP() << "no second file system at hand";
  ScratchDir dir;
  // Larger than the copy's buffer many times over, and not a multiple of it.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // i * 7 repeats every 256 bytes, so i / 4096 is added to make neighbouring blocks differ: byte 0
  // is 0, byte 4096 is 28672 + 1, which is 1 in the low eight bits. A 4096-byte block lost, or
  // swapped with its neighbour, then shows in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  WriteFileBytes(dir / "big.dlg", big);
  chmod((dir / "big.dlg").c_str(), 0640);
  EXPECT_EQ(MoveFileNoReplace(dir / "big.dlg", other + "/big.dlg"), 0);
  EXPECT_EQ(ReadFileBytes(other + "/big.dlg"), big);
  EXPECT_EQ(ModeOf(other + "/big.dlg"), 0640u);
  // A FIFO put in a packet's place is never opened to wait for a writer, and
  // a failed copy leaves nothing at the other end.
  ASSERT_EQ(mkfifo((dir / "fifo.dlg").c_str(), 0600), 0);
  EXPECT_EQ(MoveFileNoReplace(dir / "fifo.dlg", other + "/fifo.dlg"), EINVAL);
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo.dlg"));
  EXPECT_EQ(DirectoryEntries(other), std::vector<std::string>{"big.dlg"});
  std::filesystem::remove_all(other);
}

TEST(MailFiles, ABoundedReadTakesOnlyARegularFileAndNeverWaitsOnAFifo) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo.dlg").c_str(), 0600), 0);
  std::string bytes;
  bool over = false;
  // A plain blocking open of a FIFO for reading waits until a writer comes, so a mistake here
  // would hang the test and not just fail it.
  EXPECT_EQ(ReadFileBounded(dir / "fifo.dlg", 100, bytes, over), EINVAL);
  WriteFileBytes(dir / "a.dlg", std::string(150, 'x'));
  // Cutting at the limit is no error: 150 bytes against 100 give 0, the first 100 bytes and the
  // flag set. Callers have to look at the flag as well as the result.
  EXPECT_EQ(ReadFileBounded(dir / "a.dlg", 100, bytes, over), 0);
  EXPECT_EQ(bytes.size(), 100u);
  EXPECT_TRUE(over);
}

TEST(MailFiles, ANodesBusyLockIsTakenOnlyWhenFreeAndNeverWaitedFor) {
  ScratchDir dir;
  const std::string bsy = dir / "00010064.bsy";
  {
    const NodeBusyLock first(bsy);
    ASSERT_TRUE(first.Held());
    EXPECT_TRUE(PathExists(bsy));
    const NodeBusyLock second(bsy);  // the mailer's, say: refused at once
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.Err, EEXIST);
  }
  EXPECT_FALSE(PathExists(bsy));
  // A lock the mailer holds stays when the door's try fails.
  WriteFileBytes(bsy, "mailer");
  { const NodeBusyLock refused(bsy); }
  EXPECT_EQ(ReadFileBytes(bsy), "mailer");
}

std::string HostOfTest() {
  char host[256] = {};
  // One byte less than the buffer is offered, so the zeroed last byte still ends the string if the
  // name is cut short.
  gethostname(host, sizeof host - 1);
  return host;
}

// A process that has ended: its number is free.
long EndedProcess() {
  const pid_t pid = fork();
  // _exit leaves without running the exit handlers or flushing the output buffers copied from the
  // test process.
  if (pid == 0) _exit(0);
  // Until it is waited for, an ended child stays a zombie that holds its number and would still
  // look like a process that exists.
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(MailFiles, OnlyTheDoorsOwnLockOfAProcessGoneIsTakenOver) {
  ScratchDir dir;
  const std::string bsy = dir / "00010064.bsy";
  // Only the first case meets every condition: a whole mark, this host, and a process that is
  // gone. The others each break one. The parent's number stands for a running door because it is
  // alive and differs from this process's own.
  const struct {
    std::string What, Bytes;
    bool TakenOver;
  } cases[] = {
      {"a door killed halfway", BusyMarkOf(EndedProcess(), HostOfTest()), true},
      {"a door that still runs", BusyMarkOf(getppid(), HostOfTest()), false},
      {"a door on another host", BusyMarkOf(EndedProcess(), "elsewhere"), false},
      {"the mailer's, with its process number", std::to_string(EndedProcess()) + "\n", false},
      {"an empty one", "", false},
      {"a mark with more after it", BusyMarkOf(EndedProcess(), HostOfTest()) + "x", false},
  };
  for (const auto& c : cases) {
    WriteFileBytes(bsy, c.Bytes);
    {
      const NodeBusyLock lock(bsy);
      EXPECT_EQ(lock.Held(), c.TakenOver) << c.What;
      EXPECT_EQ(lock.RemovedStale, c.TakenOver) << c.What;
      if (c.TakenOver) {
        // Taking over means a new mark naming this process, not the dead one's file adopted as it
        // was.
        EXPECT_EQ(ReadFileBytes(bsy), BusyMarkOf(getpid(), HostOfTest()));
      }
    }
    // The lock object is gone by now: a lock taken over has been removed with it, and a refused
    // one must still lie there byte for byte.
    EXPECT_EQ(PathExists(bsy), !c.TakenOver) << c.What;
    if (!c.TakenOver) {
      EXPECT_EQ(ReadFileBytes(bsy), c.Bytes) << c.What;
    }
  }
  // The lock is made with its mark inside, and leaves nothing else behind.
  std::filesystem::remove(bsy);
  { const NodeBusyLock lock(bsy); }
  EXPECT_TRUE(DirectoryEntries(dir.Path).empty());
}

TEST(MailFiles, ASignalThatEndsAVerbWaitsUntilTheNodesLockIsGone) {
  ScratchDir dir;
  const std::string bsy = dir / "00010064.bsy";
  const std::string mark = dir / "went-on";
  // The signal ends the process that gets it, so a child takes the lock and the parent examines
  // what is left.
  const pid_t pid = fork();
  if (pid == 0) {
    {
      const NodeBusyLock lock(bsy);
      kill(getpid(), SIGTERM);
      WriteFileBytes(mark, "the work went on under the lock");
    }
    _exit(0);  // never reached: the signal acts as the lock goes
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by SIGTERM, not exit code 0, shows that the signal was held back and then delivered, not
  // swallowed.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(PathExists(mark));
  EXPECT_FALSE(PathExists(bsy));
}

TEST(MailFiles, AnAppendedLineStartsALineOfItsOwn) {
  ScratchDir dir;
  const std::string flow = dir / "00010064.clo";
  ASSERT_EQ(AppendLine(flow, "^/out/1.dlg", "\n"), 0);
  EXPECT_EQ(ModeOf(flow), 0600u);
  // Rewrites the file with a second entry that has no line end. The next append must first close
  // that line, or the second and third paths would run together into one.
  WriteFileBytes(flow, ReadFileBytes(flow) + "^/out/2.dlg");  // another program left it unended
  ASSERT_EQ(AppendLine(flow, "^/out/3.dlg", "\n"), 0);
  EXPECT_EQ(ReadFileBytes(flow), "^/out/1.dlg\n^/out/2.dlg\n^/out/3.dlg\n");
}

TEST(MailFiles, ASecretFileIsMade0600AndNeverOverAnyFile) {
  ScratchDir dir;
  const std::string key = dir / "board.key";
  ASSERT_EQ(CreateSecretFile(key, "secret"), 0);
  EXPECT_EQ(ModeOf(key), 0600u);
  EXPECT_EQ(CreateSecretFile(key, "other"), EEXIST);
  EXPECT_EQ(ReadFileBytes(key), "secret");
  // Nor through a link a sysop or anyone else left in its place.
  symlink((dir / "elsewhere").c_str(), (dir / "link.key").c_str());
  // The link's target does not exist, so a create that followed the link would succeed and make
  // it. EEXIST has to come from the link itself.
  EXPECT_EQ(CreateSecretFile(dir / "link.key", "secret"), EEXIST);
  EXPECT_FALSE(PathExists(dir / "elsewhere"));
}

TEST(MailFiles, ASecretFileOthersMayReadIsRefused) {
  ScratchDir dir;
  const std::string key = dir / "board.key";
  ASSERT_EQ(CreateSecretFile(key, "secret"), 0);
  std::string bytes, problem;
  EXPECT_EQ(ReadSecretFile(key, bytes, problem), 0);
  EXPECT_EQ(bytes, "secret");
  // One mode for group read, one for read by everyone else, one for group read and write: any of
  // them is enough for a refusal, though the owner's own rights never change.
  for (mode_t mode : {0640, 0604, 0660}) {
    chmod(key.c_str(), mode);
    EXPECT_EQ(ReadSecretFile(key, bytes, problem), EPERM) << std::oct << mode;
    EXPECT_NE(problem.find("others"), std::string::npos) << problem;
  }
}

TEST(MailFiles, ABoundedReadStopsAtItsLimitAndTakesNoLinks) {
  ScratchDir dir;
  WriteFileBytes(dir / "big.dlg", std::string(100, 'x'));
  std::string bytes;
  bool over = false;
  EXPECT_EQ(ReadFileBounded(dir / "big.dlg", 100, bytes, over), 0);
  EXPECT_FALSE(over);
  EXPECT_EQ(bytes.size(), 100u);
  // One byte under the size is the smallest overrun: 99 bytes come back with the flag set, while
  // the exact fit above leaves it clear.
  EXPECT_EQ(ReadFileBounded(dir / "big.dlg", 99, bytes, over), 0);
  EXPECT_TRUE(over);
  EXPECT_EQ(bytes.size(), 99u);
  for (const auto& [size, limit] : {std::pair<std::size_t, std::size_t>{0, 16},
                                    {10000, 1 << 20},
                                    {10000, 9999},
                                    {10000, 10000},
                                    {70000, 65536}}) {
    WriteFileBytes(dir / "sized.dlg", std::string(size, 'y'));
    EXPECT_EQ(ReadFileBounded(dir / "sized.dlg", limit, bytes, over), 0);
    // Equal size and limit is not over: 10000 of 10000 is whole, 10000 against 9999 is cut by one
    // byte, and an empty file gives an empty string.
    EXPECT_EQ(over, size > limit) << size << " " << limit;
    EXPECT_EQ(bytes, std::string(std::min(size, limit), 'y')) << size << " " << limit;
  }
  symlink((dir / "big.dlg").c_str(), (dir / "link.dlg").c_str());
  // The target reads well at this same limit, so the error is about the link alone.
  EXPECT_EQ(ReadFileBounded(dir / "link.dlg", 100, bytes, over), ELOOP);
  EXPECT_NE(ReadFileBounded(dir.Path, 100, bytes, over), 0);
}

TEST(MailFiles, AListingHoldsOnlyRegularFilesInOrder) {
  ScratchDir dir;
  WriteFileBytes(dir / "b.dlg", "");
  WriteFileBytes(dir / "a.dlg", "");
  MakeDirectory(dir / "c.dlg");
  symlink((dir / "a.dlg").c_str(), (dir / "d.dlg").c_str());
  std::vector<std::string> names;
  ASSERT_EQ(ListRegularFiles(dir.Path, names), 0);
  // b.dlg was made first, so the order comes from sorting and not from creation. The folder and
  // the link also end in .dlg, so it is their kind that keeps them out, even though the link leads
  // to a regular file.
  EXPECT_EQ(names, (std::vector<std::string>{"a.dlg", "b.dlg"}));
}

TEST(MailFiles, APrivateDirectoryIsMade0700AndAnExistingOneKept) {
  ScratchDir dir;
  ASSERT_EQ(MakePrivateDirectory(dir / "DERLEAG.SPL"), 0);
  EXPECT_EQ(ModeOf(dir / "DERLEAG.SPL"), 0700u);
  chmod((dir / "DERLEAG.SPL").c_str(), 0750);
  EXPECT_EQ(MakePrivateDirectory(dir / "DERLEAG.SPL"), 0);
  EXPECT_EQ(ModeOf(dir / "DERLEAG.SPL"), 0750u);
  WriteFileBytes(dir / "file", "");
  // An existing path counts as success only when it is a directory; a plain file in its place is
  // reported.
  EXPECT_EQ(MakePrivateDirectory(dir / "file"), EEXIST);
}

}  // namespace
