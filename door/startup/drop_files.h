// The drop files of the BBS packages: one reader for line-oriented text files
// driven by a small record per format, one for files read at byte offsets,
// three fixed readers, and the rewrite of PCBoard.Sys after a lost carrier.
// Which directive reads which file with which reader is the table of
// drop_file_table.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What a text format needs besides its name, time, screen-length and port
// lines.
enum class TextExtraStep : uint8_t {
  None,
  DorInfo,         // the last name on line 8, behind the first
  ChainTxt,        // a local caller when line 15 starts with "0"; user number and
                   // real name (lines 1 and 3) for the status line
  CallInfoSecond,  // a local caller when line 28 says LOCAL
  Jumper,          // the last name on line 6; line 3 for the status line
  InfoTxt,         // a local caller when line 2 says LOCAL
  SfDoors,         // user number (line 1) for the status line; a local caller when
                   // line 5 starts with "0"
  CallInfoFirst,   // a local caller when line 21 says LOCAL
};

struct TextReaderParams {
  uint8_t NameLine = 0;
  uint8_t TimeLine = 0;
  bool TimeInMinutes = true;  // false: seconds
  uint8_t RowsLine = 0;       // 0: the format has none
  uint8_t PortLine = 0;
  uint8_t PortColumn = 0;  // the port digit's column: "0" local, "1"-"4" COM1-COM4
  TextExtraStep Extra = TextExtraStep::None;
};

enum class OffsetLayout : uint8_t {
  // The port byte "0"-"4" or 0-4 (and "L"), 0 meaning local.
  PortDigit,
  // The port byte counts from 0, a byte of its own says local (0) or remote;
  // the screen length is stored 2 short; the caller detail (36 bytes) is at
  // offset 0.
  PortIndexAndLocalFlag,
};

struct OffsetReaderParams {
  uint16_t NameOffset = 0;
  uint16_t NameLength = 0;
  uint16_t TimeOffset = 0;  // signed 16-bit little-endian minutes
  int32_t RowsOffset = -1;  // -1: the format has none
  uint16_t PortOffset = 0;
  uint16_t LocalFlagOffset = 0;  // PortIndexAndLocalFlag only
  OffsetLayout Layout = OffsetLayout::PortDigit;
  // The file is blanked from byte 9 on after a lost carrier (DoorExitHandler).
  bool BlankAfterLostCarrier = false;
};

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
void ReadGtUserFile(std::string_view argument, std::string_view fileName);
// DOOR32.SYS: comm type on line 1 (0 local, 1 serial, 2 telnet), the caller's
// line as a descriptor on line 2, user record on 5, real name on 6, alias on
// 7, minutes left on 9.
void ReadDoor32File(std::string_view argument, std::string_view fileName);

// The caller is remote on COM port number (from 1): the FOSSIL port counts
// from 0, and COM2 and COM4 are on IRQ 3 (the others keep the IRQ they have).
void RemoteOnComPort(int number);

// The n-th blank-separated word of line (from 1); a line with fewer words
// gives its last word, a line starting with a blank an empty first word.
std::string NthWord(std::string_view line, int n);

// The single-precision number of the Microsoft Binary Format in four bytes:
// three of mantissa (low to high, the sign in bit 7 of the third), then the
// exponent, 0 meaning zero.
double MbfSingleToDouble(const uint8_t bytes[4]);

// Exit hook: after a lost carrier with a remote caller, when the drop file
// read is one blanked then (PCBoard.Sys by offsets), every byte from offset 9
// on becomes a blank.
void DoorExitHandler();
