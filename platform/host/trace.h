// The sysop's trace of one run: a plain-text file, one event a line, for
// telling afterwards what happened on a node. Off unless DERRIKON_TRACE names
// a file; then the bytes crossing the caller's line, the keys of both sides,
// the line's events, the sysop's keys and the reason for the end are appended
// to it. Nothing of it goes to the caller or to the sysop's screen.
//
// A line: local date and time, seconds since the trace started, the process,
// the kind of event, and its data with every byte outside printable ASCII
// escaped (\r, \n, \t, \\ and \xHH), for example
//   1993-01-02 03:04:05.06     1.500s [4242] rx    \x1b[A
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Lines waiting for the file. When it stops taking them, newer lines are
// dropped (and counted) rather than the door held up.
inline constexpr std::size_t TraceBufferCapacity = 64 * 1024;
// Waiting lines go out at every wait, at the end, and as soon as this many wait.
inline constexpr std::size_t TraceFlushThreshold = 16 * 1024;
// How long the end of the program waits for the file to take the last lines.
inline constexpr int TraceExitDrainMs = 1000;

struct TraceState {
  bool On = false;
  int Fd = -1;
  std::string Pending;  // whole lines not yet written
  int64_t StartNs = 0;  // clock reading when the trace began
  uint64_t Dropped = 0;
  std::string EndReason;  // the first reason given for the end, kept with the trace off too
  bool ExitWritten = false;
};

extern TraceState TheTrace;

// Opens the file that DERRIKON_TRACE names, when it names one, and writes the
// opening lines with the command line. A file that cannot be opened gives one
// line on standard error and no trace; the door goes on.
void TraceStartFromEnvironment(int argc, char** argv);
// Opens path for appending (created, mode 0600, when missing) and starts the
// trace; false, with the line on standard error, when it cannot. A terminal
// is refused: the trace must never land on somebody's screen.
bool TraceOpen(const std::string& path, std::string_view commandLine);

// One event; text is escaped. Nothing happens when the trace is off.
void TraceEvent(std::string_view kind, std::string_view text);
// Bytes that crossed the caller's line in one read or write; a space at either
// end of the chunk is written \x20, so that it can be seen.
void TraceBytes(std::string_view kind, const uint8_t* bytes, std::size_t count);
// A keystroke of one side: side is "caller" or "sysop".
void TraceKey(std::string_view side, uint8_t ch, uint8_t scan);
// Why the program is about to end. Only the first reason given counts: it is
// written at once and repeated on the exit line; later ones are ignored. It
// is kept (in EndReason) when the trace is off as well.
void TraceEndReason(std::string_view reason);
// The exit line with the code, then what waits goes out within
// TraceExitDrainMs. Written once.
void TraceExit(int code);
// Writes what the file takes now, without waiting (the idle flusher).
void TraceFlush();
// Closes the trace and forgets everything (tests).
void TraceReset();

// What a line's descriptors are, for the line's opening event: "fd 5
// (socket)", or "in fd 0 (terminal), out fd 1 (pipe)".
std::string TraceDescribeChannel(int inFd, int outFd);

// Bytes in the trace's printable form.
std::string TraceEscape(std::string_view bytes);
// A keystroke's name: F1-F12, the cursor and editing keys by name, other
// extended keys (character 0, a scan code) by scan code, a space as "Space",
// any other character escaped. A caller's byte has scan code 0.
std::string TraceKeyName(uint8_t ch, uint8_t scan);
