// The door server's rlogin handshake and the stream after it.
//
// rlogin_handshake: the first byte sets the length of the reads (1 to 16);
// the rest is what a board sends. The handshake is fed in reads no longer
// than it asks for, as the entry reads it: the result is the same as fed
// whole, it never takes a byte past its fourth zero, its fields hold no
// control byte (a C1 control as UTF-8 included) and no more than the limit,
// and a connection judged against a fixed BOARDS.CFG is taken only with a
// name kept that carries a listed board's tag and fits the hall of fame.
// What follows the handshake goes through the line's filter in the same
// reads: the data is what a plain reading gives (worked out here apart from
// the filter: each window-size message left out, every other byte as it
// came, a start of one at the end held back).
#include <algorithm>
#include <string>

#include "door/server/admission.h"
#include "door/state/door_state.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "platform/line/rlogin_stream.h"
#include "platform/text/printable.h"

namespace {

const char* const FuzzBoards =
    "Nodes 4\nBoard OPB\nPassword s3cret\nFrom 127.0.0.0/8 ::1\n"
    "Board KC\nPassword kettle\nOrder password-first\nBoard OPEN\n";

std::string PlainReading(std::string_view in) {
  std::string out;
  std::size_t i = 0;
  const std::string_view magic(reinterpret_cast<const char*>(RloginWindowMagic.data()),
                               RloginWindowMagic.size());
  while (i < in.size()) {
    const std::string_view rest = in.substr(i);
    if (rest.starts_with(magic)) {
      if (rest.size() < RloginWindowMessageSize) break;  // its size still to come
      i += RloginWindowMessageSize;
    } else if (rest.size() < magic.size() && magic.starts_with(rest)) {
      break;  // perhaps the start of one
    } else {
      out.push_back(in[i++]);
    }
  }
  return out;
}

}  // namespace

int FuzzRloginHandshake(const uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  FreshDoor();
  const std::size_t step = data[0] % 16 + 1;
  const std::string_view bytes = AsText(data + 1, size - 1);

  RloginHandshake whole;
  const std::size_t wholeTaken = HandshakeFeed(whole, bytes);
  RloginHandshake h;
  std::size_t at = 0;
  while (h.State == HandshakeState::Reading && at < bytes.size()) {
    // The last read may be short: the board sent no more.
    const std::string_view read = bytes.substr(at, std::min(step, HandshakeBytesWanted(h)));
    const std::size_t taken = HandshakeFeed(h, read);
    FuzzCheck(taken <= read.size(), "the handshake takes no more than it was given");
    FuzzCheck(h.State != HandshakeState::Reading || taken == read.size(),
              "a handshake still reading takes all it is given");
    at += taken;
  }
  FuzzCheck(h.State == whole.State && h.Fault == whole.Fault && h.Fields == whole.Fields,
            "the handshake in reads is the handshake whole");
  if (h.State == HandshakeState::Whole) {
    FuzzCheck(at == wholeTaken, "the handshake ends where it ends, whatever the reads");
    FuzzCheck(std::count(bytes.begin(), bytes.begin() + at, '\0') == 4,
              "a whole handshake is four strings");
  }
  for (const std::string& field : h.Fields)
    FuzzCheck(field.size() <= RloginFieldLimit && PrintableText(field) && !HasUtf8C1Control(field),
              "a field is printable and within the limit");

  BoardsConfig config;
  ParseBoardsConfig(FuzzBoards, config);
  const Admission a = AdmitConnection(config, h, "127.0.0.1");
  FuzzCheck(!RefusalReason(a).empty(), "every outcome has a reason");
  if (a.Why == Refusal::None) {
    FuzzCheck(h.State == HandshakeState::Whole, "only a whole handshake is taken");
    FuzzCheck(a.Board != nullptr && a.Kept.starts_with("[" + a.Board->Tag + "]"),
              "the name kept carries the board's tag");
    FuzzCheck(
        a.Kept.size() <= CallerTextCapacity && PrintableText(a.Kept) && !HasUtf8C1Control(a.Kept),
        "the name kept fits the hall of fame and is printable");
  } else {
    const std::string line = RefusalLine(a, config);
    FuzzCheck(line.ends_with("\r\n") && PrintableText(line.substr(0, line.size() - 2)),
              "a refusal is one printable line");
  }
  if (h.State != HandshakeState::Whole) return 0;

  const std::string_view stream = bytes.substr(at);
  RloginStream s;
  std::string out;
  uint8_t buffer[16];
  for (std::size_t i = 0; i < stream.size(); i += step) {
    const std::string_view part = stream.substr(i, step);
    out.append(
        reinterpret_cast<const char*>(buffer),
        RloginFilter(s, reinterpret_cast<const uint8_t*>(part.data()), part.size(), buffer, step));
    while (s.SpillCount > 0)
      out.append(reinterpret_cast<const char*>(buffer), RloginFilter(s, nullptr, 0, buffer, step));
  }
  FuzzCheck(out == PlainReading(stream), "the stream's data is its plain reading");
  return 0;
}
