// BOARDS.CFG, in the program's directory: the boards whose callers the door
// server takes, read as every settings file of the door is
// (door/term/settings_file.h), with its one table of settings (BoardsKeywords).
// "Nodes N" before any board is the whole server's limit; "Board TAG" opens a
// board, and the lines after it up to the next Board are that board's: Name,
// Password, From (addresses and CIDR ranges, IPv4 and IPv6, on one or more
// lines), Nodes, Order and Time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/term/settings_file.h"
#include "platform/mail/signature.h"

// An address or a range of them. IPv4 is kept as IPv6 keeps it (::ffff:a.b.c.d),
// so that an IPv4 caller reached through an IPv6 socket is the same address.
using NetAddress = std::array<uint8_t, 16>;
struct AddressRange {
  NetAddress Base{};
  int Prefix = 128;  // the bits that must match
};
// "192.0.2.7", "2001:db8::1", or either with "/BITS".
bool ParseNetAddress(std::string_view text, NetAddress& address);
bool ParseAddressRange(std::string_view text, AddressRange& range);
bool AddressInRange(const NetAddress& address, const AddressRange& range);

enum class FieldOrder : uint8_t {
  Rfc,            // the caller's name, then the password
  PasswordFirst,  // the password, then the caller's name
};

// Without a Nodes line, the server's limit; without Time, a board's callers' minutes.
inline constexpr int DefaultServerNodes = 32;
inline constexpr int MostNodes = 999;
inline constexpr int DefaultCallMinutes = 60;

struct ServedBoard {
  std::string Tag;
  std::string Name;  // the sysop's note
  bool HasPassword = false;
  SecretDigest Password{};
  std::vector<AddressRange> From;  // empty: any address
  int Nodes = 0;                   // 0: the server's limit alone
  FieldOrder Order = FieldOrder::Rfc;
  int Minutes = DefaultCallMinutes;
  // Where each setting was given (0: not given); a board with a problem on
  // one of its lines takes no callers.
  int Line = 0, NameLine = 0, PasswordLine = 0, NodesLine = 0, OrderLine = 0, TimeLine = 0;
  bool Broken = false;
};

struct BoardsConfig {
  int Nodes = DefaultServerNodes;
  int NodesLine = 0;
  std::vector<ServedBoard> Boards;
  // A problem on a line before any board (the server's own settings): no board takes callers.
  bool Broken = false;
};

const std::vector<SettingsKeyword<BoardsConfig>>& BoardsKeywords();
// The file's lines into config: a problem for each line it cannot use, and
// each board (or the whole server) with one marked Broken.
std::vector<ConfigProblem> ParseBoardsConfig(std::string_view text, BoardsConfig& config);

struct BoardsConfigRead {
  bool Found = false;  // false: no BOARDS.CFG, and no board is served
  std::string Path;
  BoardsConfig Config;
  std::vector<ConfigProblem> Problems;
};
// Reads dir's BOARDS.CFG (found case-blind).
BoardsConfigRead ReadBoardsConfig(const std::string& dir);
