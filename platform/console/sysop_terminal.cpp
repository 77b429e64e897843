#include "platform/console/sysop_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/console/keyboard.h"
#include "platform/host/clock.h"
#include "platform/host/devices.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/text/ascii.h"
#include "platform/text/cp437.h"
#include "platform/text/pc_ansi.h"

SysopTerminal TheSysopTerminal;

namespace {

constexpr std::string_view EnterScreen = "\x1b[?1049h";
// Autowrap off while the console is mirrored: drawing row 25, column 80 must
// not scroll the terminal.
constexpr std::string_view AutowrapOff = "\x1b[?7l";
constexpr std::string_view AutowrapOn = "\x1b[?7h";
constexpr std::string_view HideCursor = "\x1b[?25l";
constexpr std::string_view ShowCursor = "\x1b[?25h";
constexpr std::string_view LeaveScreen = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// Standard output that is not the sysop's terminal (a file, a pipe) and takes
// no byte for this long, on a descriptor someone made non-blocking, fails the
// write; a blocking descriptor waits in the kernel as it always does.
constexpr int64_t TerminalWriteWaitNs = 10'000'000'000;
// How long the end gives the terminal to take the last frame and the way back
// to its main screen; and, when it took nothing, the way back alone once what
// the kernel still held for it is discarded.
constexpr int64_t RestoreWaitNs = 500'000'000;
constexpr int64_t RestoreRetryNs = 200'000'000;

// Set by SIGWINCH, which is taken only inside the idle wait.
volatile sig_atomic_t resized = 0;

// The viewers that joined the renderer beside the sysop's terminal.
std::vector<ConsoleViewer*> joined;

void OnResize(int) {
  resized = 1;
}

void AppendNumber(std::string& out, int n) {
  out += std::to_string(n);
}

void AppendCursor(std::string& out, int row, int col) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, col);
  out += 'H';
}

void AppendGlyph(std::string& out, uint8_t b, bool utf8) {
  if (utf8) {
    out += Cp437ToUtf8(b);
  } else if (b < 0x20 || (b >= 0x7F && b <= 0x9F)) {
    // A raw control byte would drive the terminal instead of showing a glyph.
    out += '?';
  } else {
    out += static_cast<char>(b);
  }
}

SysopLayout Sane(SysopLayout layout) {
  layout.Columns = std::max(layout.Columns, 1);
  layout.Rows = std::max(layout.Rows, 1);
  return layout;
}

