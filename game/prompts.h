// Small pieces shared by the game's prompts.
#pragma once

#include <cstdint>

// Upper case of a key: only a to z change.
inline uint8_t UpCase(uint8_t key) {
  return (key >= 'a' && key <= 'z') ? static_cast<uint8_t>(key - 'a' + 'A') : key;
}

// Reads keys, upper-cased, until Y or N arrives; other keys are
// ignored without a beep. True for Y.
bool ReadYesNo();
