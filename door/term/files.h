// The door's one way to test for files and to open them: existence and path
// tests with DOS find-first rules, opening with retries while another node
// holds the file, the missing-file message, and two small text routines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The directory entry of the first match of the last FileExists or PathValid.
struct FoundEntry {
  uint8_t Attr = 0;
  uint32_t Time = 0;  // DOS packed date and time
  uint32_t Size = 0;
  std::string Name;   // the name as it stands in the directory
  std::string Path;   // the directory part given, followed by Name
};
extern FoundEntry LastFound;

// DOS open-mode bytes: access in bits 0-2, sharing in bits 4-6.
inline constexpr uint8_t OpenRead = 0x00, OpenWrite = 0x01, OpenReadWrite = 0x02;
inline constexpr uint8_t DenyAll = 0x10, DenyWrite = 0x20, DenyRead = 0x30, DenyNone = 0x40;

// A record or untyped file. Name is given before opening (the DOS "assign").
struct DosFile {
  std::string Name;
  int Fd = -1;
  uint16_t RecordSize = 128;
  uint8_t OpenMode = OpenReadWrite;
};

// A text file: read with LF or CR LF line ends (a final Ctrl-Z ignored),
// written with CR LF.
struct DosTextFile {
  std::string Name;
  int Fd = -1;
  bool Writing = false;
  std::string Buffer;    // bytes read and not yet taken, or written and not yet flushed
  std::size_t Pos = 0;
  bool AtEnd = false;
};

bool FileExists(std::string_view name);
bool PathValid(std::string_view name);
// action 0 opens the existing file, 1 creates or truncates it. Result: the DOS
// error of the last attempt, 0 on success.
uint16_t OpenWithRetry(DosFile& file, uint16_t recordSize, uint8_t openMode, uint8_t action);
// action 0 reads, 1 creates or truncates for writing, 2 appends.
uint16_t OpenTextWithRetry(DosTextFile& file, uint8_t openMode, uint8_t action);
void ReportMissingFile(std::string_view name);
void TrimSpaces(std::string& text);
uint8_t HexDigitValue(char ch);

// Record and text operations on open files. A failure of one of these is a
// run-time error (RunTimeError): the door needs the file it opened.
void CloseFile(DosFile& file);
void CloseText(DosTextFile& file);
bool ReadTextLine(DosTextFile& file, std::string& line);  // false at end of file
void WriteText(DosTextFile& file, std::string_view text);
void WriteTextLine(DosTextFile& file, std::string_view text);
