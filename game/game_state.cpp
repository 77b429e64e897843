/*
 * Holds the one game state; its reset covers even what NewField keeps.
 */
#include "game/game_state.h"

GameState TheGame;

void ResetGameState() {
  TheGame = GameState{};
}
