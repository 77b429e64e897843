// Start-up problems: the sysop's screen that says what went wrong, an entry in
// the error log, and the way back to the BBS with exit code 255.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/clock.h"

// The message of a start-up error code; text fills the codes whose message
// takes one (3, 4, 5, 9 and 18).
std::string StartupErrorMessage(uint8_t code, std::string_view text);

// Shows the error on the local console, appends it to the error log before
// saying so, waits five seconds and ends the program with exit code 255. A
// SIGTERM or SIGINT during the wait ends it with 128 plus the signal, SIGHUP
// with 255, as the wait would have. Never returns. A hint, when given, follows
// the reason on standard error as a line of its own (neither the screen nor
// the log holds it: their layout is fixed).
[[noreturn]] void FatalError(uint8_t code, std::string_view text, std::string_view hint = {});

// Where the sysop's screen is depends on the caller's line, which start-up
// finds out; the program's entry opens it afterwards, and a start-up error
// opens it first through this routine, so that its report is seen.
void SetFatalErrorScreen(void (*openScreen)());

// Adds the five-line entry for message to the entry FatalError appends to the
// log, and shows the message on the console.
void WriteLogEntry(uint8_t code, std::string_view message);

// A moment as the error log's entries give it: "14:5:7  4/9/2026" (the time
// of time, the date of date).
std::string ErrorLogTime(const LocalDateTime& time, const LocalDateTime& date);

// Appends entry (lines ending in CR LF) to the error log in one write under
// the log's lock, a final Ctrl-Z kept last; a log that cannot be written is
// left alone. The league's settings the door cannot use are logged so.
void AppendErrorLogEntry(std::string entry);

// Takes the error log's place from the environment variable BKILOG.
void LocateErrorLog();

// Back to load time: no error being reported, no screen routine, no log open
// (one left open is closed unwritten) (tests).
void ResetFatalErrorState();
