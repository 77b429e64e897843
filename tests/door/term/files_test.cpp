/*
 * Exercises the door's file layer on real files: case-blind name lookup, opens that answer with
 * DOS error codes, record and text reading and writing, whole-file replacement and the update
 * lock. The fixture gives a test its own scratch directory, a reset door environment and a running
 * timer. Lookups leave their result in the global LastFound, and waits on a locked file show up in
 * TheMultitasker.MultitaskerCalls, so the tests measure retries by comparing that counter before
 * and after a call. Failures that end the program are caught through EndCode, or in a forked child
 * where process limits are changed.
 */
#include "door/term/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "door/term/output.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/text/console.h"
#include "tests/support/comm_double.h"
#include "tests/support/door_env.h"
#include "tests/support/lock_holder.h"
#include "tests/support/program_end.h"
#include "tests/support/scratch_dir.h"

namespace {

// The reset in SetUp matters to tests that compare MultitaskerCalls with an absolute number, such
// as the 10 expected after the first refused open of a locked file. Without it, waits from an
// earlier test would be counted too.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorEnvironment();
    StartTimer();
  }
  ScratchDir dir;
};

TEST_F(Files, FileExistsFindsNormalFilesAsDosFindFirstDoes) {
  WriteFileBytes(dir / "door.sys", "12345");
  WriteFileBytes(dir / "Chain.Txt", "x");
  WriteFileBytes(dir / "README", "");
  WriteFileBytes(dir / ".hidden.sys", "");
  mkdir((dir / "NODE1").c_str(), 0755);
  mkdir((dir / "sub.sys").c_str(), 0755);
  WriteFileBytes(dir / "NODE1/PCBoard.Sys", "abc");

  // The entry column is the spelling on disk, not the one asked for, and it is empty for a name
  // that is not found.
  struct Case {
    std::string name;
    bool found;
    std::string entry;  // LastFound.Name
  };
  const Case cases[] = {
      {dir / "door.sys", true, "door.sys"},
      {dir / "DOOR.SYS", true, "door.sys"},  // case-blind
      {dir / "Door.Sys", true, "door.sys"},
      {dir / "chain.txt", true, "Chain.Txt"},
      {dir / "*.SYS", true, "door.sys"},  // not the directory, not the hidden file
      {dir / "d?or.*", true, "door.sys"},
      {dir / "?.sys", false, ""},          // "?" is exactly one character
      {dir / "*.*", true, "Chain.Txt"},    // the first in byte order
      {dir / "README.*", true, "README"},  // ".*" also takes a name without a dot
      {dir / ".h*", true, ".hidden.sys"},
      {dir / "sub.sys", false, ""},                       // directories are not normal files
      {dir / "node1/pcboard.sys", true, "PCBoard.Sys"},   // directories case-blind too
      {dir / "node1\\PCBOARD.SYS", true, "PCBoard.Sys"},  // "\" is a separator
      {dir / "nosuch.sys", false, ""},
      {dir / "NODE2/door.sys", false, ""},
      {"", false, ""},
  };
  // The rows share one LastFound, so a miss that follows a hit also proves that a failed lookup
  // clears the name. The row for "?.sys" comes after "door.sys" was found and must leave an empty
  // string.
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(c.name), c.found) << c.name;
    EXPECT_EQ(LastFound.Name, c.entry) << c.name;
  }

  // The last row of the table was a miss, so LastFound has to be filled again before its other
  // fields can be checked.
  ASSERT_TRUE(FileExists(dir / "DOOR.SYS"));
  EXPECT_EQ(LastFound.Size, 5u);
  // The path carries the name as stored on disk although the lookup asked for DOOR.SYS, so a
  // caller can hand it straight to the case-sensitive host.
  EXPECT_EQ(LastFound.Path, dir / "door.sys");
  // Just the DOS archive bit is tested; other attribute bits are left open.
  EXPECT_EQ(LastFound.Attr & 0x20, 0x20);
  EXPECT_NE(LastFound.Time, 0u);
}

