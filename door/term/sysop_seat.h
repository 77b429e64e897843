// The door's side of the sysop's seat: what a listing of running doors shows
// of this one.
#pragma once

#include "platform/seat/seat_wire.h"

// Node, caller, display mode and minutes left, as the sysop's status line knows them.
SeatInfo DescribeDoorForSeat();
// Offers the seat (platform/seat.h); nothing of it reaches the caller.
void OpenDoorSeat();
