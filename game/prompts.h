// Small pieces shared by the game's screens and prompts.
#pragma once

#include <cstdint>
#include <string>

// Reads keys, upper-cased, until Y or N arrives; other keys are
// ignored without a beep. True for Y.
bool ReadYesNo();

// A sum of money: whole dollars right-aligned in width, then ".00".
std::string MoneyText(int32_t dollars, uint8_t width);
