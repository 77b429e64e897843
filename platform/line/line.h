// A line to the caller once open: non-blocking descriptors, a terminal put in
// raw mode, a transmit buffer flushed whenever the door waits, and every
// setting it changed put back at every end of the program. On a telnet
// connection the line speaks telnet: the door above it sees data only.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/devices.h"
#include "platform/host/host_io.h"
#include "platform/line/rlogin_stream.h"
#include "platform/line/telnet.h"
#include "platform/text/charset.h"

// The door's bytes the transmit buffer holds. Translated for a UTF-8 caller a
// glyph takes up to three, so the buffer is three times the size: a screen
// that went out in one write still does.
inline constexpr std::size_t LineTxCapacity = 4096;
inline constexpr std::size_t LineTxUtf8Capacity = 3 * LineTxCapacity;
// Keys a caller may type while the door waits for the terminal's answers.
inline constexpr std::size_t LineHeldKeysCapacity = 4096;
// The buffers above are allocated when they are first needed, the transmit
// buffer with the door's first byte and at the UTF-8 size only once a glyph
// goes out translated, the keys held only when a key comes during the
// question: a board runs many doors that wait, and each of them holds only
// what its own caller needs.

// The caller's character set as the line knows it.
struct LineCharset {
  CharsetSetting Wanted = CharsetSetting::Auto;
  bool Utf8 = false;    // the terminal takes UTF-8: glyphs go out translated, keys are decoded
  bool AsIs = false;    // the display mode sends its bytes as they are (AVATAR/1)
  bool Asked = false;   // the question went out: reports are kept out of the keys from then on
  bool Asking = false;  // the answers are awaited
  uint8_t Answers = 0;
  std::array<uint16_t, 2> Row{}, Col{};
  ReportParser Reports;
  Utf8KeyDecoder Keys;
  // Keys typed while the answers were awaited, for the door once they are in
  // (at most LineHeldKeysCapacity).
  std::vector<uint8_t> Held;
};

struct LineTerminal {
  int Fd = -1;
  termios Found{};
};

struct HostLine;
// Runs when the line's input descriptor is readable during a wait.
using LineInputFn = void (*)(HostLine& line);

struct HostLine {
  HostLine() = default;
  // The idle wait and the exit hook know an open line by its address: it is
  // never copied, and assigned only to be cleared while closed.
  HostLine(const HostLine&) = delete;
  HostLine& operator=(const HostLine&) = delete;
  HostLine& operator=(HostLine&&) = default;

  bool Open = false;
  bool Down = false;    // end of file, a hang-up or an error seen: the carrier is gone
  bool Telnet = false;  // telnet is spoken: commands filtered out, FFh doubled
  TelnetState TelnetIn;
  bool Rlogin = false;  // an rlogin connection past its handshake: window-size messages taken out
  RloginStream RloginIn;
  int InFd = -1, OutFd = -1;
  bool Socket = false;       // shut down to hang up
  bool ModemLines = false;   // a terminal device that reports carrier detect and clear to send
  bool InputPaused = false;  // the owner's buffer is full: the kernel holds the bytes
  bool Drained = false;      // the last read took all there was (it came back short)
  LineInputFn OnInput = nullptr;
  // What the door found and changed, put back at the end.
  std::array<LineTerminal, 2> Terminals{};
  int TerminalCount = 0;
  std::array<int, 2> FoundFlags{-1, -1};  // file status flags of InFd, OutFd
  LineCharset Charset;
  std::unique_ptr<uint8_t[]> Tx;  // TxCapacity bytes, of which TxLength wait to go out
  std::size_t TxCapacity = 0;
  std::size_t TxLength = 0;
  OwnedFd Device;  // a device or connection the door opened itself, closed at the end
};

// Takes over a handed-over channel: inFd for reading, outFd for writing (the
// same descriptor for a socket or a terminal). False, with errno set, when
// either is not open. onInput runs when input arrives during a wait.
bool LineAttach(HostLine& line, int inFd, int outFd, LineInputFn onInput);
// Opens a serial device without making it the controlling terminal, in raw
// mode at the speed it has, with DTR and RTS raised. False with errno set.
bool LineOpenDevice(HostLine& line, const std::string& path, LineInputFn onInput);
// Puts back what the door changed, sends what it can of the buffer within
// waitMs, and stops watching the line. The modem lines stay as they are.
void LineClose(HostLine& line, int waitMs);
// How long the end of the program waits for a caller who does not read to
// take the last bytes. Best effort: what the kernel took already reaches the
// caller after the door has gone, so only a line stalled for good is waited
// on, and then briefly. With the sysop's terminal's own bound every end stays
// within 1.2 seconds.
inline constexpr int LineExitDrainMs = 500;

// Reads what has arrived, up to max bytes, without waiting; 0 when nothing
// has. End of file or an error marks the line down. On a telnet line only
// data comes out; the answers to the caller's requests go into the transmit
// buffer (whole, or not at all when it is full).
std::size_t LineRead(HostLine& line, uint8_t* buffer, std::size_t max);
// Room in the transmit buffer for one byte, after trying to send what waits:
// on a telnet line, for two, which a doubled FFh takes.
bool LineTxRoom(HostLine& line);
// Puts one byte in the transmit buffer (FFh twice on a telnet line); false
// when it is full. On a line that is down the byte is taken and dropped, as a
// modem with no carrier would.
bool LineQueue(HostLine& line, uint8_t b);
// Sends what the kernel takes now, without waiting.
void LineFlush(HostLine& line);
// Sends the buffer, waiting at most waitMs for the line to take it.
void LineDrain(HostLine& line, int waitMs);
// Tells the idle wait what to watch: input unless paused (with the peer's
// hang-up on a socket), output while bytes wait.
void LineUpdateWatch(HostLine& line);
// Whether the line's input has been looked at since the last wait, while
// looks are trusted (IdleLooked), and its last read took all there was: a look
// now would add nothing the next wait does not find at once.
bool LineLooked(const HostLine& line);

// Carrier: the line is open and not down, and a terminal with modem lines
// reports carrier detect.
bool LineCarrier(HostLine& line);
// Whether an open line has modem lines: its carrier detect can drop without
// waking a wait, so whoever waits on the carrier must look every tick.
bool LinesWithModemLinesOpen();
// Clear to send; true where the device has no modem lines.
bool LineClearToSend(HostLine& line);
// Raises or drops DTR and RTS (a device without modem lines ignores it).
void LineSetDtrRts(HostLine& line, bool up);
// Ends the call on a line that has no DTR: a socket is shut down.
void LineShutdown(HostLine& line);

// The caller's character set (platform/line_charset.cpp).
//
// Learns once per run, before the first screen, whether the caller's terminal
// takes UTF-8, as the line's setting says: on a TCP connection (BKICHARSET
// auto), on any line (ask), or not at all (cp437, utf8, which the line took
// when it opened). The terminal is asked where its cursor is before and after
// a character of no width; without both answers within CharsetAnswerMs it is
// taken for a code page 437 terminal. What the terminal showed of the question
// is overwritten; keys typed meanwhile come to the door afterwards, as typed.
void LineLearnCharset(HostLine& line);
// Whether the display mode sends its bytes as they are (AVATAR/1, whose
// commands carry raw bytes), or its glyphs are translated for a UTF-8 caller.
void LineSendGlyphsAsIs(HostLine& line, bool asIs);
// Whether the door's bytes above 7Fh go out as UTF-8.
inline bool LineTranslates(const HostLine& line) {
  return line.Charset.Utf8 && !line.Charset.AsIs;
}
