#include "platform/serve/serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/serve/listen.h"

namespace {

struct ListenCase {
  std::string Text;
  bool Ok;
  bool Any;
  bool Ipv6;
  uint16_t Port;
};

TEST(ServeListen, ReadsThePortAloneOrWithAnIpv4OrBracketedIpv6Address) {
  const std::vector<ListenCase> cases = {
      {"2513", true, true, false, 2513},
      {"127.0.0.1:513", true, false, false, 513},
      {"[::1]:65535", true, false, true, 65535},
      {"[::]:1", true, false, true, 1},
      {"0", false, false, false, 0},
      {"65536", false, false, false, 0},
      {"25x3", false, false, false, 0},
      {"", false, false, false, 0},
      {"::1:2513", false, false, false, 0},
      {"[::1]2513", false, false, false, 0},
      {"[127.0.0.1]:2513", false, false, false, 0},
      {"localhost:2513", false, false, false, 0},
      {"127.0.0.1:", false, false, false, 0},
      {"127.0.0.1:+25", false, false, false, 0},
  };
  for (const ListenCase& c : cases) {
    std::string error;
    const std::optional<ListenAddress> where = ParseListenAddress(c.Text, error);
    EXPECT_EQ(where.has_value(), c.Ok) << c.Text;
    if (!where) {
      EXPECT_FALSE(error.empty()) << c.Text;
      continue;
    }
    EXPECT_EQ(where->AnyAddress, c.Any) << c.Text;
    EXPECT_EQ(where->Ipv6, c.Ipv6) << c.Text;
    EXPECT_EQ(where->Port, c.Port) << c.Text;
  }
}

TEST(ServeListen, APortInUseIsSaidWithTheAddress) {
  std::string error;
  const std::optional<ListenAddress> first = ParseListenAddress("127.0.0.1:1", error);
  ASSERT_TRUE(first);
  ListenAddress where = *first;
  std::vector<OwnedFd> held;
  // Any free port: bind one, then ask for the same again.
  where.Port = 0;
  OwnedFd probe(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(probe.Get(), 1), 0);
  socklen_t length = sizeof address;
  getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&address), &length);
  where.Port = ntohs(address.sin_port);
  EXPECT_TRUE(OpenListeners(where, error).empty());
  EXPECT_EQ(error.rfind("cannot listen on 127.0.0.1:" + std::to_string(where.Port) + ": ", 0), 0u)
      << error;
}

struct ArgumentsCase {
  std::vector<std::string> Arguments;
  bool Ok;
  int Max;
  int PerSource;
};

