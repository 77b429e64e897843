/*
 * Reads the boards' settings into a BoardsConfig and does the address arithmetic that admission
 * relies on. ReadBoardsConfig fetches the text, ParseBoardsConfig runs it through the Keywords
 * table, and the table's Take functions store each value. They share one piece of state, the last
 * element of Boards, which is the board now open; a Board line therefore has to come before the
 * settings it owns. Problems are then traced back by line number to the board, or to the whole
 * server, that must take no callers.
 */
#include "door/server/boards_config.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include "door/server/rlogin_handshake.h"
#include "platform/text/ascii.h"
#include "platform/text/printable.h"

namespace {

// The whole text must be a number: "12x", "+5", "0" and a number too big for an int are refused,
// and into then keeps its old value.
bool TakeCount(std::string_view v, int most, int& into) {
  int n = 0;
  const auto [end, err] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (err != std::errc() || end != v.data() + v.size() || n < 1 || n > most) return false;
  into = n;
  return true;
}

// The pointer is good only until the next Board line, as push_back may move the boards.
ServedBoard* Current(BoardsConfig& c) {
  return c.Boards.empty() ? nullptr : &c.Boards.back();
}

// A board's setting before any Board line belongs to no board.
bool NeedsBoard(BoardsConfig& c, std::string& problem) {
  if (Current(c) != nullptr) return true;
  problem = "a board's setting: it comes after the Board line it belongs to";
  return false;
}

// A refused Board line opens nothing, so the lines after it still go to the board before. That
// does no harm, because the problem's line falls to that same board and marks it Broken, or the
// whole server if none is open yet.
bool TakeBoard(BoardsConfig& c, std::string_view v, int line, std::string& problem) {
  if (!ValidBoardTag(v)) {
    problem = "a board's tag is 1 to 8 letters and digits";
    return false;
  }
  for (const ServedBoard& b : c.Boards)
    if (AsciiSameBlind(b.Tag, v)) {
      problem = "board " + std::string(v) + " is listed twice (first on line " +
                std::to_string(b.Line) + ")";
      return false;
    }
  ServedBoard board;
  board.Tag = std::string(v);
  board.Line = line;
  c.Boards.push_back(board);
  return true;
}

bool TakeName(BoardsConfig& c, std::string_view v, int, std::string& problem) {
  if (!NeedsBoard(c, problem)) return false;
  c.Boards.back().Name = std::string(v);
  return true;
}

bool TakePassword(BoardsConfig& c, std::string_view v, int, std::string& problem) {
  if (!NeedsBoard(c, problem)) return false;
  // A longer password could not match: the handshake refuses a field over the same limit. Only the
  // digest is kept, not the word.
  if (v.size() > RloginFieldLimit || v.find_first_of(" \t") != std::string_view::npos) {
    problem = "a password is one word of at most " + std::to_string(RloginFieldLimit) +
              " characters, as the rlogin handshake carries it";
    return false;
  }
  c.Boards.back().HasPassword = true;
  c.Boards.back().Password = DigestOfSecret(v);
  return true;
}

bool TakeFrom(BoardsConfig& c, std::string_view v, int, std::string& problem) {
  if (!NeedsBoard(c, problem)) return false;
  // Gathered apart first, so that a bad word leaves the board's list as it was instead of adding
  // half a line.
  std::vector<AddressRange> ranges;
  while (!v.empty()) {
    const std::string_view word = TakeWord(v);
    AddressRange range;
    if (!ParseAddressRange(word, range)) {
      problem = "\"" + CleanText(word, 50) +
                "\" is no IPv4 or IPv6 address or range (ADDRESS or ADDRESS/BITS)";
      return false;
    }
    ranges.push_back(range);
  }
  ServedBoard& b = c.Boards.back();
  // Appended, not replaced: several From lines of one board add up.
  b.From.insert(b.From.end(), ranges.begin(), ranges.end());
  return true;
}

bool TakeNodes(BoardsConfig& c, std::string_view v, int, std::string& problem) {
  // Must choose between server and board just as NodesGiven does, or the value and the line it was
  // given on would part. "Nodes 10" before any board sets the server's limit; "Nodes 3" after
  // "Board AB" sets AB's.
  int& into = Current(c) != nullptr ? c.Boards.back().Nodes : c.Nodes;
  if (TakeCount(v, MostNodes, into)) return true;
  problem = "a number of nodes from 1 to " + std::to_string(MostNodes);
  return false;
}

bool TakeOrder(BoardsConfig& c, std::string_view v, int, std::string& problem) {
  if (!NeedsBoard(c, problem)) return false;
  if (AsciiSameBlind(v, "rfc")) {
    c.Boards.back().Order = FieldOrder::Rfc;
  } else if (AsciiSameBlind(v, "password-first")) {
    c.Boards.back().Order = FieldOrder::PasswordFirst;
  } else {
    problem = "the order is rfc (the caller's name, then the password) or password-first";
    return false;
  }
  return true;
}

bool TakeTime(BoardsConfig& c, std::string_view v, int, std::string& problem) {
  if (!NeedsBoard(c, problem)) return false;
  // 1440 minutes are a whole day.
  if (TakeCount(v, 1440, c.Boards.back().Minutes)) return true;
  problem = "a call's minutes, from 1 to 1440";
  return false;
}

// Where a board's setting is given once: in the board the lines belong to.
template <int ServedBoard::*Field>
int* InBoard(BoardsConfig& c) {
  // Null before the first board, where there is no line number to keep; the setting's own function
  // then reports the misplaced line through NeedsBoard.
  return c.Boards.empty() ? nullptr : &(c.Boards.back().*Field);
}

int* NodesGiven(BoardsConfig& c) {
  return c.Boards.empty() ? &c.NodesLine : &c.Boards.back().NodesLine;
}

// The middle entry finds the line number kept for a setting that may be given once. Board and From
// have none, as they may be repeated.
const std::vector<SettingsKeyword<BoardsConfig>> Keywords = {
    {"Nodes", NodesGiven, TakeNodes},
    {"Board", nullptr, TakeBoard},
    {"Name", InBoard<&ServedBoard::NameLine>, TakeName},
    {"Password", InBoard<&ServedBoard::PasswordLine>, TakePassword},
    {"From", nullptr, TakeFrom},
    {"Order", InBoard<&ServedBoard::OrderLine>, TakeOrder},
    {"Time", InBoard<&ServedBoard::TimeLine>, TakeTime},
};

}  // namespace

