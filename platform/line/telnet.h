// Telnet on the caller's line, for boards that hand the door their telnet
// connection. A pure state machine with no I/O: received bytes go in one at a
// time, and out come the data bytes for the door and the answers the line
// must send. Its state has a fixed size whatever arrives, so a caller who
// never ends a subnegotiation costs nothing.
//
// The board has negotiated before it handed the connection over, so the door
// starts no negotiation of its own. It answers as a server that has agreed
// ECHO and SUPPRESS-GO-AHEAD on its side and BINARY both ways (the caller
// suppressing go-ahead too): a request for an agreed option is acknowledged
// once and changes nothing; any other option is refused; a request to turn an
// agreed option off is agreed to once. No answer ever asks for an answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint8_t TelnetIac = 255;
inline constexpr uint8_t TelnetDont = 254;
inline constexpr uint8_t TelnetDo = 253;
inline constexpr uint8_t TelnetWont = 252;
inline constexpr uint8_t TelnetWill = 251;
inline constexpr uint8_t TelnetSb = 250;
inline constexpr uint8_t TelnetSe = 240;

inline constexpr uint8_t TelnetBinary = 0;
inline constexpr uint8_t TelnetEcho = 1;
inline constexpr uint8_t TelnetSga = 3;

enum class TelnetPhase : uint8_t {
  Data,        // plain data
  AfterCr,     // a CR was passed on: a NUL or LF after it is part of it
  Command,     // IAC seen
  Option,      // IAC and WILL, WONT, DO or DONT seen: the option comes next
  Sub,         // inside IAC SB ... IAC SE: dropped
  SubCommand,  // IAC seen inside a subnegotiation
};

// Where an agreed option stands on one side of the connection.
enum class TelnetAgreement : uint8_t {
  Off,           // turned off by the caller
  On,            // on as the board left it, never confirmed to the caller by the door
  Acknowledged,  // on, and the door has said so: requests for it get no answer
};

struct TelnetState {
  TelnetPhase Phase = TelnetPhase::Data;
  uint8_t Verb = 0;  // WILL, WONT, DO or DONT waiting for its option
  // The door's side (what it WILL do): BINARY, ECHO, SUPPRESS-GO-AHEAD.
  std::array<TelnetAgreement, 3> Door{TelnetAgreement::On, TelnetAgreement::On,
                                      TelnetAgreement::On};
  // The caller's side: BINARY, SUPPRESS-GO-AHEAD. Never ECHO: with both ends
  // echoing, every key would come back as another key.
  std::array<TelnetAgreement, 2> Caller{TelnetAgreement::On, TelnetAgreement::On};
};

// All the filter ever keeps, whatever it is fed.
inline constexpr std::size_t TelnetStateBound = 8;
static_assert(sizeof(TelnetState) <= TelnetStateBound);

// What one received byte gives.
struct TelnetStep {
  bool HasData = false;
  uint8_t Data = 0;
  // A negotiation completed by this byte (Verb 0: none), and the door's answer.
  uint8_t Verb = 0;
  uint8_t Option = 0;
  std::array<uint8_t, 3> Answer{};
  uint8_t AnswerLength = 0;  // 0 or 3
};

TelnetStep TelnetReceive(TelnetState& state, uint8_t b);

// Bytes fed through in order: the data for the door and the answers to send.
struct TelnetFed {
  std::string Data;
  std::string Answers;
};
TelnetFed TelnetFeed(TelnetState& state, std::string_view bytes);

// "DO ECHO", "WILL 200": a negotiation as the sysop's trace names it.
std::string TelnetNegotiationName(uint8_t verb, uint8_t option);