// Names are used whole, whatever their length: a longer name is another file,
// never the one its first 79 characters would name.
TEST_F(Files, NamesAreUsedWhole) {
  // The lengths lie on both sides of 79, so a name cut at that point would show up as a wrong
  // result in the larger rows.
  for (const std::size_t length : {60u, 75u, 79u, 80u, 90u, 150u, 300u, 1000u}) {
    SCOPED_TRACE(length);
    const std::string directory = MakeDirectoryOfLength(dir / std::to_string(length), length);
    const std::string name = directory + "/Door.Sys";
    WriteFileBytes(name, "x");
    EXPECT_TRUE(FileExists(directory + "/DOOR.SYS"));
    EXPECT_EQ(LastFound.Path, name);
    EXPECT_EQ(HostFileName(directory + "/door.sys"), name);
    // A file that does not exist yet has no spelling on disk to take over: the directory part is
    // resolved, the backslash becomes a slash and the last part stays as the caller wrote it.
    EXPECT_EQ(HostFileName(directory + "\\NEW.TXT"), directory + "/NEW.TXT");
    // One character more than the existing name. Dropping the end of the name would turn this miss
    // into a hit.
    EXPECT_FALSE(FileExists(name + "X"));
    EXPECT_TRUE(PathValid(directory + "/NEW.TXT"));
    EXPECT_FALSE(PathValid(name + "*"));  // a wildcard anywhere is seen

    // The open goes through the same case-blind lookup, so door.sys reaches the file stored as
    // Door.Sys; reading back "x" proves it is that file.
    DosTextFile file;
    file.Name = directory + "/door.sys";
    ASSERT_EQ(OpenTextWithRetry(file, OpenRead, OpenAction::Existing), 0);
    std::string line;
    EXPECT_TRUE(ReadTextLine(file, line));
    EXPECT_EQ(line, "x");
    CloseText(file);
  }
}

// A name longer than Linux takes is a path that cannot be found, not a
// shorter one that might be.
TEST_F(Files, NamesLongerThanLinuxTakesAreNotFound) {
  WriteFileBytes(dir / "DOOR.SYS", "");
  // Two separate Linux limits are passed: 4200 characters exceed the 4096 bytes of a whole path,
  // and 256 exceed by one the 255 bytes of a single name.
  const std::string beyondWhole = dir / (std::string(4200, 'x') + "/DOOR.SYS");
  const std::string beyondName = dir / (std::string(256, 'x') + "/DOOR.SYS");
  for (const std::string& name : {beyondWhole, beyondName}) {
    SCOPED_TRACE(name.size());
    EXPECT_FALSE(FileExists(name));
    EXPECT_FALSE(PathValid(name));
    DosFile file;
    file.Name = name;
    // Create cannot help here, because it is the directory part that cannot be reached. The code
    // is therefore path not found and not file not found.
    EXPECT_EQ(OpenWithRetry(file, 1, OpenReadWrite, OpenAction::Create), DosPathNotFound);
  }
}

TEST_F(Files, PathValidNeedsTheDirectoryNotTheFile) {
  mkdir((dir / "BBS").c_str(), 0755);
  WriteFileBytes(dir / "BBS/HOF.TXT", "");
  // A valid path promises a place where a file could be, not that the file is there. Callers that
  // need the file itself have to use FileExists or look at the open's result.
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {dir / "BBS/HOF.TXT", true},      // the file exists
      {dir / "BBS/NEW.TXT", true},      // only the directory does
      {dir / "bbs\\new.txt", true},     // case-blind, either separator
      {dir / "BBS/", true},             // the directory itself
      {dir / "BBS", true},              // a directory named without a separator
      {dir / "NOSUCH/NEW.TXT", false},  // a missing directory
      {dir / "BBS/HOF.TXT/X", false},   // a file is not a directory
      {dir / "BBS/*.TXT", false},       // wildcards never, even when they match
      {dir / "BBS/HOF.TX?", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PathValid(c.name), c.valid) << c.name;
}

TEST_F(Files, HostFileNameFindsExistingNamesWhateverTheirCase) {
  mkdir((dir / "Node1").c_str(), 0755);
  WriteFileBytes(dir / "Node1/DORINFO1.DEF", "");
  // The three checks go from fully known to unknown: an existing file takes its spelling from disk
  // in both parts, a new file takes it for the directory alone, and below a missing directory the
  // text stays as given apart from the separator.
  EXPECT_EQ(HostFileName(dir / "NODE1\\dorinfo1.def"), dir / "Node1/DORINFO1.DEF");
  EXPECT_EQ(HostFileName(dir / "node1/NEW.TXT"), dir / "Node1/NEW.TXT");
  EXPECT_EQ(HostFileName(dir / "NODE2\\NEW.TXT"), dir / "NODE2/NEW.TXT");
}