void ReadSize(SysopTerminal& t) {
  winsize size{};
  // A terminal that knows no size (a serial one, say) is taken for the PC's.
  const bool known = ioctl(t.OutFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
  t.View.Layout.Columns = known ? size.ws_col : ConsoleColumns;
  t.View.Layout.Rows = known ? size.ws_row : ConsoleRows;
}

// A description of the terminal of the door's own, for writing without ever
// waiting: the controlling terminal opens whoever owns its device node; any
// other terminal is opened again by the name the kernel has for it.
OwnedFd OpenOwnWriter(int outFd) {
  OwnedFd tty = OpenFile("/dev/tty", O_WRONLY | O_NONBLOCK);
  if (tty.Valid() && SameDevice(tty.Get(), outFd)) return tty;
  tty.Close();
  OwnedFd again = OpenFile("/proc/self/fd/" + std::to_string(outFd), O_WRONLY | O_NONBLOCK);
  if (again.Valid() && !SameDevice(again.Get(), outFd)) again.Close();
  return again;
}

// Raw mode on fd, the settings found kept to be put back.
bool SaveAndRaw(SysopTerminal& t, int fd) {
  SavedTty& saved = t.Saved[static_cast<std::size_t>(t.SavedCount)];
  if (tcgetattr(fd, &saved.Settings) != 0) return false;
  const termios raw = RawSettings(saved.Settings, RawUse::SysopTerminal);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return false;
  saved.Fd = fd;
  ++t.SavedCount;
  return true;
}

// One write that never waits: on the door's own description or a socket it
// cannot; on a shared description it is non-blocking for this write only.
ssize_t WriteNow(const ConsoleViewer& v, std::string_view bytes) {
  if (v.Socket) return send(v.Fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (!v.NonBlockEachWrite) return write(v.Fd, bytes.data(), bytes.size());
  const int flags = fcntl(v.Fd, F_GETFL);
  if (flags >= 0) fcntl(v.Fd, F_SETFL, flags | O_NONBLOCK);
  const ssize_t n = write(v.Fd, bytes.data(), bytes.size());
  const int err = errno;
  if (flags >= 0) fcntl(v.Fd, F_SETFL, flags);
  errno = err;
  return n;
}

// The same with a bound, for the end of the program.
int WriteBounded(const ConsoleViewer& v, std::string_view bytes, int64_t deadlineNs) {
  const int flags = v.NonBlockEachWrite ? fcntl(v.Fd, F_GETFL) : -1;
  if (flags >= 0) fcntl(v.Fd, F_SETFL, flags | O_NONBLOCK);
  const int err = WriteAll(v.Fd, bytes, deadlineNs);
  if (flags >= 0) fcntl(v.Fd, F_SETFL, flags);
  return err;
}

void OnReady(int fd, short revents);

// The idle wait watches the keys while they last, and the screen for room
// only while bytes wait for it, so that the picture goes out as soon as a
// terminal that stopped reading reads again.
void WatchTerminal() {
  const SysopTerminal& t = TheSysopTerminal;
  const bool keys = t.Open && t.InFd >= 0 && !t.InputDone;
  const bool room = t.Open && t.View.Fd >= 0 && !t.View.Gone && !t.View.Queued.empty();
  const auto watch = [](int fd, short events) {
    if (events != 0) {
      IdleWatchFd(fd, events, OnReady);
    } else {
      IdleUnwatchFd(fd);
    }
  };
  if (t.InFd >= 0 && t.InFd == t.View.Fd) {
    watch(t.InFd, static_cast<short>((keys ? POLLIN : 0) | (room ? POLLOUT : 0)));
    return;
  }
  if (t.InFd >= 0) watch(t.InFd, keys ? POLLIN : 0);
  if (t.View.Fd >= 0) watch(t.View.Fd, room ? POLLOUT : 0);
}

// A failed write means the terminal has gone, which ends the program as a
// dropped carrier does. The idle wait watches for room while bytes wait.
void AfterSend() {
  SysopTerminal& t = TheSysopTerminal;
  if (t.View.Gone) TheKeyboard.InputEnded = true;
  WatchTerminal();
}

void SendQueued() {
  ViewerSend(TheSysopTerminal.View);
  AfterSend();
}

// Everything for the screen goes through here.
void Emit(std::string_view bytes) {
  SysopTerminal& t = TheSysopTerminal;
  if (!t.Open) return;
  ViewerEmit(t.View, bytes);
  AfterSend();
}

void EndInput() {
  TheKeyboard.InputEnded = true;
  TheSysopTerminal.InputDone = true;
  WatchTerminal();
}

void ReadKeys(int fd, short revents) {
  if ((revents & POLLNVAL) == 0) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      KeyboardFeed(TheKeyboard, std::string_view(buffer, static_cast<std::size_t>(n)),
                   ClockNowNs());
      return;
    }
    // Readable yet nothing to read is the end of file (a terminal reads 0 or
    // fails with EIO once it has hung up).
    const bool retry = n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK);
    if (retry && (revents & (POLLHUP | POLLERR)) == 0) return;
  }
  EndInput();
}