bool ParseNetAddress(std::string_view text, NetAddress& address) {
  // INET6_ADDRSTRLEN counts the closing null, so the longest text let through still fits with it.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return false;
  const std::string z(text);
  address = {};
  uint8_t v4[4];
  if (inet_pton(AF_INET, z.c_str(), v4) == 1) {
    address[10] = address[11] = 0xFF;
    std::copy(v4, v4 + 4, address.begin() + 12);
    return true;
  }
  return inet_pton(AF_INET6, z.c_str(), address.data()) == 1;
}

bool ParseAddressRange(std::string_view text, AddressRange& range) {
  const std::size_t slash = text.find('/');
  if (!ParseNetAddress(text.substr(0, slash), range.Base)) return false;
  // A colon makes it IPv6, even with an IPv4 tail, and its bits are then counted over all 128.
  const bool v4 = text.find(':') == std::string_view::npos;
  range.Prefix = 128;
  if (slash == std::string_view::npos) return true;
  int bits = 0;
  const std::string_view digits = text.substr(slash + 1);
  const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
  if (digits.empty() || err != std::errc() || end != digits.data() + digits.size() || bits < 0 ||
      bits > (v4 ? 32 : 128))
    return false;
  range.Prefix = v4 ? 96 + bits : bits;
  return true;
}

bool AddressInRange(const NetAddress& address, const AddressRange& range) {
  for (int bit = 0; bit < range.Prefix; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((address[bit / 8] & mask) != (range.Base[bit / 8] & mask)) return false;
  }
  return true;
}

const std::vector<SettingsKeyword<BoardsConfig>>& BoardsKeywords() {
  return Keywords;
}

std::vector<ConfigProblem> ParseBoardsConfig(std::string_view text, BoardsConfig& config) {
  std::vector<ConfigProblem> problems =
      ParseSettings(text, DoorFileId::BoardsConfig, Keywords, config);
  for (const ConfigProblem& p : problems) {
    // The board whose lines hold the problem: the last one opened before it.
    ServedBoard* board = nullptr;
    for (ServedBoard& b : config.Boards)
      if (b.Line <= p.Line) board = &b;
    if (board != nullptr)
      board->Broken = true;
    else
      config.Broken = true;
  }
  return problems;
}

BoardsConfigRead ReadBoardsConfig(const std::string& dir) {
  BoardsConfigRead read;
  SettingsText file = ReadSettingsText(dir, DoorFileId::BoardsConfig);
  read.Found = file.Found;
  read.Path = file.Path;
  read.Problems = std::move(file.Problems);
  if (!read.Found) return read;
  // A file that could not be read properly is not parsed at all; the server is marked Broken, so
  // that AdmitConnection refuses callers instead of working from part of the settings.
  if (!read.Problems.empty()) {
    read.Config.Broken = true;
    return read;
  }
  read.Problems = ParseBoardsConfig(file.Text, read.Config);
  return read;
}