TEST_F(Files, OpenErrorsAreDosErrorsAndOnlyASharingViolationIsRetried) {
  struct Case {
    std::string name;
    OpenAction action;
    uint16_t code;
  };
  // The code depends on what is missing: the file in an existing directory gives file not found,
  // while a missing directory gives path not found, even when the file was to be created.
  const Case cases[] = {
      {dir / "MISSING.DAT", OpenAction::Existing, DosFileNotFound},
      {dir / "NODIR/MISSING.DAT", OpenAction::Existing, DosPathNotFound},
      {dir / "NODIR/NEW.DAT", OpenAction::Create, DosPathNotFound},
  };
  for (const Case& c : cases) {
    // Taken anew for each row, as the counter runs on through the test. An unchanged value means
    // the open gave up without a wait, since waiting cannot make a missing file appear.
    const uint32_t before = TheMultitasker.MultitaskerCalls;
    DosFile file;
    file.Name = c.name;
    EXPECT_EQ(OpenWithRetry(file, 1, OpenRead | DenyNone, c.action), c.code) << c.name;
    EXPECT_EQ(TheMultitasker.MultitaskerCalls, before) << "tried once: " << c.name;
    DosTextFile text;
    text.Name = c.name;
    EXPECT_EQ(OpenTextWithRetry(text, 0, c.action), c.code) << c.name;
    EXPECT_EQ(TheMultitasker.MultitaskerCalls, before) << c.name;
  }
  DosFile file;
  file.Name = dir / "X.DAT";
  // Access value 3 is none of read, write or read-write, so the open is refused although Create
  // could have made the file. Text files accept the same value, as a later test shows.
  EXPECT_EQ(OpenWithRetry(file, 1, 0x03, OpenAction::Create), DosInvalidAccess);
}

TEST_F(Files, AFileHeldByAnotherNodeIsTriedTenTimesAndGives5) {
  const std::string path = dir / "DERRBBS.DAT";
  WriteFileBytes(path, "original");
  {
    // Lives until the end of the block, so the lock is in force for the opens below and is gone
    // before the next block takes its own.
    LockHolder other(path, F_WRLCK);  // another node writing with deny-write
    DosFile file;
    file.Name = dir / "derrbbs.dat";
    EXPECT_EQ(OpenWithRetry(file, 1, OpenRead | DenyWrite, OpenAction::Existing), DosAccessDenied);
    // Ten refused tries cost ten calls, counted from the zero that SetUp left.
    EXPECT_EQ(TheMultitasker.MultitaskerCalls, 10u);
    // A failed open leaves -1 in Fd, and the same DosFile can be opened again without a CloseFile
    // in between.
    EXPECT_EQ(file.Fd, -1);

    // Deny-none takes no lock and gets in at once.
    EXPECT_EQ(OpenWithRetry(file, 1, OpenRead | DenyNone, OpenAction::Existing), 0);
    EXPECT_EQ(TheMultitasker.MultitaskerCalls, 10u);
    CloseFile(file);
  }
  {
    LockHolder reader(path, F_RDLCK);  // another node reading with deny-write
    DosFile file;
    file.Name = path;
    EXPECT_EQ(OpenWithRetry(file, 1, OpenRead | DenyWrite, OpenAction::Existing),
              0);  // readers share
    CloseFile(file);
    const uint32_t before = TheMultitasker.MultitaskerCalls;
    // Readers can share the file with one another, but a writer that denies everything needs it
    // alone, so the read lock is enough to refuse this open.
    EXPECT_EQ(OpenWithRetry(file, 1, OpenWrite | DenyAll, OpenAction::Create), DosAccessDenied);
    EXPECT_EQ(TheMultitasker.MultitaskerCalls, before + 10);
    // The refused rewrite did not empty the file under the reader.
    EXPECT_EQ(ReadFileBytes(path), "original");
  }
  DosFile file;
  file.Name = path;
  // Now that the lock is gone the same kind of open succeeds, and Create empties the file. This is
  // the counterpart of the check above that a refused Create leaves the contents alone: emptying
  // must come after the lock is won.
  EXPECT_EQ(OpenWithRetry(file, 1, OpenWrite | DenyWrite, OpenAction::Create), 0);  // free again
  EXPECT_EQ(ReadFileBytes(path), "");
  CloseFile(file);
}

