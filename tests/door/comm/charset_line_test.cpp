// The caller's character set over real host channels: the question a line
// asks the caller's terminal, the answers kept out of the keys, and a UTF-8
// caller's glyphs and keys, through either driver.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "door/comm/comm.h"
#include "door/state/door_state.h"
#include "platform/host/clock.h"
#include "platform/host/idle.h"
#include "platform/line/channel.h"
#include "platform/text/charset.h"
#include "tests/support/door_env.h"
#include "tests/support/fd_bytes.h"

namespace {

using namespace std::string_literals;

// What a terminal that shows code page 437 answers (the cursor moved three
// columns), one that takes UTF-8 (it did not move), and the spaces that
// overwrite a terminal that did not answer.
const std::string Cp437Answers = "\x1b[5;1R\x1b[5;4R";
const std::string Utf8Answers = "\x1b[5;1R\x1b[5;1R";
const std::string Question(CharsetQuestion);
const std::string ErasedUnanswered = "\r" + std::string(QuestionShownBound, ' ') + "\r";

void Put(int fd, const std::string& bytes, int readerFd) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    ASSERT_GT(n, 0);
    at += static_cast<std::size_t>(n);
  }
  WaitBytes(readerFd, bytes.size() > 65536 ? 65536 : bytes.size());
}

std::string KeysWaiting() {
  std::string keys;
  while (CommByteWaiting()) keys.push_back(static_cast<char>(CommReadByte()));
  return keys;
}

// The kinds of line a board gives a door.
enum class LineKind { TcpFd, TcpTelnet, Connect, UnixSocket, Terminal, SerialDevice };

// Both ends of one line of a kind; Setting is the value of BKICOM1.
struct CallerLine {
  int Door = -1, Caller = -1, Listening = -1;
  std::string Setting;
  explicit CallerLine(LineKind kind) {
    if (kind == LineKind::UnixSocket) {
      int sv[2];
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
      Door = sv[0];
      Caller = sv[1];
      Setting = "fd:" + std::to_string(Door);
      return;
    }
    if (kind == LineKind::Terminal || kind == LineKind::SerialDevice) {
      Caller = posix_openpt(O_RDWR | O_NOCTTY);
      grantpt(Caller);
      unlockpt(Caller);
      const std::string path = ptsname(Caller);
      Door = open(path.c_str(), O_RDWR | O_NOCTTY);
      Setting = kind == LineKind::Terminal ? "fd:" + std::to_string(Door) : path;
      return;
    }
    Listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(Listening, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(listen(Listening, 1), 0);
    getsockname(Listening, reinterpret_cast<sockaddr*>(&address), &length);
    if (kind == LineKind::Connect) {
      // The door connects; its end is taken once it has.
      Setting = "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
      return;
    }
    Caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(Caller, reinterpret_cast<sockaddr*>(&address), length), 0);
    Door = accept4(Listening, nullptr, nullptr, SOCK_CLOEXEC);
    Setting = (kind == LineKind::TcpTelnet ? "telnet:" : "fd:") + std::to_string(Door);
  }
  // After OpenComm: the connection the door made.
  void AcceptDoorsConnection() {
    if (Listening >= 0 && Caller < 0) Caller = accept4(Listening, nullptr, nullptr, SOCK_CLOEXEC);
  }
  // Where bytes sent to the door can be seen arriving (the door's end, or for
  // a connection the door made, nowhere the test holds: a moment's wait).
  int DoorEnd() const { return Door >= 0 ? Door : Caller; }
  ~CallerLine() {
    for (const int fd : {Door, Caller, Listening})
      if (fd >= 0) close(fd);
  }
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;
};