TEST(ServeArguments, TakeTheAddressAndTheTwoLimits) {
  const std::vector<ArgumentsCase> cases = {
      {{"2513"}, true, DefaultMaxConnections, DefaultMaxPerSource},
      {{"2513", "--max-connections", "200", "--max-per-source", "200"}, true, 200, 200},
      {{"2513", "--max-per-source", "1"}, true, DefaultMaxConnections, 1},
      {{}, false, 0, 0},
      {{"2513", "--max-connections"}, false, 0, 0},
      {{"2513", "--max-connections", "0"}, false, 0, 0},
      {{"2513", "--max-connections", "-3"}, false, 0, 0},
      {{"2513", "--max-connections", "100001"}, false, 0, 0},
      {{"2513", "--nodes", "3"}, false, 0, 0},
      {{"2513", "2514"}, false, 0, 0},
  };
  for (const ArgumentsCase& c : cases) {
    ServeSettings settings;
    ListenAddress where;
    std::string error;
    EXPECT_EQ(ParseServeArguments(c.Arguments, settings, where, error), c.Ok) << c.Arguments.size();
    if (!c.Ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(settings.MaxConnections, c.Max);
    EXPECT_EQ(settings.MaxPerSource, c.PerSource);
  }
}

// A server in a process of its own (it takes the signals and waits for its
// children as the real one does), listening on a free loopback port; each
// connection runs a small shell game: "hi", then "bye" and the line it reads.
struct ServerProcess {
  pid_t Pid = -1;
  int PidFd = -1;
  uint16_t Port = 0;

  ~ServerProcess() {
    if (PidFd >= 0) close(PidFd);
    if (Pid > 0 && waitpid(Pid, nullptr, WNOHANG) == 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
  }
};

void StartServer(ServerProcess& server, int maxConnections, int maxPerSource) {
  std::string error;
  std::optional<ListenAddress> where = ParseListenAddress("127.0.0.1:1", error);
  ASSERT_TRUE(where);
  where->Port = 0;
  std::vector<OwnedFd> listeners = OpenListeners(*where, error);
  ASSERT_EQ(listeners.size(), 1u) << error;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(listeners[0].Get(), reinterpret_cast<sockaddr*>(&address), &length);
  server.Port = ntohs(address.sin_port);
  ServeSettings settings;
  settings.MaxConnections = maxConnections;
  settings.MaxPerSource = maxPerSource;
  settings.Program = "/bin/sh";
  settings.Arguments = {"sh", "-c", "echo hi; read line; echo bye $line"};
  settings.BusyLine = "busy\r\n";
  settings.SourceBusyLine = "address busy\r\n";
  server.Pid = fork();
  ASSERT_GE(server.Pid, 0);
  if (server.Pid == 0) {
    // The server's log would only clutter the test's output.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    // Real processes and sockets: the real clock's waits.
    UseRealClock();
    _exit(ServeConnections(settings, std::move(listeners)));
  }
  server.PidFd = static_cast<int>(syscall(SYS_pidfd_open, server.Pid, 0));
  ASSERT_GE(server.PidFd, 0);
}

OwnedFd Connect(uint16_t port) {
  OwnedFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

// What the peer sends until it has sent `until` or closes, within 5 seconds.
std::string ReadUntil(int fd, std::string_view until) {
  std::string got;
  for (int i = 0; i < 500 && got.find(until) == std::string::npos; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// The server's exit code when it ends within 5 seconds; -1 otherwise.
int ServerEnd(ServerProcess& server) {
  pollfd p{server.PidFd, POLLIN, 0};
  if (poll(&p, 1, 5000) != 1) return -1;
  int status = 0;
  if (waitpid(server.Pid, &status, 0) != server.Pid) return -1;
  server.Pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Serve, EachConnectionIsAProcessWithItOnStandardInputAndOutput) {
  ServerProcess server;
  StartServer(server, 4, 4);
  OwnedFd a = Connect(server.Port);
  OwnedFd b = Connect(server.Port);
  ASSERT_TRUE(a.Valid() && b.Valid());
  EXPECT_EQ(ReadUntil(a.Get(), "hi\n"), "hi\n");
  EXPECT_EQ(ReadUntil(b.Get(), "hi\n"), "hi\n");
  ASSERT_EQ(write(b.Get(), "two\n", 4), 4);
  ASSERT_EQ(write(a.Get(), "one\n", 4), 4);
  EXPECT_EQ(ReadUntil(a.Get(), "\n"), "bye one\n");
  EXPECT_EQ(ReadUntil(b.Get(), "\n"), "bye two\n");
  kill(server.Pid, SIGTERM);
  EXPECT_EQ(ServerEnd(server), 0);
}

struct LimitCase {
  int Max;
  int PerSource;
  std::string Line;
};

// Over a limit the caller reads the line and the connection closes; once a
// game ends (and is reaped) its place is free again.
TEST(Serve, AConnectionOverALimitReadsTheLineAndAnEndedGameFreesItsPlace) {
  for (const LimitCase& c : {LimitCase{2, 8, "busy\r\n"}, LimitCase{8, 2, "address busy\r\n"}}) {
    ServerProcess server;
    StartServer(server, c.Max, c.PerSource);
    OwnedFd first = Connect(server.Port);
    OwnedFd second = Connect(server.Port);
    EXPECT_EQ(ReadUntil(first.Get(), "hi\n"), "hi\n");
    EXPECT_EQ(ReadUntil(second.Get(), "hi\n"), "hi\n");
    OwnedFd third = Connect(server.Port);
    ASSERT_TRUE(third.Valid());
    // A board's client sends its handshake before it reads; the line still arrives whole.
    ASSERT_EQ(write(third.Get(), "\0a\0b\0ansi/9600\0", 16), 16);
    EXPECT_EQ(ReadUntil(third.Get(), "\xff"), c.Line) << c.Max;
    ASSERT_EQ(write(first.Get(), "x\n", 2), 2);
    EXPECT_EQ(ReadUntil(first.Get(), "x\n"), "bye x\n");
    first.Close();
    // The ended game is reaped before a later connection is counted: try a
    // few times, since its end and the next connection race.
    std::string greeting;
    for (int i = 0; i < 50 && greeting != "hi\n"; ++i) {
      OwnedFd next = Connect(server.Port);
      greeting = ReadUntil(next.Get(), "\n");
    }
    EXPECT_EQ(greeting, "hi\n") << c.Max;
    kill(server.Pid, SIGKILL);
  }
}

// Whether the server stopped listening within a second: the sign that it
// has taken a stop signal.
bool ListeningStops(uint16_t port) {
  for (int i = 0; i < 100; ++i) {
    OwnedFd probe = Connect(port);
    if (!probe.Valid()) return true;
    probe.Close();
    pollfd none{-1, 0, 0};
    poll(&none, 0, 10);
  }
  return false;
}

// A server with one game that has begun, stopped by SIGTERM: its game.
OwnedFd StoppedWithOneGame(ServerProcess& server) {
  StartServer(server, 4, 4);
  OwnedFd game = Connect(server.Port);
  EXPECT_EQ(ReadUntil(game.Get(), "hi\n"), "hi\n");
  kill(server.Pid, SIGTERM);
  // The listening socket goes; the server does not, while the game plays.
  EXPECT_TRUE(ListeningStops(server.Port));
  return game;
}

TEST(Serve, SigtermStopsTakingConnectionsAndTheServerEndsAfterItsGames) {
  ServerProcess server;
  OwnedFd game = StoppedWithOneGame(server);
  pollfd p{server.PidFd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 100), 0);
  ASSERT_EQ(write(game.Get(), "on\n", 3), 3);
  EXPECT_EQ(ReadUntil(game.Get(), "\n"), "bye on\n");
  EXPECT_EQ(ServerEnd(server), 0);
}

TEST(Serve, ASecondSigtermEndsTheGames) {
  ServerProcess server;
  OwnedFd game = StoppedWithOneGame(server);
  kill(server.Pid, SIGINT);
  EXPECT_EQ(ServerEnd(server), 0);
  // The game's shell was ended: its side of the connection is closed.
  EXPECT_EQ(ReadUntil(game.Get(), "never"), "");
}

}  // namespace
