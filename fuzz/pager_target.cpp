// The instructions pager over any file, with a caller on line who answers
// every prompt. The input's first line is a header: the display mode the
// caller picked ("0" ASCII, "1" ANSI color, "2" ANSI mono, "3" AVATAR color,
// "4" AVATAR mono; other bytes count from "0" modulo 5), the screen length as
// one byte, then pairs of bytes: how many bytes the door sends before the
// caller types, and the key. The rest of the input is the file.
//
// The pager always comes back to the game; the sysop's console keeps its
// cursor in its window; and unless the caller pressed Escape, every text
// character up to the first E line reaches the caller, in order.
#include <string>

#include "door/shell/title.h"
#include "door/state/door_state.h"
#include "door/term/output.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "platform/host/host_exit.h"
#include "platform/line/fossil.h"
#include "platform/text/ascii.h"
#include "platform/text/console.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr uint8_t Escape = 27;

void PickDisplayMode(uint8_t choice) {
  const int mode = static_cast<uint8_t>(choice - '0') % 5;
  TheTerminal.RemoteMode = mode == 0   ? TerminalMode::Ascii
                           : mode <= 2 ? TerminalMode::Ansi
                                       : TerminalMode::Avatar;
  TheTerminal.RemoteColor = mode == 1 || mode == 3;
  TheTerminal.LocalColor = TheTerminal.RemoteColor;
}

// The characters of the + and - lines that the pager writes when nobody
// stops it: columns 8 to 255 of each, up to the first E line.
std::string TextShown(std::string_view file) {
  std::string shown;
  for (const std::string& whole : TextFileLines(file)) {
    const std::string_view line = std::string_view(whole).substr(0, 255);
    if (line.empty()) continue;
    const char kind = AsciiUpper(line[0]);
    if (kind == 'E') break;
    if ((kind == '+' || kind == '-') && line.size() > 7) shown.append(line.substr(7));
  }
  return shown;
}

bool IsSubsequence(std::string_view part, std::string_view whole) {
  std::size_t at = 0;
  for (const char c : whole)
    if (at < part.size() && part[at] == c) ++at;
  return at == part.size();
}

}  // namespace

int FuzzPager(const uint8_t* data, std::size_t size) {
  const std::string_view text = AsText(data, size);
  const std::size_t headerEnd = text.find('\n');
  if (headerEnd == std::string_view::npos || headerEnd < 2) return -1;
  const std::string_view header = text.substr(0, headerEnd);
  const std::string_view file = text.substr(headerEnd + 1);

  const std::string path = ScratchDirFor("pager") + "/DERRIKON.INS";
  WriteFileBytes(path, file);

  FreshDoor();
  ScriptedCaller caller;
  bool escapeTyped = false;
  for (std::size_t i = 2; i + 1 < header.size(); i += 2) {
    const auto key = static_cast<uint8_t>(header[i + 1]);
    caller.Script.push_back({static_cast<uint8_t>(header[i]), key});
    escapeTyped = escapeTyped || key == Escape;
  }
  PutCallerOnLine(caller);
  PickDisplayMode(static_cast<uint8_t>(header[0]));
  TheDoor.ScreenRows = static_cast<uint8_t>(header[1]);

  try {
    ShowTextFile(path);
  } catch (const ProgramExit&) {
    FuzzFail("the pager ended the program");
  }
  TheFossil = nullptr;

  const Console& con = TheConsole;
  FuzzCheck(1 <= con.WinLeft && con.WinLeft <= con.WinRight && con.WinRight <= ConsoleColumns &&
                1 <= con.WinTop && con.WinTop <= con.WinBottom && con.WinBottom <= ConsoleRows,
            "the console's window on the screen");
  FuzzCheck(con.WinLeft <= con.CursorCol && con.CursorCol <= con.WinRight &&
                con.WinTop <= con.CursorRow && con.CursorRow <= con.WinBottom,
            "the console's cursor in its window");
  if (!escapeTyped && caller.SentCount == caller.Sent.size())
    FuzzCheck(IsSubsequence(TextShown(file), caller.Sent),
              "every text character reaches the caller, in order");
  return 0;
}