// A text file opens in compatibility mode whatever open mode its caller names:
// another node's lock never refuses it, and no mode is an invalid one.
TEST_F(Files, ATextFileTakesNoSharingWhateverItsOpenMode) {
  const std::string path = dir / "DERRERR.LOG";
  struct Case {
    // Passed to LockHolder as the lock type: F_WRLCK stands for a node that writes, F_RDLCK for
    // one that reads.
    short Other;  // the lock another node holds
    uint8_t Mode;
    OpenAction Action;
    // What the file holds after open and close. Create empties it even under the other node's
    // lock, where an open of a DosFile would have been refused.
    std::string After;
  };
  const Case cases[] = {
      {F_WRLCK, OpenRead | DenyWrite, OpenAction::Existing, "kept\r\n"},
      {F_WRLCK, OpenWrite | DenyWrite, OpenAction::Append, "kept\r\n"},
      {F_RDLCK, OpenWrite | DenyAll, OpenAction::Create, ""},
      {F_WRLCK, 0x03, OpenAction::Existing, "kept\r\n"},
  };
  // The file is written afresh in each round because the Create row leaves it empty.
  for (const Case& c : cases) {
    WriteFileBytes(path, "kept\r\n");
    LockHolder other(path, c.Other);
    const uint32_t before = TheMultitasker.MultitaskerCalls;
    DosTextFile text;
    text.Name = path;
    EXPECT_EQ(OpenTextWithRetry(text, c.Mode, c.Action), 0) << int(c.Mode);
    EXPECT_EQ(TheMultitasker.MultitaskerCalls, before) << int(c.Mode);
    CloseText(text);
    EXPECT_EQ(ReadFileBytes(path), c.After) << int(c.Mode);
  }
}

TEST_F(Files, RecordsAreReadWholeAndAShortFileIsARunTimeError) {
  const std::string path = dir / "REC.DAT";
  DosFile file;
  file.Name = path;
  // The second argument is the record size, here 4 bytes, which WriteRecord, ReadRecord and
  // BlockRead then work in.
  ASSERT_EQ(OpenWithRetry(file, 4, OpenWrite | DenyWrite, OpenAction::Create), 0);
  WriteRecord(file, "abcd");
  WriteRecord(file, "efgh");
  CloseFile(file);
  // Adds half a record, so the file has 4 + 4 + 2 = 10 bytes and does not end on a record
  // boundary.
  WriteFileBytes(path, ReadFileBytes(path) + "ij");

  ASSERT_EQ(OpenWithRetry(file, 4, OpenRead | DenyWrite, OpenAction::Existing), 0);
  EXPECT_EQ(FileSizeBytes(file), 10u);
  char rec[4];
  ReadRecord(file, rec);
  EXPECT_EQ(std::string(rec, 4), "abcd");
  char block[12] = {};
  // Asks for 3 records, or 12 bytes, when 6 are left. The result counts whole records, 6 / 4 = 1,
  // yet the two bytes of the piece are in the buffer too, so a caller must not take the rest of
  // its buffer as untouched.
  EXPECT_EQ(BlockRead(file, block, 3), 1u);  // one whole record and a piece
  EXPECT_EQ(std::string(block, 6), "efghij");
  CloseFile(file);

  // Opened again to start from the first record. After two reads just "ij" remains, which
  // ReadRecord, unlike BlockRead, does not accept.
  ASSERT_EQ(OpenWithRetry(file, 4, OpenRead | DenyWrite, OpenAction::Existing), 0);
  ReadRecord(file, rec);
  ReadRecord(file, rec);
  testing::internal::CaptureStderr();
  // EndCode runs the call and gives the code the program ended with, so a ReadRecord that simply
  // returned would be told apart from the run-time error, code 1.
  EXPECT_EQ(EndCode([&] { ReadRecord(file, rec); }), 1) << "a short record was read";
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("cannot read " + path), std::string::npos) << message;
}