void OnReady(int fd, short revents) {
  const SysopTerminal& t = TheSysopTerminal;
  if (fd == t.View.Fd && !t.View.Queued.empty() &&
      (revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0)
    SendQueued();
  if (fd == t.InFd && !t.InputDone && (revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0)
    ReadKeys(fd, revents);
}

// The way back to the main screen: what is left of the last frame first, all
// within RestoreWaitNs. A terminal that does not take it in time loses what
// the kernel still holds for it, and gets the way back alone, so that it is
// not left on the alternate screen without autowrap.
void WriteTheEnd(const std::string& frame, std::string_view end) {
  SysopTerminal& t = TheSysopTerminal;
  const int err = WriteBounded(t.View, frame + std::string(end), ClockNowNs() + RestoreWaitNs);
  if (err != EAGAIN) return;
  tcflush(t.View.Fd, TCOFLUSH);
  WriteBounded(t.View, end, ClockNowNs() + RestoreRetryNs);
}

// The sysop's terminal, when it has a screen, and every watcher.
std::vector<ConsoleViewer*> AllViewers() {
  std::vector<ConsoleViewer*> viewers;
  for (ConsoleViewer* v : joined)
    if (!v->Gone) viewers.push_back(v);
  SysopTerminal& t = TheSysopTerminal;
  if (t.Open && t.View.Fd >= 0) viewers.push_back(&t.View);
  return viewers;
}

// The local side's own text reaches the watchers too, as it reaches the
// terminal. It cannot be drawn again, so a watcher that leaves too much of it
// untaken is let go.
void PassThroughToWatchers(std::string_view bytes) {
  for (ConsoleViewer* v : joined) {
    if (v->Gone) continue;
    if (v->Queued.size() + bytes.size() > StdoutQueueLimit) {
      v->Gone = true;
      continue;
    }
    ViewerEmit(*v, StdoutBytes(bytes, v->Utf8));
  }
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool ContainsUtf8(std::string_view value) {
  std::string lower(value);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return AsciiLower(c); });
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

}  // namespace

void ViewerJoin(ConsoleViewer& v) {
  if (std::find(joined.begin(), joined.end(), &v) == joined.end()) joined.push_back(&v);
}

void ViewerLeave(ConsoleViewer& v) {
  std::erase(joined, &v);
}

const std::vector<ConsoleViewer*>& JoinedViewers() {
  return joined;
}

void ViewerSend(ConsoleViewer& v) {
  while (!v.Queued.empty() && !v.Gone) {
    const ssize_t n = WriteNow(v, v.Queued);
    if (n > 0) {
      v.Queued.erase(0, static_cast<std::size_t>(n));
      // A socket that took part of it is full: one write per frame is enough.
      if (v.Socket) break;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      v.Gone = true;
      v.Queued.clear();
    }
  }
}

void ViewerEmit(ConsoleViewer& v, std::string_view bytes) {
  if (v.Gone || v.Fd < 0 || bytes.empty()) return;
  if (v.Wrap != nullptr) {
    v.Queued += v.Wrap(bytes);
  } else {
    v.Queued.append(bytes);
  }
  ViewerSend(v);
}

void ViewerDraw(ConsoleViewer& v) {
  if (v.Gone || v.Fd < 0) return;
  if (!v.Queued.empty()) ViewerSend(v);
  // While the local side writes to standard output the console is not what
  // the screen shows: no frames then.
  if (!v.Queued.empty() || v.Gone || !TheSysopTerminal.Mirroring) return;
  ViewerEmit(v, RenderFrame(v.Last, TheConsole, v.Utf8, v.Layout));
}

int SysopRowOf(const SysopLayout& layout, int row) {
  const SysopLayout l = Sane(layout);
  if (row < 1 || row > ConsoleRows) return 0;
  if (l.Rows >= ConsoleRows) return row;
  if (l.StatusLine && row == ConsoleRows) return l.Rows;
  const int shown = l.StatusLine ? l.Rows - 1 : l.Rows;
  return row <= shown ? row : 0;
}

std::string RenderFrame(SysopFrame& last, const Console& con, bool utf8,
                        const SysopLayout& layout) {
  const SysopLayout view = Sane(layout);
  const int cursorCol = std::clamp(con.CursorCol, 1, ConsoleColumns);
  const int cursorRow = std::clamp(con.CursorRow, 1, ConsoleRows);
  const int cursorTermRow = SysopRowOf(view, cursorRow);
  const bool cursorShown = cursorTermRow != 0 && cursorCol <= view.Columns;
  const bool cursorMoved = last.CursorCol != cursorCol || last.CursorRow != cursorRow;
  const bool full = !last.Drawn || last.Layout != view || last.Cells.size() != con.Cells.size();
  const bool rang = con.Bells != last.Bells;
  if (!full && last.Changes == con.Changes && !cursorMoved && !rang) return {};

  std::string out;
  if (full) {
    out += AutowrapOff;
    out += "\x1b[0m\x1b[2J";
  }
  // Where the terminal's cursor is and which colors are in force; unknown at
  // the start of a frame, since the local side may have written in between.
  int termRow = 0, termCol = 0, termAttr = -1;
  bool drewCells = false;
  for (int row = 1; row <= ConsoleRows; ++row) {
    const int shownRow = SysopRowOf(view, row);
    if (shownRow == 0) continue;
    const int columns = std::min(ConsoleColumns, view.Columns);
    for (int col = 1; col <= columns; ++col) {
      const std::size_t i = static_cast<std::size_t>((row - 1) * ConsoleColumns + (col - 1));
      const ConsoleCell cell = con.Cells[i];
      if (!full && cell == last.Cells[i]) continue;
      if (shownRow != termRow || col != termCol) AppendCursor(out, shownRow, col);
      if (cell.Attr != termAttr) {
        out += PcAttrSgr(cell.Attr, SgrForm::Terminal).View();
        termAttr = cell.Attr;
      }
      AppendGlyph(out, cell.Ch, utf8);
      drewCells = true;
      termRow = shownRow;
      // Past the last column the cursor stays put (autowrap is off), which
      // never matches a column, so the next cell gets its own positioning.
      termCol = col + 1;
    }
  }
  if (cursorShown) {
    if ((drewCells || cursorMoved) && (termRow != cursorTermRow || termCol != cursorCol))
      AppendCursor(out, cursorTermRow, cursorCol);
    if (last.CursorHidden) out += ShowCursor;
  } else if (!last.CursorHidden) {
    out += HideCursor;
  }
  if (rang) out += '\a';

  last.Drawn = true;
  last.Cells.assign(con.Cells.begin(), con.Cells.end());
  last.CursorCol = cursorCol;
  last.CursorRow = cursorRow;
  last.CursorHidden = !cursorShown;
  last.Changes = con.Changes;
  last.Bells = con.Bells;
  last.Layout = view;
  return out;
}

std::string LastWords(const Console& con, const SysopLayout& layout, bool utf8) {
  const int lastRow = layout.StatusLine ? ConsoleRows - 1 : ConsoleRows;
  const int width = std::clamp(layout.Columns, 1, ConsoleColumns);
  // The columns of a row up to its last character.
  const auto used = [&](int row) {
    for (int col = width; col >= 1; --col) {
      const uint8_t ch = ConsoleCellAt(con, col, row).Ch;
      if (ch != ' ' && ch != 0) return col;
    }
    return 0;
  };
  int first = 1;
  while (first <= lastRow && used(first) == 0) ++first;
  int last = lastRow;
  while (last >= first && used(last) == 0) --last;
  std::string out;
  for (int row = first; row <= last; ++row) {
    int attr = -1;
    const int columns = used(row);
    for (int col = 1; col <= columns; ++col) {
      const ConsoleCell cell = ConsoleCellAt(con, col, row);
      if (cell.Attr != attr) {
        out += PcAttrSgr(cell.Attr, SgrForm::Terminal).View();
        attr = cell.Attr;
      }
      AppendGlyph(out, cell.Ch, utf8);
    }
    if (attr >= 0) out += "\x1b[0m";
    out += "\r\n";
  }
  return out;
}

bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* value : {lcAll, lcCtype, lang}) {
    if (value != nullptr && *value != '\0') return ContainsUtf8(value);
  }
  return false;
}

