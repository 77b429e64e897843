// Drilling one well: the drilling panel and the rig, the target depth, one
// chance to go deeper, then the strike or the dry hole and the balance sheet.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/game_state.h"

// Drills the site the move names; afterwards the site can never be chosen again.
void DrillWell(const Move& move);
// The rig picture in the right panel (whole screen as window).
void DrawRig();
// The depth typed in the dialog as a signed 32-bit number; 0 when the text is
// not a valid number (blanks around it are allowed).
int32_t DepthFromText(std::string_view text);
