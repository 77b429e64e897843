// The sysop's terminal: the virtual console mirrored onto a real terminal, the
// sysop's keys taken from it, and the terminal put back as it was found at
// every end of the program.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_io.h"
#include "platform/text/console.h"
#include "platform/text/stdout_picture.h"

// How the console lies on a terminal of any size: its top-left corner at the
// terminal's, each row cut at the terminal's width. A terminal with fewer than
// 25 rows shows the top of the console, except that a status line on the
// console's last row keeps the terminal's last row.
struct SysopLayout {
  int Columns = ConsoleColumns, Rows = ConsoleRows;
  bool StatusLine = false;  // the console's last row is the sysop's status line (remote play)
  bool operator==(const SysopLayout&) const = default;
};

// The terminal row that shows console row `row`, or 0 when none does.
int SysopRowOf(const SysopLayout& layout, int row);

// What the terminal shows of the console after the last frame.
struct SysopFrame {
  bool Drawn = false;  // false: the next frame clears the screen and draws every cell
  // The console's cells as the last frame left them; empty until the first
  // frame, so that a viewer costs its copy of the console only once it is drawn.
  std::vector<ConsoleCell> Cells;
  int CursorCol = 0, CursorRow = 0;
  bool CursorHidden = false;  // the console's cursor lies where the terminal shows nothing
  uint32_t Changes = 0;       // the console's Changes when the frame was made
  uint32_t Bells = 0;         // the console's Bells rung by then
  SysopLayout Layout;         // the terminal the frame was drawn for
};

// A viewer of the console: a terminal somewhere that the renderer draws the
// console on. The sysop's terminal is one; each watcher on the sysop's seat is
// another. They differ only in where the bytes go.
struct ConsoleViewer {
  int Fd = -1;          // where the bytes go; never waited on
  bool Socket = false;  // a socket: sent without waiting, one write per frame
  // How the viewer's wire carries screen bytes (a watcher's screen messages);
  // null for a terminal, which takes them as they are.
  std::string (*Wrap)(std::string_view bytes) = nullptr;
  bool NonBlockEachWrite = false;  // a shared descriptor, non-blocking for each write alone
  SysopLayout Layout;              // its size
  bool Utf8 = false;               // glyphs go out as UTF-8
  SysopFrame Last;                 // what it shows after the last frame
  std::string Queued;              // bytes it has not taken yet; no frame is made meanwhile
  bool Gone = false;               // a write failed: nothing more goes to it
};

// The viewers beside the sysop's terminal (each watcher of the seat): each
// joins the renderer's list while it wants frames and leaves it before it goes
// away, so the renderer needs to know nothing of where they come from.
void ViewerJoin(ConsoleViewer& v);
void ViewerLeave(ConsoleViewer& v);
const std::vector<ConsoleViewer*>& JoinedViewers();

// Sends what the viewer takes now, without waiting; a failed write marks it gone.
void ViewerSend(ConsoleViewer& v);
// Bytes behind what the viewer has not taken yet (on a watcher, as screen
// messages), then sent as far as it takes them.
void ViewerEmit(ConsoleViewer& v, std::string_view bytes);
// The renderer's pass for one viewer: what it has not taken goes first; once
// it has taken everything, one frame of what changed on the console since its
// last, in one write. A viewer that stops reading therefore loses frames,
// never the door, and gets the picture as it then stands when it reads again.
void ViewerDraw(ConsoleViewer& v);

struct SavedTty {
  int Fd = -1;
  termios Settings{};
};

struct SysopTerminal {
  bool Open = false;  // in use: put back by the exit hook
  int InFd = -1;      // the sysop's keys; -1 for none
  int OutFd = -1;     // the screen; -1 when the keys come without one
  // The screen as a viewer. Its bytes go through a description of the
  // terminal of the door's own, non-blocking, so that a terminal that stops
  // reading never holds the door up; the BBS's or the shell's descriptor
  // keeps its mode.
  ConsoleViewer View;
  OwnedFd Writer;                   // that description, when the door opened one for OutFd
  bool Mirroring = true;            // false while the local side writes to standard output itself
  StdoutPicture Picture;            // what the screen shows meanwhile
  bool InputDone = false;           // the keys have ended
  std::array<SavedTty, 2> Saved{};  // settings found on each terminal device put in raw mode
  int SavedCount = 0;
  OwnedFd Device;  // a terminal opened for the door (/dev/tty), closed when it is put back
};

