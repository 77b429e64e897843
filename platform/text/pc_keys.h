// PC keystrokes as the BIOS keyboard service gives them: a character code and
// a scan code, and the names of the extended keys. Shared by the sysop's
// keyboard, which makes them, and the trace, which names them.
#pragma once

#include <cstdint>
#include <string_view>

struct Keystroke {
  uint8_t Char = 0;  // character code; 0 for an extended key
  uint8_t Scan = 0;  // PC scan code (0 where the byte had none)
  bool operator==(const Keystroke&) const = default;
};

// Scan codes of the extended keys.
inline constexpr uint8_t ScanF1 = 0x3B, ScanF2 = 0x3C, ScanF3 = 0x3D, ScanF4 = 0x3E, ScanF5 = 0x3F,
                         ScanF6 = 0x40, ScanF7 = 0x41, ScanF8 = 0x42, ScanF9 = 0x43, ScanF10 = 0x44,
                         ScanF11 = 0x85, ScanF12 = 0x86, ScanUp = 0x48, ScanDown = 0x50,
                         ScanLeft = 0x4B, ScanRight = 0x4D, ScanHome = 0x47, ScanEnd = 0x4F,
                         ScanPgUp = 0x49, ScanPgDn = 0x51, ScanIns = 0x52, ScanDel = 0x53;

// The key's name ("F9", "Up", "PgDn"), or "" for a scan code without one.
std::string_view ExtendedKeyName(uint8_t scan);
