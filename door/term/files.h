// The door's one way to test for files and to open them: existence and path
// tests with DOS find-first rules, opening with retries while another node
// holds the file, and two small text routines. No screen: the caller's
// message for a missing file is door/shell/missing_file.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/host_io.h"

// The directory entry of the first match of the last FileExists or PathValid.
struct FoundEntry {
  uint8_t Attr = 0;
  uint32_t Time = 0;  // DOS packed date and time
  uint32_t Size = 0;
  std::string Name;  // the name as it stands in the directory
  std::string Path;  // the directory it was found in, followed by Name
};
extern FoundEntry LastFound;
// Forgets the last entry found (tests).
void ResetFileState();

// DOS open-mode bytes: access in bits 0-2, sharing in bits 4-6.
inline constexpr uint8_t OpenRead = 0x00, OpenWrite = 0x01, OpenReadWrite = 0x02;
inline constexpr uint8_t DenyAll = 0x10, DenyWrite = 0x20, DenyRead = 0x30, DenyNone = 0x40;

// A record or untyped file. Name is given before opening (the DOS "assign").
struct DosFile {
  std::string Name;
  OwnedFd Fd;
  uint16_t RecordSize = 128;
  uint8_t OpenMode = OpenReadWrite;
};

// A text file: read with LF or CR LF line ends (a final Ctrl-Z ignored),
// written with CR LF.
struct DosTextFile {
  std::string Name;
  OwnedFd Fd;
  bool Writing = false;
  std::string Buffer;  // bytes read and not yet taken, or written and not yet flushed
  std::size_t Pos = 0;
  bool AtEnd = false;
};

// DOS error numbers the routines give.
inline constexpr uint16_t DosFileNotFound = 2, DosPathNotFound = 3, DosTooManyFiles = 4,
                          DosAccessDenied = 5, DosInvalidAccess = 12, DosNoMoreFiles = 18,
                          DosGeneralFailure = 31;
// The error in words, for messages ("access denied").
std::string DosErrorText(uint16_t code);

// The Linux name the door uses for a DOS-style name: the whole name, "\"
// taken as "/", and every part that does not exist exactly as written looked
// up case-blind in its directory. A part found nowhere stays as written.
std::string HostFileName(std::string_view name);

bool FileExists(std::string_view name);
bool PathValid(std::string_view name);
// What an open does with the file.
enum class OpenAction : uint8_t {
  Existing,  // opens the file that is there; a text file for reading
  Create,    // creates the file, or empties it when it exists; a text file for writing
  Append,    // a text file only: writing at its end
};
// Opens under openMode's access and sharing (Append is an invalid access).
// Result: the DOS error of the last attempt, 0 on success.
uint16_t OpenWithRetry(DosFile& file, uint16_t recordSize, uint8_t openMode, OpenAction action);
// The action gives the access. openMode is taken and has no effect: text
// files open in DOS compatibility mode, with no sharing lock.
uint16_t OpenTextWithRetry(DosTextFile& file, uint8_t openMode, OpenAction action);
void TrimSpaces(std::string& text);
// A hexadecimal digit's value as the door's own conversion gives it: a digit
// its value, any other byte its low four bits plus 9 (so A-F and a-f are
// 10-15, and anything else some value of its own).
uint8_t HexDigitValue(char ch);

// Record and text operations on open files. A failure of one of these is a
// run-time error (RunTimeError): the door needs the file it opened.
void CloseFile(DosFile& file);
// One whole record at the current position; a file that ends first is a run-time error.
void ReadRecord(DosFile& file, void* record);
void WriteRecord(DosFile& file, const void* record);
// Up to count whole records; gives how many were read (fewer at the end of the file).
std::size_t BlockRead(DosFile& file, void* buffer, std::size_t count);
// The size of the open file in bytes.
uint32_t FileSizeBytes(DosFile& file);

void CloseText(DosTextFile& file);
bool ReadTextLine(DosTextFile& file, std::string& line);  // false at end of file
// The same for a caller that says itself what a failed read means: false with
// err set to the system's error number, false with err 0 at the end of the file.
bool TryReadTextLine(DosTextFile& file, std::string& line, int& err);
void WriteText(DosTextFile& file, std::string_view text);
void WriteTextLine(DosTextFile& file, std::string_view text);

// Replaces the file whole with bytes (ReplaceFileAtomically): a crash, a kill
// or a full disk leaves the old file or the new one, never half of one. The
// new file keeps the old one's permissions. A failure is a run-time error,
// after the temporary file has been removed.
void ReplaceFileWhole(std::string_view name, std::string_view bytes);

// An exclusive lock on a small lock file (created when missing, never renamed)
// that serialises one read-modify-write of files every node shares. Waits for
// another node's turn, giving the time slice away between attempts; a lock
// still held after about a minute (1092 attempts) is a run-time error.
inline constexpr int UpdateLockAttempts = 1092;
void HoldUpdateLock(DosFile& lock);
void ReleaseUpdateLock(DosFile& lock);
