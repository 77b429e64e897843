// The words spoken on the sysop's seat, between a running door and a watcher
// (`derrikon --watch`). Each message is a kind byte, a payload length (two
// bytes, high byte first) and the payload:
//
//   door to watcher
//     'I' who is playing: "pid TAB node TAB minutes left TAB since TAB mode TAB caller"
//         (numbers in decimal, since in seconds of the epoch, node 0 when the
//         drop file gave none); sent first, on every connection
//     'V' the version of these words, in decimal; right behind the 'I'
//     'S' bytes for the watcher's terminal, as they stand
//     'E' the door's end: "exit code TAB reason"; the last message
//     'R' a refusal, in words; the connection is closed after it
//   watcher to door
//     'V' the watcher's version of these words, once, before its first 'A';
//         sent only to a door that sent its own
//     'A' attach or resize: columns and rows (two bytes each, high byte
//         first) and a flags byte (bit 0: the terminal takes UTF-8)
//     'K' keystrokes, two bytes each: the character code and the PC scan code
//
// The 'I' and 'R' stay as they are whatever the version, so that programs of
// different installations can still list a door and say why they part. Doors
// from before the version was said send no 'V' and spoke what version 1
// speaks; a watcher sends its 'V' only to a door that sent one, since those
// doors took any other kind as a broken rule.
//
// A connection that only reads the 'I' and goes is a listing. The door reads
// nothing else: any other kind, an 'A' of the wrong length or a 'K' of an odd
// length or over SeatMaxKeys keys ends that watcher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/keyboard.h"

inline constexpr std::size_t SeatHeaderSize = 3;
// Raised with every change to the messages above.
inline constexpr int SeatWireVersion = 1;
inline constexpr std::size_t SeatMaxPayload = 0xFFFF;
// Keystrokes in one 'K': a terminal's read holds far fewer.
inline constexpr std::size_t SeatMaxKeys = 256;
// The largest terminal a watcher may say it has; a larger one is taken as this.
inline constexpr int SeatMaxSide = 1000;

// One message; a payload longer than SeatMaxPayload is cut (screen bytes are
// split by SeatScreenBytes instead).
std::string SeatMessage(char kind, std::string_view payload);
// Screen bytes as as many 'S' messages as they need.
std::string SeatScreenBytes(std::string_view bytes);
std::string SeatAttachMessage(int columns, int rows, bool utf8);
std::string SeatKeysMessage(const std::vector<Keystroke>& keys);
std::string SeatVersionMessage();
// A 'V''s payload: a decimal number from 1 up.
bool SeatParseVersion(std::string_view payload, int& version);
// What a door and a watcher of different versions say, each on its side: the
// door's process id names the program the door runs.
std::string SeatOtherVersionWords(int doorVersion, int watcherVersion, long doorPid);

// Splits what arrives into whole messages. The buffer holds at most one
// unfinished message: the reader never grows past a header and a payload.
struct SeatMessageReader {
  std::string Buffer;
  bool Broken = false;  // a message out of the rules: nothing more is taken
};
struct SeatIncoming {
  char Kind = 0;
  std::string Payload;
};
// Appends bytes; out gets every message completed by them. maxPayload bounds
// what is accepted (a longer length breaks the reader).
void SeatReaderFeed(SeatMessageReader& r, std::string_view bytes, std::vector<SeatIncoming>& out,
                    std::size_t maxPayload = SeatMaxPayload);

// What the door takes from a watcher.
struct SeatWatcherInput {
  SeatMessageReader Reader;
  bool Attached = false;  // an 'A' came: the watcher wants the picture
  int Columns = 80, Rows = 25;
  bool Utf8 = false;
  bool Resized = false;  // set by every 'A'; whoever draws clears it
  int Version = 0;       // the watcher's 'V'; 0 until it sends one
};
// Takes a watcher's bytes: sizes are noted, keystrokes go to kb (within its
// bound, as the terminal's keys go). False once the watcher broke the rules.
bool SeatWatcherFeed(SeatWatcherInput& in, std::string_view bytes, Keyboard& kb);

// The door as a listing shows it.
struct SeatInfo {
  long Pid = 0;
  int Node = 0;  // 0: the drop file gave none
  int MinutesLeft = 0;
  long long Since = 0;  // seconds of the epoch
  std::string Mode;     // the display mode, in words
  std::string Caller;
};
std::string SeatInfoPayload(const SeatInfo& info);
bool SeatParseInfo(std::string_view payload, SeatInfo& info);
