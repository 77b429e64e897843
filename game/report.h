// The geological report on a chosen site: its zone and first drilling depth,
// the survey charge the first time, and the question whether to drill.
#pragma once

#include "game/game_state.h"

// Sets move.DrillHere from the caller's answer, or returns without asking when
// the charge left Cash below zero.
void GeologicalReport(Move& move);
