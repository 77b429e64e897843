// The drop files of the BBS packages: one reader for line-oriented text files
// driven by a small record per format, one for files read at byte offsets, two
// fixed readers, and the rewrite of PCBoard.Sys after a lost carrier.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TextReaderParams {
  uint8_t NameLine = 0;
  uint8_t TimeLine = 0;
  bool TimeInMinutes = true;  // false: seconds
  uint8_t RowsLine = 0;       // 0: the format has none
  uint8_t PortLine = 0;
  uint8_t PortColumn = 0;
  uint8_t ExtraStep = 0;  // 0-7, see ReadTextDropFile
};

struct OffsetReaderParams {
  uint16_t NameOffset = 0;
  uint16_t NameLength = 0;
  uint16_t TimeOffset = 0;  // signed 16-bit little-endian minutes
  int32_t RowsOffset = -1;  // -1: the format has none
  uint16_t PortOffset = 0;
  uint16_t LocalFlagOffset = 0;  // Kind 1 only
  // 0: port byte "0"-"4" or 0-4 with 0 local; 1: port byte 0-based, a local
  // flag byte, screen length plus 2, caller detail from offset 0.
  uint8_t Kind = 0;
};

// The formats, by directive.
extern const TextReaderParams JumperParams;          // /2
extern const TextReaderParams ChainTxtParams;        // /4
extern const TextReaderParams CurrUserParams;        // /5
extern const TextReaderParams SfDoorsParams;         // /6
extern const TextReaderParams ShortDoorSysParams;    // /D
extern const TextReaderParams UserInfoParams;        // /F
extern const TextReaderParams CallInfoParams;        // /G
extern const TextReaderParams InfoTxtParams;         // /H
extern const TextReaderParams NumberTxtParams;       // /M
extern const TextReaderParams DorInfoParams;         // /R
extern const TextReaderParams DoorSysParams;         // /S
extern const TextReaderParams SecondCallInfoParams;  // /W
extern const OffsetReaderParams LastUserParams;      // /O
extern const OffsetReaderParams PcBoardParams;       // /P

// The path of the drop file named by a directive: argument is the directive as
// given (after its digit or hex digits were taken out), whose text behind the
// letter and an optional ":" names the directory. Sets DropFileRead; raises
// errors 7, 9 and 4.
std::string ResolveDropFilePath(std::string_view argument, std::string_view fileName);

// Line n (from 1) of the text file at path, read afresh; empty past the end.
// Raises error 5 when the file cannot be read.
std::string ReadDropLine(const std::string& path, int n);

void ReadTextDropFile(std::string_view argument, std::string_view fileName,
                      const TextReaderParams& params);
void ReadOffsetDropFile(std::string_view argument, std::string_view fileName,
                        const OffsetReaderParams& params);
void ReadOldPcBoardFile(std::string_view argument, std::string_view fileName);
void ReadGtUserFile(std::string_view argument);
// DOOR32.SYS (/T): comm type on line 1 (0 local, 1 serial, 2 telnet), the
// caller's line as a descriptor on line 2, user record on 5, real name on 6,
// alias on 7, minutes left on 9.
void ReadDoor32File(std::string_view argument);

// The n-th blank-separated word of line (from 1); a line with fewer words
// gives its last word, a line starting with a blank an empty first word.
std::string NthWord(std::string_view line, int n);

// The single-precision number of the Microsoft Binary Format in four bytes:
// three of mantissa (low to high, the sign in bit 7 of the third), then the
// exponent, 0 meaning zero.
double MbfSingleToDouble(const uint8_t bytes[4]);

// Exit hook: after a lost carrier in a /P run with a remote caller, every byte
// of PCBoard.Sys from offset 9 on becomes a blank.
void DoorExitHandler();
