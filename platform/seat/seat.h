// The sysop's seat: a running door offers its console on a Unix socket, so
// that the sysop can watch it and use the console's keys from any terminal
// (`derrikon --watch`), as from a sysop's terminal started with the door.
//
// The socket lies in a directory only this user can enter ($XDG_RUNTIME_DIR/
// derrikon, or /tmp/derrikon-UID), made 0700 and refused when another user
// owns it or others may enter it; the socket is 0600 and named by the door's
// process id; every peer's credentials are checked (this user and root only).
// Each watcher is a viewer of the console like the sysop's terminal: drawn by
// the same renderer, never waited on, and its keystrokes join the sysop's
// keyboard queue. With no watcher the seat costs one more descriptor in the
// idle wait and nothing else.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/sysop_terminal.h"
#include "platform/host/host_io.h"
#include "platform/seat/seat_wire.h"

// Who is playing, as the door describes itself to a listing; the seat fills in
// the process id and the start.
using SeatDescribeFn = SeatInfo (*)();

struct SeatWatcher {
  OwnedFd Socket;
  SeatWatcherInput Input;
  ConsoleViewer View;  // drawn once the watcher has said its size
  long Pid = 0;        // the watcher's process, from its credentials
};

struct Seat {
  bool Open = false;
  std::string Path;  // the socket's path, removed at the end
  OwnedFd Listener;
  std::vector<std::unique_ptr<SeatWatcher>> Watchers;
  SeatDescribeFn Describe = nullptr;
  long long Since = 0;  // seconds of the epoch when the seat opened
};

extern Seat TheSeat;

// More watchers than this at once are turned away: each holds at most a frame.
inline constexpr std::size_t SeatMaxWatchers = 8;
// What the end waits, at most, for the watchers to take the last picture and
// the word on how the door ended.
inline constexpr int64_t SeatEndWaitNs = 200'000'000;

// The directory of this user's seats: $XDG_RUNTIME_DIR/derrikon when that
// variable holds an absolute path, otherwise /tmp/derrikon-UID.
std::string SeatDirectory(const char* xdgRuntimeDir, uid_t uid);
// Every directory a watcher looks in: the one above, then the usual runtime
// directory (/run/user/UID/derrikon) and /tmp/derrikon-UID, since a door
// started by a service and a sysop's shell need not agree on the variable.
std::vector<std::string> SeatDirectories(const char* xdgRuntimeDir, uid_t uid);
// Whether path is a directory (not a link) that uid owns and nobody else may
// enter; the reason in words when it is not.
bool SeatDirectorySafe(const std::string& path, uid_t uid, std::string& why);
// The door's directory: made 0700 when missing, then checked. "" with the
// reason when it cannot be used.
std::string SeatPrepareDirectory(const std::string& path, uid_t uid, std::string& why);
// Only the door's own user and root may watch it.
bool SeatPeerAllowed(uid_t peer, uid_t own);

// Opens the seat in this user's directory, removing a stale socket of this
// process id first; never takes a path where another process listens. False
// (noted in the trace, never on a screen) when no seat can be offered.
bool SeatOpen(SeatDescribeFn describe);
// The same on a socket path given whole, with no check of its directory (tests).
bool SeatOpenAt(const std::string& path, SeatDescribeFn describe);
// The idle flusher: a frame to each watcher that has taken the last one.
void SeatFlush();
// The exit hook: the last picture and how the door ended to every watcher,
// within SeatEndWaitNs; the socket closed and removed.
void SeatClose();
// Forgets everything, closing what is open, without a word to anyone (tests).
void SeatReset();
