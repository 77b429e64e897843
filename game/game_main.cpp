/*
 * Checks the screen, lets the caller choose a display mode, shows the title, and then plays games
 * until EndOfGame returns false. Each round starts from NewField, and its final Cash and WellNo
 * decide what EndOfGame is told.
 */
#include "game/game_main.h"

#include <string>

#include "door/mtask/multitasker.h"
#include "door/shell/display_menu.h"
#include "door/shell/end_of_game.h"
#include "door/shell/missing_file.h"
#include "door/shell/title.h"
#include "door/state/door_files.h"
#include "door/state/door_state.h"
#include "door/term/files.h"
#include "game/field.h"
#include "game/game_state.h"
#include "game/turn_loop.h"
#include "platform/host/host_exit.h"

namespace {

// The error message for a wrong drilling depth reaches row 23.
constexpr uint8_t RowsNeeded = 23;

// Keys 3 and 4 are accepted only when avatarAllowed is set.
KeySet DisplayKeys(bool avatarAllowed) {
  KeySet keys;
  for (char key : {'1', '2', 'Q'}) keys.set(static_cast<uint8_t>(key));
  if (avatarAllowed) {
    keys.set('3');
    keys.set('4');
  }
  return keys;
}

}  // namespace

void ShowInstructions() {
  const std::string name(DoorFileName(DoorFileId::Instructions));
  const std::string path = TheMultitasker.ProgramDir + name;
  if (FileExists(path))
    ShowTextFile(path);
  else
    ReportMissingFile(name);
}

void GameMain() {
  if (TheDoor.ScreenRows < RowsNeeded) CheckScreenSize(RowsNeeded);
  ChooseDisplayMode(DisplayKeys(TheDoor.AvatarAllowed));
  if (ShowTitle(true)) ShowInstructions();
  bool again = true;
  while (again) {
    // Resets Cash and WellNo, so the eligibility test below sees this round alone.
    NewField();
    PlayGame();
    // Only a game with at least one well and money left may enter the hall of fame.
    const bool eligible = TheGame.Cash > 0 && TheGame.WellNo > 1;
    again = EndOfGame(TheGame.Cash, "Drillers", eligible, false, true);
  }
  // GameMain is declared noreturn, so control must not run past this call.
  HostExit(0);
}
