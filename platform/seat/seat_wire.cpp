/*
 * Builds and parses the messages that pass between a door and a watcher. Outgoing messages get
 * their header from SeatMessage, which the other builders call with their payload. Incoming bytes
 * may be cut anywhere: SeatReaderFeed gathers them into whole messages, and SeatWatcherFeed
 * applies those to the watcher's state and the keyboard. Broken is set once and not cleared here,
 * so a reader that has met a bad message takes nothing more.
 */
#include "platform/seat/seat_wire.h"

#include <algorithm>
#include <charconv>

namespace {

// High byte first: 300 is written as 1, 44. Bits above the low 16 are lost, so callers bound the
// value beforehand.
void AppendU16(std::string& out, std::size_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

// The casts keep a byte of 0x80 or more from turning negative where char is signed. The caller
// makes sure that at + 1 lies inside bytes.
int U16At(std::string_view bytes, std::size_t at) {
  return (static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]);
}

// The number must fill the whole field: an empty text, "12x" or a value too large for the type
// fails.
template <typename Number>
bool ParseField(std::string_view text, Number& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// The next field up to a tab; false when there is none left.
bool NextField(std::string_view& rest, std::string_view& field) {
  const std::size_t tab = rest.find('\t');
  if (tab == std::string_view::npos) return false;
  field = rest.substr(0, tab);
  rest.remove_prefix(tab + 1);
  return true;
}

}  // namespace

std::string SeatMessage(char kind, std::string_view payload) {
  // Cut before the length is written, so that the header and the payload agree.
  payload = payload.substr(0, SeatMaxPayload);
  std::string out;
  out.reserve(SeatHeaderSize + payload.size());
  out += kind;
  AppendU16(out, payload.size());
  out.append(payload);
  return out;
}

std::string SeatScreenBytes(std::string_view bytes) {
  std::string out;
  // Room for a header per part: 70000 bytes make two parts, 65535 and 4465, and need 6 bytes of
  // headers.
  out.reserve(bytes.size() + SeatHeaderSize * (1 + bytes.size() / SeatMaxPayload));
  while (!bytes.empty()) {
    const std::string_view part = bytes.substr(0, SeatMaxPayload);
    out += SeatMessage('S', part);
    bytes.remove_prefix(part.size());
  }
  return out;
}

std::string SeatAttachMessage(int columns, int rows, bool utf8) {
  std::string payload;
  // A negative size becomes 0, which SeatWatcherFeed reads as 80 columns or 25 rows.
  AppendU16(payload, static_cast<std::size_t>(std::clamp(columns, 0, 0xFFFF)));
  AppendU16(payload, static_cast<std::size_t>(std::clamp(rows, 0, 0xFFFF)));
  payload += static_cast<char>(utf8 ? 1 : 0);
  return SeatMessage('A', payload);
}

std::string SeatVersionMessage() {
  return SeatMessage('V', std::to_string(SeatWireVersion));
}

bool SeatParseVersion(std::string_view payload, int& version) {
  int v = 0;
  // Parsed into a local, so that version keeps its value when the payload is refused.
  if (payload.empty() || payload.front() == '-' || !ParseField(payload, v) || v < 1) return false;
  version = v;
  return true;
}

std::string SeatOtherVersionWords(int doorVersion, int watcherVersion, long doorPid) {
  const std::string pid = std::to_string(doorPid);
  return "the door speaks version " + std::to_string(doorVersion) +
         " of the seat's words and this watcher version " + std::to_string(watcherVersion) +
         ": they are programs of different installations; watch with the door's own: /proc/" + pid +
         "/exe --watch " + pid;
}

std::string SeatKeysMessage(const std::vector<Keystroke>& keys) {
  std::string out;
  // 600 keys go out as messages of 256, 256 and 88, since SeatWatcherFeed breaks off at a longer
  // one. No keys give an empty string, not an empty message.
  for (std::size_t at = 0; at < keys.size(); at += SeatMaxKeys) {
    std::string payload;
    const std::size_t end = std::min(keys.size(), at + SeatMaxKeys);
    for (std::size_t i = at; i < end; ++i) {
      payload += static_cast<char>(keys[i].Char);
      payload += static_cast<char>(keys[i].Scan);
    }
    out += SeatMessage('K', payload);
  }
  return out;
}

void SeatReaderFeed(SeatMessageReader& r, std::string_view bytes, std::vector<SeatIncoming>& out,
                    std::size_t maxPayload) {
  // The header first, then exactly the payload it announces: the buffer never
  // holds more than one unfinished message.
  while (!r.Broken && !bytes.empty()) {
    // What to wait for depends on what is held. If a 'K' with a 2-byte payload comes as 2 bytes
    // and then 3, the first call keeps 2 and returns; the second takes 1 to finish the header,
    // then goes round again with want at 5 and takes the last 2.
    std::size_t want = SeatHeaderSize;
    if (r.Buffer.size() >= SeatHeaderSize) want += static_cast<std::size_t>(U16At(r.Buffer, 1));
    const std::size_t take = std::min(want - r.Buffer.size(), bytes.size());
    r.Buffer.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (r.Buffer.size() < SeatHeaderSize) return;
    const auto length = static_cast<std::size_t>(U16At(r.Buffer, 1));
    // Checked as soon as the header is whole, before any payload is stored, so an announced length
    // cannot make the buffer grow. Messages already in out stay there.
    if (length > maxPayload) {
      r.Broken = true;
      r.Buffer.clear();
      return;
    }
    // Tested in the same pass that completes the header, so a message with an empty payload is
    // delivered without waiting for another byte.
    if (r.Buffer.size() == SeatHeaderSize + length) {
      out.push_back(SeatIncoming{r.Buffer[0], r.Buffer.substr(SeatHeaderSize)});
      r.Buffer.clear();
    }
  }
}

bool SeatWatcherFeed(SeatWatcherInput& in, std::string_view bytes, Keyboard& kb) {
  std::vector<SeatIncoming> messages;
  // Nothing a watcher may send is longer than a full 'K'.
  SeatReaderFeed(in.Reader, bytes, messages, SeatMaxKeys * 2);
  // Messages completed before the reader broke are still applied; the last return reports the
  // break. A second 'V' fails the test for Version 0, matches no other kind and so counts as a
  // broken rule.
  for (const SeatIncoming& m : messages) {
    if (m.Kind == 'A' && m.Payload.size() == 5) {
      in.Attached = true;
      in.Resized = true;
      // A terminal that says it has no size is taken for the PC's.
      const int columns = U16At(m.Payload, 0);
      const int rows = U16At(m.Payload, 2);
      in.Columns = columns == 0 ? 80 : std::min(columns, SeatMaxSide);
      in.Rows = rows == 0 ? 25 : std::min(rows, SeatMaxSide);
      in.Utf8 = (static_cast<uint8_t>(m.Payload[4]) & 1) != 0;
    } else if (m.Kind == 'V' && in.Version == 0 && SeatParseVersion(m.Payload, in.Version)) {
      // Any number is taken: the door, not the reader, tells the watcher it
      // speaks another.
    } else if (m.Kind == 'K' && m.Payload.size() % 2 == 0) {
      // The even length tested above guarantees a scan code behind each character code.
      for (std::size_t i = 0; i < m.Payload.size(); i += 2)
        KeyboardAdd(kb, Keystroke{static_cast<uint8_t>(m.Payload[i]),
                                  static_cast<uint8_t>(m.Payload[i + 1])});
    } else {
      // Nothing after a message out of the rules is taken; what came whole
      // before it was, as it would have been had it come in a read of its own.
      in.Reader.Broken = true;
      return false;
    }
  }
  return !in.Reader.Broken;
}

std::string SeatInfoPayload(const SeatInfo& info) {
  std::string out;
  out += std::to_string(info.Pid) + '\t';
  out += std::to_string(info.Node) + '\t';
  out += std::to_string(info.MinutesLeft) + '\t';
  out += std::to_string(info.Since) + '\t';
  // A tab inside the mode would end its field early and push the rest of it into the caller's
  // name.
  for (const char c : info.Mode) out += c == '\t' ? ' ' : c;
  out += '\t';
  out += info.Caller;  // last: whatever it holds, tabs included, is the name
  return out;
}

bool SeatParseInfo(std::string_view payload, SeatInfo& info) {
  std::string_view rest = payload, pid, node, minutes, since, mode;
  // Five tabs are required; what follows the fifth stays in rest and becomes the caller, even when
  // it is empty or holds tabs.
  if (!NextField(rest, pid) || !NextField(rest, node) || !NextField(rest, minutes) ||
      !NextField(rest, since) || !NextField(rest, mode))
    return false;
  // Filled aside and copied at the end, so a bad field leaves info untouched.
  SeatInfo parsed;
  if (!ParseField(pid, parsed.Pid) || !ParseField(node, parsed.Node) ||
      !ParseField(minutes, parsed.MinutesLeft) || !ParseField(since, parsed.Since))
    return false;
  parsed.Mode = mode;
  parsed.Caller = rest;
  info = parsed;
  return true;
}