struct CharsetDoor {
  CharsetDoor(const std::string& channel, const char* charset, uint8_t flags = 0) {
    ResetDoorEnvironment();
    StartTimer();
    setenv("BKICOM1", channel.c_str(), 1);
    if (charset != nullptr) {
      setenv("BKICHARSET", charset, 1);
    } else {
      unsetenv("BKICHARSET");
    }
    TheFossil = &HostChannelFossil();
    TheDoor.LocalOnly = false;
    TheDoor.CommFlags = flags;
  }
  ~CharsetDoor() {
    ResetDoorEnvironment();
    unsetenv("BKICOM1");
    unsetenv("BKICHARSET");
  }
  CharsetDoor(const CharsetDoor&) = delete;
  CharsetDoor& operator=(const CharsetDoor&) = delete;
};

// The door's full block as the caller receives it.
std::string FullBlockAsReceived(int callerFd) {
  CommSendByte(0xDB);
  IdleRunFlushers();
  return ReadAvailable(callerFd);
}

TEST(CallersCharset, EachSettingOnEachKindOfLine) {
  struct Kind {
    const char* Label;
    LineKind Line;
    bool Tcp;
  };
  const Kind kinds[] = {
      {"a TCP socket handed over", LineKind::TcpFd, true},
      {"a TCP socket speaking telnet", LineKind::TcpTelnet, true},
      {"a connection to the board", LineKind::Connect, true},
      {"a Unix socket", LineKind::UnixSocket, false},
      {"a pseudo-terminal", LineKind::Terminal, false},
      {"a serial device", LineKind::SerialDevice, false},
  };
  for (const Kind& kind : kinds) {
    for (const char* charset : {"auto", "ask", "cp437", "utf8"}) {
      SCOPED_TRACE(std::string(kind.Label) + ", BKICHARSET=" + charset);
      CallerLine line(kind.Line);
      const uint8_t flags = kind.Line == LineKind::SerialDevice ? NoFossil : 0;
      CharsetDoor door(line.Setting, charset, flags);
      ASSERT_EQ(OpenComm(), 0);
      line.AcceptDoorsConnection();
      ASSERT_TRUE(CarrierPresent());
      const int64_t before = ClockNowNs();
      CommLearnCharset();  // nobody answers
      IdleRunFlushers();   // the erasure goes out with the first screen
      const bool asks =
          std::string(charset) == "ask" || (std::string(charset) == "auto" && kind.Tcp);
      EXPECT_EQ(ClockNowNs() - before, asks ? int64_t{CharsetAnswerMs} * 1'000'000 : 0);
      EXPECT_EQ(ReadAvailable(line.Caller), asks ? Question + ErasedUnanswered : "");
      EXPECT_EQ(FullBlockAsReceived(line.Caller),
                std::string(charset) == "utf8" ? "\xE2\x96\x88" : "\xDB");
      CommLearnCharset();  // once per run
      EXPECT_EQ(ReadAvailable(line.Caller), "");
    }
  }
}

// A door run from inetd has its TCP connection on standard I/O: a line it
// reads and writes itself, asked as any other; a board's relay is not.
TEST(CallersCharset, StandardIoIsAskedWhenItIsATcpConnection) {
  for (const LineKind kind : {LineKind::TcpFd, LineKind::UnixSocket}) {
    CallerLine line(kind);
    unsetenv("BKICOM1");
    unsetenv("BKICHARSET");
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(line.Door, STDIN_FILENO);
      dup2(line.Door, STDOUT_FILENO);
      ResetDoorEnvironment();
      StartTimer();
      TheFossil = &HostChannelFossil();
      TheDoor.LocalOnly = false;
      const int result = OpenComm() == 0 ? 0 : 1;
      CommLearnCharset();
      IdleRunFlushers();
      _exit(result);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadAvailable(line.Caller),
              kind == LineKind::TcpFd ? Question + ErasedUnanswered : "");
  }
}

