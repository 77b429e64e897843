/*
 * Shows the opening screen and plays marked-up text files to the caller. ShowTextFile reads one
 * line at a time, lets KindOf choose an action from its first character, applies the colors in its
 * columns, and then clears, pauses, ends or writes text. One aborted flag runs through the whole
 * display: Escape sets it during text or at a pause, and each loop stops on it. FlushInput comes
 * before each prompt's key read so that earlier typing does not answer it.
 */
#include "door/shell/title.h"

#include <string>

#include "door/state/door_state.h"
#include "door/term/colors.h"
#include "door/term/files.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "platform/text/ascii.h"

namespace {

constexpr uint8_t EscapeKey = 27;
constexpr std::size_t MaxLineLength = 255;
// Column 8 onward is the text of a + or - line.
constexpr std::size_t TextColumn = 8;

enum class LineKind { TextLine, ClearLine, PauseLine, EndLine, WindowLine, CommentLine };

LineKind KindOf(char command) {
  switch (AsciiUpper(static_cast<uint8_t>(command))) {
    case '+':
    case '-':
      return LineKind::TextLine;
    case 'C':
      return LineKind::ClearLine;
    case 'B':
      return LineKind::PauseLine;
    case 'E':
      return LineKind::EndLine;
    case 'W':
      return LineKind::WindowLine;
    default:
      return LineKind::CommentLine;
  }
}

// Columns 3, 4 and 6 carry the line's colors; a space there changes nothing.
void ApplyLineColors(const std::string& line) {
  // The line "+ 1E F Hello" sets background 1, calls DoorColor with 14 and 15, and writes Hello
  // from column 8. DoorColor takes its two values together, so a blank in either column leaves
  // both unchanged.
  if (line.size() >= 3 && line[2] != ' ') DoorBackground(HexDigitValue(line[2]));
  if (line.size() >= 6 && line[3] != ' ' && line[5] != ' ')
    DoorColor(HexDigitValue(line[3]), HexDigitValue(line[5]));
}

// Keys typed while text is sent: Escape ends the display, a space holds it
// until the next key, anything else is dropped.
void TakeKeysWhileWriting(bool& aborted) {
  while (!aborted && DoorKeyPressed()) {
    const uint8_t key = DoorReadKey();
    if (key == EscapeKey) {
      aborted = true;
    } else if (key == ' ') {
      // Emptying the queue first makes the hold wait for a new key, so a run of spaces does not
      // release it at once.
      FlushInput();
      if (DoorReadKey() == EscapeKey) aborted = true;
      FlushInput();
    } else {
      FlushInput();
    }
  }
}

void WriteText(const std::string& line, bool& aborted) {
  // Column 8 is index 7, so a line of seven characters or fewer writes no text; a + line still
  // ends its row.
  if (line.size() < TextColumn) return;
  for (std::size_t i = TextColumn - 1; i < line.size() && !aborted; ++i) {
    // One character at a time, so Escape or a space takes effect between characters instead of at
    // the end of the line.
    DoorWrite(std::string(1, line[i]), false);
    TakeKeysWhileWriting(aborted);
  }
}

void Pause(bool& aborted) {
  DoorWrite("Press almost any key to continue.", false);
  FlushInput();
  if (DoorReadKey() == EscapeKey) aborted = true;
  DoorLineStart();
  DoorClearEol();
}

void EndOfDisplay() {
  DoorWrite("", true);
  DoorWrite("Press almost any key to continue game.", false);
  FlushInput();
  DoorReadKey();
}

}  // namespace

bool ShowTitle(bool OfferInstructions) {
  // The console shows the title screen whether or not the sysop watches the call.
  const bool savedEcho = TheDoor.LocalEcho;
  if (!TheDoor.LocalOnly) TheDoor.LocalEcho = true;

  DoorBackground(Black);
  DoorColor(Yellow, White);
  DoorClearScreen();
  DoorWrite(ProductName(), false);
  DoorColor(Cyan, LightGray);
  DoorWrite(" version " + ProductVersion() + ".", true);
  DoorWrite("", true);
  DoorAttr(White);
  DoorWrite("BBS Kevanto Interface", false);
  DoorColor(Cyan, LightGray);
  DoorWrite(" version 2.06.", true);
  DoorWrite("", true);

  DoorGotoXY(1, TheDoor.ScreenRows);
  DoorColor(LightMagenta, LightGray);
  if (OfferInstructions)
    DoorWrite("Press \"I\" for instructions, or almost any other key to begin. ", false);
  else
    DoorWrite("Press almost any key to begin. ", false);
  FlushInput();
  const uint8_t key = AsciiUpper(DoorReadKey());

  // Put back before returning, so the forced echo lasts for this screen alone.
  TheDoor.LocalEcho = savedEcho;
  return key == 'I';
}

void ShowTextFile(std::string_view Path) {
  const std::string path(Path);
  if (!FileExists(path)) return;

  DosTextFile file;
  file.Name = path;
  if (OpenTextWithRetry(file, OpenRead, OpenAction::Existing) != 0) return;

  bool aborted = false;
  std::string line;
  while (!aborted && ReadTextLine(file, line)) {
    if (line.size() > MaxLineLength) line.resize(MaxLineLength);
    // An empty line has no command character, and line[0] below relies on there being one.
    if (line.empty()) continue;

    const LineKind kind = KindOf(line[0]);
    if (kind == LineKind::WindowLine) {
      if (line.size() >= 2 && AsciiUpper(static_cast<uint8_t>(line[1])) == 'F')
        DoorWindow(1, 1, 80, TheDoor.ScreenRows);
    } else if (kind != LineKind::CommentLine) {
      ApplyLineColors(line);
      switch (kind) {
        case LineKind::ClearLine:
          DoorClearScreen();
          break;
        case LineKind::PauseLine:
          Pause(aborted);
          break;
        case LineKind::EndLine:
          EndOfDisplay();
          break;
        default:
          WriteText(line, aborted);
          // A - line leaves the cursor after its text, so the next line's text continues on the
          // same row.
          if (line[0] == '+' && !aborted) DoorWrite("", true);
          break;
      }
    }
    // The breaks above leave only the switch; this one leaves the loop, so nothing after an E line
    // is read.
    if (kind == LineKind::EndLine) break;
  }
  CloseText(file);
}
