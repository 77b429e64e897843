#include "game/prompts.h"

#include "door/term/input.h"
#include "game/game_state.h"

bool ReadYesNo() {
  for (;;) {
    Game.LastKey = static_cast<char>(UpCase(DoorReadKey()));
    if (Game.LastKey == 'Y') return true;
    if (Game.LastKey == 'N') return false;
  }
}
