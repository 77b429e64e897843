// The door server for a machine with neither systemd nor inetd: it listens,
// starts one door process a connection with the connection as its standard
// input and output (what inetd gives), reaps them, holds the connections in
// total and per source address to their limits, and on SIGTERM or SIGINT
// stops taking connections and lets the games end before it exits.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/host_io.h"
#include "platform/serve/listen.h"

struct ServeSettings {
  int MaxConnections = 64;             // games at once; systemd's default for a socket
  int MaxPerSource = 16;               // of those, from one address
  std::string Program;                 // what each connection runs
  std::vector<std::string> Arguments;  // its argv, argv[0] included
};

// The server's record: one instance, TheServer.
struct ServerGame {
  pid_t Pid = 0;
  std::string Source;  // the peer's address, as DescribePeer gives it
};
struct ServerRefusal {
  OwnedFd Fd;
  int64_t UntilNs = 0;  // closed then, whether or not the peer has gone
};
struct ServerState {
  ServeSettings Settings;
  std::vector<OwnedFd> Listeners;
  OwnedFd Children;  // a signalfd for SIGCHLD
  std::vector<ServerGame> Games;
  std::vector<ServerRefusal> Refusals;
  bool Stopping = false;
  int StopSignals = 0;
  int64_t ListenPausedUntilNs = 0;  // no descriptors left: accepting waits until then
};
extern ServerState TheServer;

// The line a connection over a limit reads before it is closed.
inline constexpr std::string_view ServerBusyText =
    "All nodes of this door server are busy; please try again later.\r\n";
// How long a refused connection is given to read that line.
inline constexpr int64_t RefusalLingerNs = 2'000'000'000;
// At most this many refused connections wait to be read at once; the rest
// are closed straight after their line is written.
inline constexpr std::size_t MaxLingeringRefusals = 64;

// Runs the server on listeners until it is stopped and its games have ended:
// the exit code (0 after a stop).
int ServeConnections(const ServeSettings& settings, std::vector<OwnedFd> listeners);

// `derrikon --serve [ADDRESS:]PORT [--max-connections N] [--max-per-source N]`:
// the verb's arguments; program is what each connection runs (this program).
int ServeMain(const std::vector<std::string>& arguments);

// Reads the verb's arguments into settings and spec; false with the reason.
bool ParseServeArguments(const std::vector<std::string>& arguments, ServeSettings& settings,
                         ListenSpec& spec, std::string& error);