extern SysopTerminal TheSysopTerminal;

// When outFd is a terminal: raw mode, the alternate screen, autowrap off; the
// sysop's keys are read from inFd in the idle wait and fed to TheKeyboard;
// frames are drawn before every wait, redrawn whole when the terminal is
// resized (SIGWINCH); an exit hook puts everything back. Returns false, having
// done nothing, when outFd is no terminal or the terminal is already open.
// device, when given, is the descriptor opened for inFd and outFd: kept while
// the terminal is open, closed otherwise.
bool SysopTerminalOpen(int inFd, int outFd, OwnedFd device = {});
// The sysop's keys without a screen (local play with no terminal): read from
// inFd whatever it is, a pipe, a file or a terminal (put in raw mode), until
// its end, which ends the keyboard's input as a terminal going away does.
// False when a terminal is already open or inFd is negative.
bool SysopKeysOpen(int inFd);
// The exit hook: a last frame, the main screen, autowrap, cursor and colors
// back, the console's last rows left on the main screen (while the local side
// writes to standard output, the rows of the picture it made; or the exit
// report, when it is for this very terminal), the settings found restored; all
// of it within a bound, whatever the terminal does. Does nothing when not open.
void SysopTerminalRestore();
// Draws what changed on the console since the last frame (the idle flusher).
// While the terminal has not taken the last frame, none is made: a terminal
// that stops reading loses frames and gets the picture as it then stands.
void SysopTerminalFlush();
// Off while the local side writes to standard output itself; on again redraws
// the whole console.
void SysopTerminalSetMirroring(bool on);
// Whether the console's last row is a status line to keep on a short
// terminal's last row (remote play).
void SysopTerminalSetStatusLine(bool on);
// Forgets all state without touching any terminal (tests).
void SysopTerminalReset();

// The bytes that bring the terminal from `last` to the console, empty when
// nothing changed; `last` becomes the new frame. Colors are PC attributes in
// the full SGR form (SgrForm::Terminal, platform/pc_ansi.h). In
// UTF-8 every byte is its code page 437 glyph; otherwise bytes go as they
// stand, except control bytes (00h-1Fh, 7Fh-9Fh), which become '?'. Only the
// cells the layout shows are drawn; a cursor in a cell it does not show is
// hidden. A bell rung on the console since the last frame rings the terminal
// (one BEL). A frame for another layout than the last is drawn whole.
std::string RenderFrame(SysopFrame& last, const Console& con, bool utf8,
                        const SysopLayout& layout = {});
// The console's rows as they are left on the terminal's main screen at the
// end: from the first row that holds a character to the last, the status line
// left out, each cut at the layout's width without its trailing blanks, in its
// colors, CR LF after each. Empty for a blank console.
std::string LastWords(const Console& con, const SysopLayout& layout, bool utf8);

// The terminal is UTF-8 when the first set one of LC_ALL, LC_CTYPE and LANG
// names UTF-8 ("UTF-8" or "utf8", case-blind). Null or empty counts as unset.
bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);
bool EnvironmentIsUtf8();

// The console stream's route to standard output in the local modes: bytes as
// they stand, code page 437 bytes from 80h shown as UTF-8 on a UTF-8 terminal,
// and every erase of the whole screen followed by a home of the cursor
// (HomeAfterErase), as the console driver of a PC does it.
std::string StdoutBytes(std::string_view bytes, bool utf8);
// Writes them all to standard output; 0, or the errno of the failure. When
// standard output is the sysop's terminal they go its way, behind what it has
// not taken yet, without waiting on it; a terminal that leaves more than
// StdoutQueueLimit bytes untaken gives EAGAIN. Every watcher on the seat gets
// them as well (one that leaves that much untaken is let go).
int StdoutWrite(std::string_view bytes);
inline constexpr std::size_t StdoutQueueLimit = 1 << 20;
