// What the files of the caller's line share among themselves, and nobody else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/line/channel.h"

// Every line open now, for the idle wait, the flusher and the exit hook.
std::vector<HostLine*>& OpenLines();
// The carrier is gone: nothing more is read or sent, and the wait stops watching.
void MarkLineDown(HostLine& line, std::string_view why);
// How many bytes the transmit buffer may hold now.
inline std::size_t LineTxLimit(const HostLine& line) {
  return LineTranslates(line) ? LineTxUtf8Capacity : LineTxCapacity;
}
// The transmit buffer, allocated or grown to LineTxLimit before a byte goes in.
uint8_t* LineTxBuffer(HostLine& line);
// Takes the telnet commands out of what was read, in place; the data left.
// Answers to the caller's requests go into the transmit buffer.
std::size_t FilterTelnet(HostLine& line, uint8_t* buffer, std::size_t count);
// Puts the door's telnet offer (TelnetOfferBytes) in the transmit buffer of a
// line that has just opened speaking telnet.
void LineOfferTelnet(HostLine& line);

// The caller's character set (platform/line_charset.cpp).
// Reads what has arrived while the terminal's answers are awaited: answers
// taken, keys held.
void LineQuestionInput(HostLine& line);
// The keys of one read, in place, once the question is over: reports taken
// out, a UTF-8 caller's characters decoded. The number left. more: the read
// came back full, and the rest is read next.
std::size_t LineCharsetKeys(HostLine& line, uint8_t* bytes, std::size_t count, bool more);
// A read found nothing more: what the report parser held goes on as keys or
// is dropped (ReportEndOfInput); the keys given, up to max.
std::size_t LineCharsetNothingMore(HostLine& line, uint8_t* buffer, std::size_t max);
// Keys held during the question, up to max, before anything the kernel holds.
std::size_t LineTakeHeldKeys(HostLine& line, uint8_t* buffer, std::size_t max);
