#include "door/shell/missing_file.h"

#include "door/state/door_state.h"
#include "door/term/colors.h"
#include "door/term/input.h"
#include "door/term/output.h"

void ReportMissingFile(std::string_view name) {
  DoorWindow(1, 1, 80, TheDoor.ScreenRows);
  DoorClearScreen();
  DoorColor(Cyan, LightGray);
  DoorBackground(Black);
  DoorWrite("Unable to find the file : ", false);
  DoorAttr(White);
  // A text shown to the caller: its first 79 characters, as every such name.
  DoorWrite(name.substr(0, PathCapacity), true);
  DoorColor(Cyan, LightGray);
  DoorWrite("Please notify SysOp.  Press almost any key to continue.", false);
  FlushInput();
  DoorReadKey();
}
