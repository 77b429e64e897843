// The screen-size check and the display-mode menu.
#pragma once

#include <bitset>
#include <cstdint>

using KeySet = std::bitset<256>;

[[noreturn]] void CheckScreenSize(uint8_t RowsNeeded);
void ChooseDisplayMode(KeySet AcceptedKeys);