TEST(CallersCharset, ABadSettingOpensNoLineAndSaysWhy) {
  CallerLine line(LineKind::TcpFd);
  CharsetDoor door(line.Setting, "utf-8");
  int saved = dup(STDERR_FILENO);
  char path[] = "/tmp/derrikon-charset-XXXXXX";
  const int file = mkstemp(path);
  unlink(path);
  dup2(file, STDERR_FILENO);
  EXPECT_EQ(OpenComm(), 0);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text(512, '\0');
  text.resize(static_cast<std::size_t>(std::max<ssize_t>(0, pread(file, text.data(), 512, 0))));
  close(file);
  EXPECT_EQ(text, "COM1: cannot open descriptor " + std::to_string(line.Door) +
                      ": BKICHARSET=utf-8 is not auto, ask, cp437 or utf8\n");
  EXPECT_FALSE(CarrierPresent());
}

TEST(CallersCharset, TheAnswersDecideAndWhatTheTerminalShowedIsOverwritten) {
  struct Case {
    const char* Label;
    std::string Answers;
    bool Answered;
    bool Utf8;
    std::string Erased;
  };
  const Case cases[] = {
      {"code page 437: three columns", Cp437Answers, true, false, "\r   \r"},
      {"UTF-8, drawn as nothing", Utf8Answers, true, true, "\r"},
      {"UTF-8, drawn as one cell", "\x1b[5;1R\x1b[5;2R", true, true, "\r \r"},
      {"wrapped to the next row", "\x1b[5;80R\x1b[6;3R", true, false, ErasedUnanswered},
      {"one answer only", "\x1b[5;1R", false, false, ErasedUnanswered},
      {"half an answer", "\x1b[5;1R\x1b[5;", false, false, ErasedUnanswered},
  };
  for (const uint8_t flags : {uint8_t{0}, uint8_t{NoFossil}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Label) + (flags == 0 ? ", FOSSIL" : ", own driver"));
      CallerLine line(LineKind::TcpFd);
      CharsetDoor door(line.Setting, nullptr, flags);
      ASSERT_EQ(OpenComm(), 0);
      Put(line.Caller, c.Answers, line.Door);  // the terminal answers at once
      const int64_t before = ClockNowNs();
      CommLearnCharset();
      IdleRunFlushers();
      EXPECT_EQ(ClockNowNs() - before, c.Answered ? 0 : int64_t{CharsetAnswerMs} * 1'000'000);
      EXPECT_EQ(ReadAvailable(line.Caller), Question + c.Erased);
      EXPECT_EQ(KeysWaiting(), "");  // no answer, and no half of one, is a key
      EXPECT_EQ(FullBlockAsReceived(line.Caller), c.Utf8 ? "\xE2\x96\x88" : "\xDB");
      Put(line.Caller, "a", line.Door);
      EXPECT_EQ(KeysWaiting(), "a");
    }
  }
}

TEST(CallersCharset, KeysTypedDuringTheQuestionComeAsTyped) {
  struct Case {
    const char* Label;
    std::string Typed;  // the answers among the keys
    std::string Keys;
  };
  const Case cases[] = {
      {"code page 437", "1\x1b[5;1Rq\x1b[A\x1b[5;4R\x82", "1q\x1b[A\x82"},
      {"UTF-8",
       "1\x1b[5;1R\xC3\xA9\x1b[5;1R\xE2\x82\xAC"
       "2",
       "1\x82"
       "2"},
  };
  for (const uint8_t flags : {uint8_t{0}, uint8_t{NoFossil}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Label) + (flags == 0 ? ", FOSSIL" : ", own driver"));
      CallerLine line(LineKind::TcpFd);
      CharsetDoor door(line.Setting, nullptr, flags);
      ASSERT_EQ(OpenComm(), 0);
      Put(line.Caller, c.Typed, line.Door);
      CommLearnCharset();
      EXPECT_EQ(KeysWaiting(), c.Keys);
    }
  }
}

