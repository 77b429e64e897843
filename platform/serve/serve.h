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

// The limits' defaults: systemd's for a socket, and a share of them per address.
inline constexpr int DefaultMaxConnections = 64;
inline constexpr int DefaultMaxPerSource = 16;

// Where a refusal of the server's own goes besides standard error: the
// peer's address and the reason.
using ServeRefusalLog = void (*)(const std::string& peer, const std::string& reason);

struct ServeSettings {
  int MaxConnections = DefaultMaxConnections;  // games at once
  int MaxPerSource = DefaultMaxPerSource;      // of those, from one address
  std::string Program;                         // what each connection runs
  std::vector<std::string> Arguments;          // its argv, argv[0] included
  std::string BusyLine;                        // sent when every connection is in use
  std::string SourceBusyLine;                  // sent when the peer's address has its share
  ServeRefusalLog LogRefusal = nullptr;
};

// The server's record: one instance, TheServer.
struct ServerGame {
  pid_t Pid = 0;
  std::string Source;  // the peer's address, as PeerAddressText gives it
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

// How long a refused connection is given to read that line.
inline constexpr int64_t RefusalLingerNs = 2'000'000'000;
// At most this many refused connections wait to be read at once; the rest
// are closed straight after their line is written.
inline constexpr std::size_t MaxLingeringRefusals = 64;

// Runs the server on listeners until it is stopped and its games have ended:
// the exit code (0 after a stop).
int ServeConnections(const ServeSettings& settings, std::vector<OwnedFd> listeners);

// Reads `[ADDRESS:]PORT [--max-connections N] [--max-per-source N]` into
// settings and where (a limit not given keeps its value); false with the reason.
bool ParseServeArguments(const std::vector<std::string>& arguments, ServeSettings& settings,
                         ListenAddress& where, std::string& error);
