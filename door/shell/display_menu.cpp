#include "door/shell/display_menu.h"

#include <string>

#include "door/comm/comm.h"
#include "door/state/door_state.h"
#include "door/term/colors.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "platform/host/host_exit.h"
#include "platform/text/ascii.h"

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
// the color choice; at the console the sysop's own screen takes the emulation.
void ApplyDisplayChoice(bool localColorValue, bool remoteColorValue, TerminalMode mode) {
  TheTerminal.LocalColor = localColorValue;
  if (TheDoor.LocalOnly) {
    SetLocalMode(mode);
  } else {
    TheTerminal.RemoteColor = remoteColorValue;
    TheTerminal.RemoteMode = mode;
  }
}

void ChooseDirectVideo(bool color) {
  TheTerminal.RemoteMode = TerminalMode::None;
  TheTerminal.LocalMode = TerminalMode::DirectVideo;
  TheTerminal.LocalColor = color;
}

}  // namespace

void CheckScreenSize(uint8_t RowsNeeded) {
  DoorWrite("", true);
  DoorWrite("Your setup shows that your screen only displays " + IntToText(TheDoor.ScreenRows, 0) +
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
  if (TheDoor.LocalOnly) {
    working.set('C');
    working.set('M');
  }
  for (const MenuEntry& entry : MenuEntries) ShowMenuChoice(working, entry.Key, entry.Text);
  DoorWrite("", true);

  uint8_t key;
  do {
    key = AsciiUpper(DoorReadKey());
  } while (!InSet(working, key));

  switch (key) {
    case 'Q':
      HostExit(0);
    case '0':
      if (TheDoor.LocalOnly)
        SetLocalMode(TerminalMode::Ascii);
      else
        TheTerminal.RemoteMode = TerminalMode::Ascii;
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

  // AVATAR/1 commands carry raw bytes: its terminals take code page 437 as it is.
  CommGlyphsAsIs(TheTerminal.RemoteMode == TerminalMode::Avatar);

  DoorWrite("", true);
  DoorColor(LightGreen, White);
  DoorWrite("Thank you.  Please enjoy the game.", true);
}
