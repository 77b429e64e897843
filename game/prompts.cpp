/*
 * Waits for a yes or no key and formats whole dollars as money.
 */
#include "game/prompts.h"

#include "door/term/input.h"
#include "door/term/output.h"
#include "platform/text/ascii.h"

bool ReadYesNo() {
  for (;;) {
    const uint8_t key = AsciiUpper(DoorReadKey());
    if (key == 'Y') return true;
    if (key == 'N') return false;
  }
}

// The width leaves out the cents: 90000 in width 6 takes nine columns.
std::string MoneyText(int32_t dollars, uint8_t width) {
  return IntToText(dollars, width) + ".00";
}