bool EnvironmentIsUtf8() {
  return LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

bool SysopTerminalOpen(int inFd, int outFd, OwnedFd device) {
  SysopTerminal& t = TheSysopTerminal;
  if (t.Open || outFd < 0 || isatty(outFd) == 0) return false;
  SysopTerminal opened;
  if (!SaveAndRaw(opened, outFd)) return false;
  // Keys read from another terminal device than the screen need raw mode there too.
  if (inFd >= 0 && isatty(inFd) != 0 && !SameDevice(inFd, outFd)) SaveAndRaw(opened, inFd);

  opened.Open = true;
  opened.InFd = inFd;
  opened.OutFd = outFd;
  opened.View.Utf8 = EnvironmentIsUtf8();
  opened.Mirroring = t.Mirroring;
  opened.Picture = t.Picture;
  opened.View.Layout.StatusLine = t.View.Layout.StatusLine;
  opened.Device = std::move(device);
  if (opened.Device.Valid() && opened.Device == outFd) {
    // Opened for the door alone: its own description already.
    const int flags = fcntl(outFd, F_GETFL);
    if (flags >= 0 && fcntl(outFd, F_SETFL, flags | O_NONBLOCK) == 0) opened.View.Fd = outFd;
  }
  if (opened.View.Fd < 0) {
    opened.Writer = OpenOwnWriter(outFd);
    opened.View.Fd = opened.Writer.Valid() ? opened.Writer.Get() : outFd;
    opened.View.NonBlockEachWrite = !opened.Writer.Valid();
  }
  ReadSize(opened);
  opened.View.Last.Bells = TheConsole.Bells;
  t = std::move(opened);
  AddExitHook(SysopTerminalRestore);

  // A resize is acted on in the idle wait, as the termination signals are,
  // never in the middle of a frame.
  struct sigaction sa {};
  sa.sa_handler = OnResize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGWINCH);
  sigprocmask(SIG_BLOCK, &block, nullptr);
  resized = 0;

  Emit(EnterScreen);
  if (!t.Mirroring) Emit(AutowrapOn);
  WatchTerminal();
  IdleAddFlusher(SysopTerminalFlush);
  return true;
}