TEST(CallersCharset, AFloodNeitherStallsTheDoorNorReachesTheGame) {
  std::string reports;
  for (int i = 0; i < 5000; ++i) reports += "\x1b[" + std::to_string(i % 90 + 1) + ";1R";
  struct Case {
    const char* Label;
    std::string Flood;
    std::string Keys;
  };
  const Case cases[] = {
      // Reports without end, split across reads anywhere: none is a key.
      {"reports", Utf8Answers + reports + "x", "x"},
      // More keys than the door holds while it asks: the kernel keeps the
      // rest, the question goes to its bound, and every key comes in order.
      // (The door's own driver drops what its ring cannot take, question or not.)
      {"keys", std::string(6000, 'k') + Utf8Answers, std::string(6000, 'k')},
  };
  for (const uint8_t flags : {uint8_t{0}, uint8_t{NoFossil}}) {
    for (const Case& c : cases) {
      if (flags == NoFossil && c.Keys.size() > RxCapacity) continue;
      SCOPED_TRACE(std::string(c.Label) + (flags == 0 ? ", FOSSIL" : ", own driver"));
      CallerLine line(LineKind::TcpFd);
      CharsetDoor door(line.Setting, nullptr, flags);
      ASSERT_EQ(OpenComm(), 0);
      Put(line.Caller, c.Flood, line.Door);
      const int64_t before = ClockNowNs();
      CommLearnCharset();
      EXPECT_LE(ClockNowNs() - before, int64_t{CharsetAnswerMs} * 1'000'000);
      // As the door's waits would, until the kernel holds nothing more.
      std::string keys;
      for (int rounds = 0; rounds < 1000; ++rounds) {
        const std::string more = KeysWaiting();
        keys += more;
        int left = 0;
        ioctl(line.Door, FIONREAD, &left);
        if (more.empty() && left == 0) break;
      }
      EXPECT_EQ(keys, c.Keys);
    }
  }
}

TEST(CallersCharset, AUtf8CallersKeysAreDecodedAcrossReads) {
  CallerLine line(LineKind::TcpFd);
  CharsetDoor door(line.Setting, "utf8");
  ASSERT_EQ(OpenComm(), 0);
  Put(line.Caller,
      "a\xC3\xA9\xE2\x82\xAC\xC3"
      "b\x80\xE2\x96",
      line.Door);
  EXPECT_EQ(KeysWaiting(),
            "a\x82"
            "b");
  Put(line.Caller, "\x88", line.Door);
  EXPECT_EQ(KeysWaiting(), "\xDB");
}

TEST(CallersCharset, GlyphsGoAsUtf8InOneWriteUnlessTheModeSendsThemAsTheyAre) {
  CallerLine line(LineKind::TcpTelnet);
  CharsetDoor door(line.Setting, "utf8");
  ASSERT_EQ(OpenComm(), 0);
  // A screen of glyphs fills the buffer without a write: the door's bytes it
  // holds are as many as on a code page 437 line.
  for (std::size_t i = 0; i + 1 < LineTxCapacity; ++i) CommSendByte(0xDB);
  EXPECT_EQ(ReadAvailable(line.Caller), "");
  IdleRunFlushers();
  std::string screen;
  for (std::size_t i = 0; i + 1 < LineTxCapacity; ++i) screen += "\xE2\x96\x88";
  EXPECT_EQ(ReadAvailable(line.Caller), screen);
  // Control bytes, escape sequences and FFh (the no-break space) as UTF-8.
  for (const char c : "\x1b[1;31m\r\n\a\xFF"s) CommSendByte(static_cast<uint8_t>(c));
  IdleRunFlushers();
  EXPECT_EQ(ReadAvailable(line.Caller), "\x1b[1;31m\r\n\a\xC2\xA0");
  CommGlyphsAsIs(true);  // AVATAR/1: its bytes as they are, FFh doubled for telnet
  for (const char c : "\x16\x01\xDB\xFF"s) CommSendByte(static_cast<uint8_t>(c));
  IdleRunFlushers();
  EXPECT_EQ(ReadAvailable(line.Caller), "\x16\x01\xDB\xFF\xFF");
  CommGlyphsAsIs(false);
  EXPECT_EQ(FullBlockAsReceived(line.Caller), "\xE2\x96\x88");
}

}  // namespace
