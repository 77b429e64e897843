// The fuzz targets: each takes any bytes to one of the door's parsers along
// the path the program itself takes, and checks what must hold whatever the
// bytes were. The same functions run under libFuzzer (one program per target,
// built with clang by `make fuzz`) and in the test build, which replays every
// input kept under fuzz/regressions/ and fuzz/corpus/ through them.
//
// A target returns 0, or -1 for an input outside its reach (libFuzzer then
// keeps it out of the corpus). An invariant that does not hold goes to
// FuzzFail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "door/startup/drop_file_table.h"

// Start-up (fuzz/startup_targets.cpp). The command line: one argument per
// line. The drop-file readers: the first line is the command line, its
// arguments separated by blanks, and the rest of the input is the drop file,
// written under the name the drop-file directive reads. In both, "%D" stands
// for the scratch directory, and a line (or word) "#nofossil" takes the FOSSIL
// driver away instead of being passed on.
// One drop-file target per reader of the directive table: a new directive
// with a reader of its own needs a target here, and each needs seeds (the
// replay test checks both).
int FuzzCommandLine(const uint8_t* data, std::size_t size);
int FuzzTextDropFile(const uint8_t* data, std::size_t size);
int FuzzOffsetDropFile(const uint8_t* data, std::size_t size);
int FuzzOldPcBoardFile(const uint8_t* data, std::size_t size);
int FuzzGtUserFile(const uint8_t* data, std::size_t size);
int FuzzDoor32File(const uint8_t* data, std::size_t size);
// The target that fuzzes a drop-file reader, by its folder name; empty for a
// directive that reads no file.
std::string_view DropFileFuzzTarget(DropReader reader);

// The sysop's key decoder (fuzz/keyboard_target.cpp): records of a delay, a
// length and that many bytes.
int FuzzKeyboard(const uint8_t* data, std::size_t size);

// Telnet on the caller's line (fuzz/telnet_targets.cpp): the receiving filter
// over any bytes; and a line that speaks telnet, with records of who sends
// (bit 0 of a byte: 0 the caller, 1 the door), a length and that many bytes.
int FuzzTelnetFilter(const uint8_t* data, std::size_t size);
int FuzzTelnetLine(const uint8_t* data, std::size_t size);

// The caller's character set (fuzz/charset_targets.cpp): the caller's bytes
// through the parser of cursor reports (the first byte sets the length of the
// reads), and through the decoder of a UTF-8 caller's keys.
int FuzzCursorReports(const uint8_t* data, std::size_t size);
int FuzzUtf8Keys(const uint8_t* data, std::size_t size);

// The instructions pager (fuzz/pager_target.cpp): a header line, then the file.
int FuzzPager(const uint8_t* data, std::size_t size);

// The hall of fame (fuzz/hall_of_fame_target.cpp): eight bytes of the game's
// end, then the data file.
int FuzzHallOfFame(const uint8_t* data, std::size_t size);

// The depth dialog's line and number (fuzz/depth_target.cpp): the caller's keys.
int FuzzDepthEntry(const uint8_t* data, std::size_t size);

// What the door reads from a watcher on the sysop's seat
// (fuzz/seat_target.cpp): records of a length and that many bytes, one read each.
int FuzzSeatWatcher(const uint8_t* data, std::size_t size);

// The league (fuzz/league_targets.cpp): a packet that came (a byte of how
// to take it, then the file), the stored table, and LEAGUE.CFG.
int FuzzLeaguePacket(const uint8_t* data, std::size_t size);
int FuzzLeagueTable(const uint8_t* data, std::size_t size);
int FuzzLeagueConfig(const uint8_t* data, std::size_t size);

// The door server (fuzz/rlogin_target.cpp): a byte of the reads' length, then
// what a board sends: the handshake and the stream after it.
int FuzzRloginHandshake(const uint8_t* data, std::size_t size);

struct FuzzTarget {
  std::string_view Name;  // the folder under fuzz/corpus and fuzz/regressions
  int (*Run)(const uint8_t* data, std::size_t size);
};
std::span<const FuzzTarget> AllFuzzTargets();

// An invariant broken: the handler reports what and does not return. By
// default the message goes to standard error and the process aborts, which
// libFuzzer records as a crash with its input; the replay test throws instead.
using FuzzFailureHandler = void (*)(std::string_view what);
void SetFuzzFailureHandler(FuzzFailureHandler handler);
[[noreturn]] void FuzzFail(std::string_view what);
inline void FuzzCheck(bool holds, const char* what) {
  if (!holds) FuzzFail(what);
}
