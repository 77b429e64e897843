#include "game/prompts.h"

#include "door/term/input.h"

bool ReadYesNo() {
  for (;;) {
    const uint8_t key = UpCase(DoorReadKey());
    if (key == 'Y') return true;
    if (key == 'N') return false;
  }
}
