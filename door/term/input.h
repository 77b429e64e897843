// Keys from either side with the inactivity and carrier watchdog, and a line
// editor with echo.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int32_t BellTicks = 1092;     // one minute without a key
inline constexpr int32_t TimeoutTicks = 2184;  // two more minutes after the bell

bool LocalKeyWaiting();
uint8_t DoorReadKey();
bool DoorKeyPressed();
void FlushInput();
void DoorReadLine(std::string& text);
[[noreturn]] void DoorTimeout(bool bell);

// Puts the input state back to load time: no key wait in progress (tests).
void ResetInputState();
