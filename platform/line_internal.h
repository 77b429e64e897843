// What the files of the caller's line share among themselves, and nobody else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/channel.h"

// Every line open now, for the idle wait, the flusher and the exit hook.
std::vector<HostLine*>& OpenLines();
// The carrier is gone: nothing more is read or sent, and the wait stops watching.
void MarkLineDown(HostLine& line, std::string_view why);
// Takes the telnet commands out of what was read, in place; the data left.
// Answers to the caller's requests go into the transmit buffer.
std::size_t FilterTelnet(HostLine& line, uint8_t* buffer, std::size_t count);