bool SysopKeysOpen(int inFd) {
  SysopTerminal& t = TheSysopTerminal;
  if (t.Open || inFd < 0) return false;
  SysopTerminal opened;
  if (isatty(inFd) != 0) SaveAndRaw(opened, inFd);
  opened.Open = true;
  opened.InFd = inFd;
  opened.View.Utf8 = EnvironmentIsUtf8();
  opened.Mirroring = t.Mirroring;
  t = std::move(opened);
  AddExitHook(SysopTerminalRestore);
  WatchTerminal();
  return true;
}

void SysopTerminalFlush() {
  SysopTerminal& t = TheSysopTerminal;
  if (!t.Open || t.View.Gone || t.View.Fd < 0) return;
  if (resized != 0) {
    resized = 0;
    ReadSize(t);
    t.View.Last.Drawn = false;
  }
  ViewerDraw(t.View);
  AfterSend();
}

void SysopTerminalRestore() {
  SysopTerminal& t = TheSysopTerminal;
  RemoveExitHook(SysopTerminalRestore);
  if (!t.Open) return;
  if (t.View.Fd >= 0 && !t.View.Gone) {
    // The last frame is drawn from where the bytes not yet taken leave the screen.
    std::string frame = std::move(t.View.Queued);
    t.View.Queued.clear();
    if (t.Mirroring) frame += RenderFrame(t.View.Last, TheConsole, t.View.Utf8, t.View.Layout);
    // The main screen comes back as it was before the door; what the door
    // last said stays on it. A report that ends the program is that last word
    // when standard error is this terminal: written here, within this bound,
    // it is not written there again (where it could wait for ever).
    std::string end(LeaveScreen);
    const std::string_view report = PendingExitReport();
    if (!report.empty() && SameDevice(STDERR_FILENO, t.OutFd)) {
      end += WithCrLf(report);
      MarkExitReportShown();
    } else {
      // What the screen shows: the console, or the local stream's own picture.
      end += LastWords(t.Mirroring ? TheConsole : t.Picture.Screen, t.View.Layout, t.View.Utf8);
    }
    WriteTheEnd(frame, end);
  }
  // Put back even when the screen has gone: the device may outlive this program.
  for (int i = t.SavedCount - 1; i >= 0; --i)
    tcsetattr(t.Saved[i].Fd, TCSANOW, &t.Saved[i].Settings);
  if (t.InFd >= 0) IdleUnwatchFd(t.InFd);
  if (t.View.Fd >= 0) IdleUnwatchFd(t.View.Fd);
  t.Writer.Close();
  t.Device.Close();
  t.Open = false;
}

