// The display-mode menu tells the caller's line whether its glyphs are
// translated for a UTF-8 terminal: AVATAR/1 sends its bytes as they are.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "door/comm/comm.h"
#include "door/shell/display_menu.h"
#include "door/state/door_state.h"
#include "platform/host/idle.h"
#include "platform/line/channel.h"
#include "tests/support/door_env.h"
#include "tests/support/fd_bytes.h"

namespace {

TEST(MenuOnAUtf8Line, AvatarSendsItsBytesAsTheyAreAndAnsiTranslates) {
  const std::pair<char, std::string> cases[] = {
      {'1', "\xE2\x96\x88"},  // ANSI color: the full block in UTF-8
      {'3', "\xDB"},          // AVATAR/1 color: code page 437
  };
  for (const auto& [key, block] : cases) {
    SCOPED_TRACE(key);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ResetDoorEnvironment();
    StartTimer();
    setenv("BKICOM1", ("fd:" + std::to_string(sv[0])).c_str(), 1);
    setenv("BKICHARSET", "utf8", 1);
    TheFossil = &HostChannelFossil();
    TheDoor.LocalOnly = false;
    ASSERT_EQ(OpenComm(), 0);
    ASSERT_EQ(write(sv[1], &key, 1), 1);
    KeySet keys;
    for (const char c : std::string("1234Q")) keys.set(static_cast<uint8_t>(c));
    ChooseDisplayMode(keys);
    IdleRunFlushers();
    ReadAvailable(sv[1]);
    CommSendByte(0xDB);
    IdleRunFlushers();
    EXPECT_EQ(ReadAvailable(sv[1]), block);
    ResetDoorEnvironment();
    unsetenv("BKICOM1");
    unsetenv("BKICHARSET");
    close(sv[0]);
    close(sv[1]);
  }
}

}  // namespace