TEST_F(Files, TextFilesAreReadWithEitherLineEndAndWrittenWithCrLf) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\r\n\r\nthree", {"one", "", "three"}},
      {"one\r\ntwo\r\n\x1a", {"one", "two"}},  // a final Ctrl-Z is an end mark
      {"one\x1a", {"one"}},
      {"a\x1a"
       "b\n",
       {"a\x1a"
        "b"}},  // one inside the text is text
      {"", {}},
      {std::string(10000, 'x') + "\nend", {std::string(10000, 'x'), "end"}},
  };
  const std::string path = dir / "DOOR.SYS";
  for (const Case& c : cases) {
    WriteFileBytes(path, c.bytes);
    DosTextFile text;
    text.Name = dir / "door.sys";
    ASSERT_EQ(OpenTextWithRetry(text, OpenRead | DenyNone, OpenAction::Existing), 0);
    std::vector<std::string> got;
    std::string line;
    while (ReadTextLine(text, line)) got.push_back(line);
    // Asking again past the end must keep answering false.
    EXPECT_FALSE(ReadTextLine(text, line));
    CloseText(text);
    // The message is cut to 40 characters because one row holds a line of 10000.
    EXPECT_EQ(got, c.lines) << c.bytes.substr(0, 40);
  }

  DosTextFile out;
  out.Name = dir / "LOG.TXT";
  ASSERT_EQ(OpenTextWithRetry(out, 0, OpenAction::Create), 0);
  WriteTextLine(out, "first");
  // WriteText adds no line end, so "sec" and "ond" come out as one line.
  WriteText(out, "sec");
  WriteTextLine(out, "ond");
  CloseText(out);
  EXPECT_EQ(ReadFileBytes(dir / "LOG.TXT"), "first\r\nsecond\r\n");

  // Appending goes before a final Ctrl-Z.
  WriteFileBytes(dir / "LOG.TXT", "old\r\n\x1a");
  ASSERT_EQ(OpenTextWithRetry(out, 0, OpenAction::Append), 0);
  WriteTextLine(out, "new");
  CloseText(out);
  // The old end mark is overwritten and no new one is written. Had it stayed in place, "new" would
  // stand behind a Ctrl-Z in the middle of the file.
  EXPECT_EQ(ReadFileBytes(dir / "LOG.TXT"), "old\r\nnew\r\n");
}

// A file that opens but cannot be read: /proc/self/mem is a regular file of
// this process that gives EIO at offset 0.
TEST_F(Files, ATextFileThatCannotBeReadSaysWhyOrStops) {
  ASSERT_EQ(symlink("/proc/self/mem", (dir / "DOOR.SYS").c_str()), 0);
  DosTextFile text;
  text.Name = dir / "door.sys";
  ASSERT_EQ(OpenTextWithRetry(text, OpenRead | DenyNone, OpenAction::Existing), 0);
  std::string line;
  int err = 0;
  // This variant hands the errno back and lets the caller go on; ReadTextLine, used next on the
  // same file, ends the program with code 1 instead.
  EXPECT_FALSE(TryReadTextLine(text, line, err));
  EXPECT_EQ(err, EIO);
  EXPECT_EQ(EndCode([&] { ReadTextLine(text, line); }), 1);
  // The message names the file as the caller spelled it, not the link target or the spelling on
  // disk.
  EXPECT_NE(ConsoleRowText(TheConsole, 1).find("Run-time error: cannot read " + (dir / "door.sys")),
            std::string::npos)
      << ConsoleRowText(TheConsole, 1);

  WriteFileBytes(dir / "OK.TXT", "one\r\n");
  DosTextFile ok;
  ok.Name = dir / "OK.TXT";
  ASSERT_EQ(OpenTextWithRetry(ok, OpenRead | DenyNone, OpenAction::Existing), 0);
  EXPECT_TRUE(TryReadTextLine(ok, line, err));
  EXPECT_EQ(line, "one");
  EXPECT_FALSE(TryReadTextLine(ok, line, err));
  // err still held EIO from the first file, so zero here proves it is cleared. Both an error and
  // the end of the file return false, and err is what tells them apart.
  EXPECT_EQ(err, 0);  // the end of the file
}

TEST_F(Files, ReplaceFileWholeKeepsPermissionsAndLeavesNoTemporaryFile) {
  const std::string path = dir / "HOF.TXT";
  WriteFileBytes(path, "old");
  chmod(path.c_str(), 0640);
  // Named in lower case on purpose: the existing HOF.TXT must be replaced, not joined by a second
  // file hof.txt.
  ReplaceFileWhole(dir / "hof.txt", "new text");
  EXPECT_EQ(ReadFileBytes(path), "new text");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The new contents go through a temporary file, whose own permissions would otherwise take the
  // place of 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(PathExists(dir / "hof.txt"));
  // The temporary name is a dot, the file name, the process id and ".tmp".
  EXPECT_FALSE(PathExists(dir / (".HOF.TXT." + std::to_string(getpid()) + ".tmp")));
}