void SysopTerminalSetMirroring(bool on) {
  SysopTerminal& t = TheSysopTerminal;
  if (on == t.Mirroring) return;
  const std::vector<ConsoleViewer*> viewers = AllViewers();
  if (on) {
    t.Mirroring = true;
    for (ConsoleViewer* v : viewers) {
      v->Last.Drawn = false;
      // Bells rung meanwhile went out on standard output.
      v->Last.Bells = TheConsole.Bells;
    }
    return;
  }
  // The console's last state stays on the screen; text written to standard
  // output goes on from there, wrapping as a console driver does, in the
  // console's current colors, with the cursor shown.
  // The last frame goes behind whatever a viewer has not taken yet (it is
  // drawn from where those bytes leave the screen).
  for (ConsoleViewer* v : viewers)
    ViewerEmit(*v, RenderFrame(v->Last, TheConsole, v->Utf8, v->Layout));
  t.Mirroring = false;
  StdoutPictureStart(t.Picture, TheConsole, t.View.Layout.Columns, t.View.Layout.Rows);
  for (ConsoleViewer* v : viewers) {
    std::string handOver(AutowrapOn);
    if (v->Last.CursorHidden) handOver += ShowCursor;
    v->Last.CursorHidden = false;
    handOver += PcAttrSgr(TheConsole.Attr, SgrForm::Terminal).View();
    ViewerEmit(*v, handOver);
  }
  if (t.Open) AfterSend();
}

void SysopTerminalSetStatusLine(bool on) {
  // A layout unlike the last frame's redraws the whole picture.
  TheSysopTerminal.View.Layout.StatusLine = on;
}

void SysopTerminalReset() {
  std::signal(SIGWINCH, SIG_DFL);
  sigset_t resize;
  sigemptyset(&resize);
  sigaddset(&resize, SIGWINCH);
  sigprocmask(SIG_UNBLOCK, &resize, nullptr);
  TheSysopTerminal = SysopTerminal{};
  resized = 0;
}

std::string StdoutBytes(std::string_view bytes, bool utf8) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (utf8 && b >= 0x80) {
      out += Cp437ToUtf8(b);
    } else {
      out += bytes[i];
    }
    out += HomeAfterErase(bytes.substr(0, i + 1));
  }
  return out;
}

int StdoutWrite(std::string_view bytes) {
  SysopTerminal& t = TheSysopTerminal;
  const bool utf8 = t.Open ? t.View.Utf8 : EnvironmentIsUtf8();
  const std::string out = StdoutBytes(bytes, utf8);
  if (t.Open && t.OutFd == STDOUT_FILENO && !t.View.Gone && t.View.Fd >= 0) {
    // The sysop's terminal: never waited on, as the mirror never is.
    if (t.View.Queued.size() + out.size() > StdoutQueueLimit) return EAGAIN;
    PassThroughToWatchers(bytes);
    StdoutPictureFeed(t.Picture, StdoutBytes(bytes, false));
    Emit(out);
    return t.View.Gone ? EIO : 0;
  }
  PassThroughToWatchers(bytes);
  return WriteAll(STDOUT_FILENO, out, ClockNowNs() + TerminalWriteWaitNs);
}
