#include "door/shell/display_menu.h"

#include <string>

#include "door/startup/door_state.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "platform/host_exit.h"

namespace {

struct MenuEntry {
  char Key;
  const char* Text;
};

// In the order shown.
constexpr MenuEntry MenuEntries[] = {
    {'Q', "None - Exit game now"}, {'0', "ASCII text"},
    {'1', "ANSI Color"},           {'2', "ANSI Monochrome"},
    {'3', "AVATAR/1 Color"},       {'4', "AVATAR/1 Monochrome"},
    {'C', "Direct Video Color"},   {'M', "Direct Video Monochrome"},
};

bool InSet(const KeySet& keys, uint8_t key) {
  return keys.test(key);
}

uint8_t FoldUpper(uint8_t key) {
  return (key >= 'a' && key <= 'z') ? key - ('a' - 'A') : key;
}

// An entry whose key the menu does not take is left out, without a gap.
void ShowMenuChoice(const KeySet& working, char key, const char* text) {
  if (!InSet(working, static_cast<uint8_t>(key))) return;
  std::string line = "       \"";
  line += key;
  line += "\" ";
  line += text;
  DoorWrite(line, true);
}

// While a caller is on line the console stays in direct video and follows only
// the colour choice; at the console the sysop's own screen takes the emulation.
void ApplyDisplayChoice(bool localColorValue, bool remoteColorValue, TerminalMode mode) {
  Term.LocalColor = localColorValue;
  if (Door.LocalOnly) {
    SetLocalMode(mode);
  } else {
    Term.RemoteColor = remoteColorValue;
    Term.RemoteMode = mode;
  }
}

void ChooseDirectVideo(bool color) {
  Term.RemoteMode = TerminalMode::None;
  Term.LocalMode = TerminalMode::DirectVideo;
  Term.LocalColor = color;
}

}  // namespace

void CheckScreenSize(uint8_t RowsNeeded) {
  DoorWrite("", true);
  DoorWrite("Your setup shows that your screen only displays " + IntToText(Door.ScreenRows, 0) +
                " lines.",
            true);
  DoorWrite("This game requires a minimum of " + IntToText(RowsNeeded, 0) + " lines.", true);
  DoorWrite("Check your BBS settings and make the needed changes before trying again.", true);
  DoorWrite("Thank you.  Please press almost any key to return to your BBS. ", false);
  FlushInput();
  DoorReadKey();
  DoorWrite("", true);
  DoorWrite("", true);
  DoorWrite("Please wait... returning to the BBS.", true);
  HostExit(0);
}

void ChooseDisplayMode(KeySet AcceptedKeys) {
  KeySet working = AcceptedKeys;
  DoorWrite("", true);
  DoorWrite("Before we get started, please pick a display mode: ", true);
  DoorWrite("", true);
  // Direct video draws on the PC's own screen, which only the sysop sees.
  if (Door.LocalOnly) {
    working.set('C');
    working.set('M');
  }
  for (const MenuEntry& entry : MenuEntries) ShowMenuChoice(working, entry.Key, entry.Text);
  DoorWrite("", true);

  uint8_t key;
  do {
    key = FoldUpper(DoorReadKey());
  } while (!InSet(working, key));

  switch (key) {
    case 'Q':
      HostExit(0);
    case '0':
      if (Door.LocalOnly)
        SetLocalMode(TerminalMode::Ascii);
      else
        Term.RemoteMode = TerminalMode::Ascii;
      break;
    case '1':
      ApplyDisplayChoice(true, true, TerminalMode::Ansi);
      break;
    case '2':
      ApplyDisplayChoice(false, false, TerminalMode::Ansi);
      break;
    case '3':
      ApplyDisplayChoice(true, true, TerminalMode::Avatar);
      break;
    case '4':
      ApplyDisplayChoice(false, false, TerminalMode::Avatar);
      break;
    case 'C':
      ChooseDirectVideo(true);
      break;
    case 'M':
      ChooseDirectVideo(false);
      break;
    default:
      // A caller's set may hold keys the menu has no entry for; such a key
      // chooses nothing and the display stays as it was.
      break;
  }

  DoorWrite("", true);
  DoorColor(10, 15);
  DoorWrite("Thank you.  Please enjoy the game.", true);
}
