/*
 * Gives the fuzz targets a common footing: a failure report that ends the run, the target table, a
 * reset door, scratch folders, text helpers and a simulated remote caller. A target that needs the
 * caller resets the door first, then puts a ScriptedCaller on line, which makes it the FOSSIL
 * driver and starts a repeating timed answer. From then on the door's own polling and sending
 * drive the caller: bytes sent make scripted keys due, and keys move from Script through Typed to
 * the door. The timed answer supplies a key when nothing else is typed, so a prompt does not wait
 * forever.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "door/comm/comm.h"
#include "door/state/door_state.h"
#include "fuzz/fuzz_targets.h"
#include "platform/host/clock.h"
#include "platform/host/idle.h"
#include "tests/support/door_env.h"
#include "tests/support/local_stream.h"

namespace {

void FailLoudly(std::string_view what) {
  const std::string text = "fuzz invariant broken: " + std::string(what) + "\n";
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
  std::abort();
}

// Never null: the setter puts FailLoudly back when given a null handler, so FuzzFail can call it
// unchecked.
FuzzFailureHandler failureHandler = FailLoudly;

// Enough of what the door sent to see what went wrong; a long file paged to
// the caller must not grow memory without end.
constexpr std::size_t SentKept = 64 * 1024;

}  // namespace

void SetFuzzFailureHandler(FuzzFailureHandler handler) {
  failureHandler = handler != nullptr ? handler : FailLoudly;
}

void FuzzFail(std::string_view what) {
  failureHandler(what);
  // A handler that returns still must not let the target go on.
  std::abort();
}

std::span<const FuzzTarget> AllFuzzTargets() {
  static const FuzzTarget targets[] = {
      {"command_line", FuzzCommandLine},
      {"text_drop_file", FuzzTextDropFile},
      {"offset_drop_file", FuzzOffsetDropFile},
      {"old_pcboard_file", FuzzOldPcBoardFile},
      {"gtuser_file", FuzzGtUserFile},
      {"door32_file", FuzzDoor32File},
      {"keyboard", FuzzKeyboard},
      {"telnet_filter", FuzzTelnetFilter},
      {"telnet_line", FuzzTelnetLine},
      {"cursor_reports", FuzzCursorReports},
      {"utf8_keys", FuzzUtf8Keys},
      {"pager", FuzzPager},
      {"hall_of_fame", FuzzHallOfFame},
      {"depth_entry", FuzzDepthEntry},
      {"seat_watcher", FuzzSeatWatcher},
      {"league_packet", FuzzLeaguePacket},
      {"league_table", FuzzLeagueTable},
      {"league_config", FuzzLeagueConfig},
      {"rlogin_handshake", FuzzRloginHandshake},
  };
  return targets;
}

void FreshDoor() {
  ResetDoorEnvironment();
  CaptureLocalStream();
}

namespace {

// Made in memory where the host has a tmpfs there: the hall of fame's files
// are flushed to disk on every write, which on a disk would be most of a run.
struct ScratchDirectory {
  std::string Path;
  ScratchDirectory() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string, and it
    // holds the real path afterwards.
    std::string pattern = std::string(base) + "/dk.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) FuzzFail("cannot make a scratch directory");
    Path = pattern;
  }
  ~ScratchDirectory() {
    // With an error_code, a removal that fails is ignored instead of thrown out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  // A copy would remove the same directory a second time, while the other object still names it.
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
};

}  // namespace

const std::string& ScratchDirFor(std::string_view target) {
  // Removed by their destructors when the process exits normally.
  static std::map<std::string, std::unique_ptr<ScratchDirectory>, std::less<>> dirs;
  auto it = dirs.find(target);
  if (it == dirs.end())
    it = dirs.emplace(std::string(target), std::make_unique<ScratchDirectory>()).first;
  // The reference stays good as more targets are added, since the entry is neither moved nor
  // erased before exit.
  return it->second->Path;
}

std::string_view AsText(const uint8_t* data, std::size_t size) {
  return size == 0 ? std::string_view()
                   : std::string_view(reinterpret_cast<const char*>(data), size);
}

// Empty parts in the middle are kept: "a,,b," split at a comma gives "a", "" and "b", and an empty
// text gives no parts.
std::vector<std::string> SplitAt(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      break;
    }
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::vector<std::string> TextFileLines(std::string_view file) {
  // Dropped before the split; otherwise "a\n" followed by Ctrl-Z would give a second line holding
  // only the Ctrl-Z.
  if (!file.empty() && file.back() == '\x1a') file.remove_suffix(1);
  std::vector<std::string> lines = SplitAt(file, '\n');
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  return lines;
}

std::string WithDirectory(std::string_view text, const std::string& dir) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'D') {
      out += dir;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

uint16_t ScriptedCaller::Init(uint16_t) {
  return FossilSignature;
}

void ScriptedCaller::TypeDueKeys() {
  // The gap counts from the moment the previous key was typed, not from when it fell due. With
  // gaps 5 and 3 and 12 bytes sent before the first poll, the first key comes at 12 and the second
  // no earlier than 15.
  while (!Script.empty() && SentCount - SentAtLastKey >= Script.front().AfterSent) {
    Typed.push_back(Script.front().Key);
    Script.pop_front();
    SentAtLastKey = SentCount;
  }
}

void ScriptedCaller::AnswerWait() {
  ++Waits;
  TypeDueKeys();
  if (!Typed.empty()) return;
  // No key was due, so the next scripted one is typed ahead of its gap; only an empty script falls
  // through to Answer.
  if (!Script.empty()) {
    Typed.push_back(Script.front().Key);
    Script.pop_front();
    SentAtLastKey = SentCount;
    return;
  }
  Typed.push_back(static_cast<uint8_t>(Answer[AnswerAt]));
  // Wraps round, so "N\r" gives N, Enter, N and so on; Answer must not be empty.
  AnswerAt = (AnswerAt + 1) % Answer.size();
}

uint16_t ScriptedCaller::Status(uint16_t) {
  TypeDueKeys();
  // AL bit 3 always; AH bits 5 and 6: the transmitter has room and is empty.
  uint16_t ax = 0x6008;
  // Bit 7 reports the carrier and bit 8 a key waiting: with both, the result is 6188h.
  if (Carrier) ax |= 0x0080;
  if (!Typed.empty()) ax |= 0x0100;
  return ax;
}

uint8_t ScriptedCaller::Receive(uint16_t) {
  TypeDueKeys();
  if (Typed.empty()) return 0;
  const uint8_t key = Typed.front();
  Typed.pop_front();
  return key;
}

uint16_t ScriptedCaller::TransmitNoWait(uint16_t, uint8_t b) {
  ++SentCount;
  // Only the stored text is bounded; SentCount goes on rising, because the script's timing depends
  // on it.
  if (Sent.size() < SentKept) Sent.push_back(static_cast<char>(b));
  return 1;
}

void ScriptedCaller::PurgeInput(uint16_t) {
  // Script is left alone, so keys not yet typed still arrive after a purge.
  Typed.clear();
}

void ScriptedCaller::LowerDtr(uint16_t) {
  Carrier = false;
}

void ScriptedCaller::Deinit(uint16_t) {}

std::string ScriptedCaller::Identification(uint16_t) {
  return "Fuzz caller";
}

namespace {

constexpr int64_t SecondNs = 1'000'000'000;

// Each event schedules the next one, a second later on the door's clock. The callback holds caller
// by reference, so it must not run after caller is gone.
void ScheduleAnswer(ScriptedCaller& caller) {
  FakeScheduleAt(ClockNowNs() + SecondNs, [&caller] {
    caller.AnswerWait();
    ScheduleAnswer(caller);
  });
}

}  // namespace

void PutCallerOnLine(ScriptedCaller& caller) {
  TheDoor.LocalOnly = false;
  TheDoor.LocalEcho = true;
  // A plain pointer to the target's own object: it has to be cleared before that caller goes out
  // of scope.
  TheFossil = &caller;
  OpenComm();
  StartTimer();
  ScheduleAnswer(caller);
}
