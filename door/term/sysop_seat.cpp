#include "door/term/sysop_seat.h"

#include <algorithm>

#include "door/state/door_state.h"
#include "door/term/output.h"
#include "platform/console/sysop_terminal.h"
#include "platform/seat/seat.h"

SeatInfo DescribeDoorForSeat() {
  SeatInfo info;
  info.Node = TheDoor.NodeNumber;
  info.Caller = TheDoor.CallerNameKnown ? TheDoor.CallerName : std::string("Player Name Unknown");
  if (TheDoor.LocalOnly) {
    info.Mode = "local";
  } else {
    switch (TheTerminal.RemoteMode) {
      case TerminalMode::Ascii:
        info.Mode = "ASCII";
        break;
      case TerminalMode::Ansi:
        info.Mode = "ANSI";
        break;
      case TerminalMode::Avatar:
        info.Mode = "AVATAR";
        break;
      default:
        info.Mode = "Unknown";
        break;
    }
  }
  // Read without MinutesLeft, which marks the time as expired when it finds
  // none: a listing must change nothing.
  // -1 when the door knows no limit.
  info.MinutesLeft =
      TheDoor.TimeLimitKnown ? std::max(0, TheDoor.TimeLeftTicks / TicksPerMinute) : -1;
  return info;
}

void OpenDoorSeat() {
  // In remote play the status line keeps a short terminal's last row on
  // every viewer, whether or not the door has a terminal of its own.
  SysopTerminalSetStatusLine(!TheDoor.LocalOnly);
  SeatOpen(DescribeDoorForSeat);
}
