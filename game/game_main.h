// The game's main routine: the display set-up, the title, and the play-again loop.
#pragma once

// Runs once the door has started; ends the program with exit code 0.
[[noreturn]] void GameMain();
// Shows DERRIKON.INS from the program's directory, or tells the caller it is missing.
void ShowInstructions();