TEST_F(Files, ReplacingALinkedFileReplacesWhatTheLinkLeadsTo) {
  mkdir((dir / "bbs").c_str(), 0755);
  WriteFileBytes(dir / "bbs/bulletin.txt", "old");
  ASSERT_EQ(symlink((dir / "bbs/bulletin.txt").c_str(), (dir / "DERHOF.TXT").c_str()), 0);
  ReplaceFileWhole(dir / "DERHOF.TXT", "new");
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and could not show whether the link had
  // been replaced by a plain file.
  ASSERT_EQ(lstat((dir / "DERHOF.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes(dir / "bbs/bulletin.txt"), "new");
}

TEST_F(Files, AFullDiskLeavesTheOldFileAndNoTemporaryFile) {
  const std::string path = dir / "DERRBBS.DAT";
  const std::string old(1224, 'o');
  WriteFileBytes(path, old);
  // The size limit and the ignored signal belong to a whole process, so they are set in a child
  // and the test program keeps its own.
  const pid_t pid = fork();
  if (pid == 0) {
    // The disk fills up after 1000 bytes.
    std::signal(SIGXFSZ, SIG_IGN);
    // A write past 1000 bytes now fails with an error, as SIGXFSZ, which would kill the child, is
    // ignored. The 1224 new bytes cannot fit.
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit ends the child without running the exit handlers and destructors it inherited from the
    // test program.
    SetExitTerminator([](int code) { _exit(code); });
    ReplaceFileWhole(path, std::string(1224, 'n'));
    // Reached just when the replacement returns, so code 0 would mean that the failure went
    // unnoticed.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // a run-time error
  EXPECT_EQ(ReadFileBytes(path), old);
  EXPECT_FALSE(PathExists(dir / ("."
                                 "DERRBBS.DAT." +
                                 std::to_string(pid) + ".tmp")));
}

TEST_F(Files, TheUpdateLockWaitsForAnotherNodesTurn) {
  const std::string lockPath = dir / "DERRBBS.LCK";
  DosFile lock;
  lock.Name = lockPath;
  HoldUpdateLock(lock);  // created when missing
  ASSERT_GE(lock.Fd, 0);
  ReleaseUpdateLock(lock);
  // Releasing the lock leaves the file in place for the next holder.
  EXPECT_TRUE(PathExists(lockPath));

  LockHolder other(lockPath, F_WRLCK);
  // Another node lets go once this node has waited three times.
  static LockHolder* holder;
  // Static, as is the holder above, because the lambda below captures nothing and can still name
  // static variables. Both are set before the lambda is installed.
  static uint32_t waits;
  holder = &other;
  waits = 0;
  const uint32_t before = TheMultitasker.MultitaskerCalls;
  // Stands in for the routine that gives up the time slice, so it has to count the call itself.
  // The third wait frees the lock and the next try gets it, which makes the difference exactly 3.
  TheMultitasker.IdleReleaseSlot = [] {
    ++TheMultitasker.MultitaskerCalls;
    if (++waits == 3) holder->LetGo();
  };
  HoldUpdateLock(lock);
  EXPECT_GE(lock.Fd, 0);
  EXPECT_EQ(TheMultitasker.MultitaskerCalls - before, 3u);
  ReleaseUpdateLock(lock);
}

// Needs no fixture, as both functions work on their arguments alone. The tab row shows that
// TrimSpaces removes blanks and no other white space.
TEST(FileText, TrimSpacesAndHexDigits) {
  const std::pair<std::string, std::string> trims[] = {
      {"  ab c  ", "ab c"}, {"   ", ""}, {"", ""}, {"x", "x"}, {" \tx", "\tx"}};
  for (const auto& [in, out] : trims) {
    std::string t = in;
    TrimSpaces(t);
    EXPECT_EQ(t, out) << '"' << in << '"';
  }
  // The last two rows are not hex digits and still give numbers: 'G' gives 16 and a blank gives 9,
  // which looks like a valid digit. The result cannot be used to check the input.
  const std::pair<char, int> digits[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'F', 15},
                                         {'a', 10}, {'f', 15}, {'G', 16}, {' ', 9}};
  for (const auto& [ch, value] : digits) EXPECT_EQ(HexDigitValue(ch), value) << ch;
}

}  // namespace
