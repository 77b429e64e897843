#include "platform/line/telnet.h"

namespace {

constexpr uint8_t Cr = 0x0D;
constexpr uint8_t Lf = 0x0A;
constexpr uint8_t Nul = 0x00;

// Which side's agreement a request is about, and where it is kept.
struct Negotiation {
  bool DoorSide;  // DO and DONT ask about the door's side, WILL and WONT about the caller's
  bool TurnOn;    // DO and WILL ask for the option, DONT and WONT refuse it
};

Negotiation Classify(uint8_t verb) {
  return {verb == TelnetDo || verb == TelnetDont, verb == TelnetDo || verb == TelnetWill};
}

// The agreement for an option on one side; nullptr for an option that side
// never agrees to.
TelnetAgreement* AgreementOf(TelnetState& state, bool doorSide, uint8_t option) {
  if (doorSide) {
    switch (option) {
      case TelnetBinary:
        return &state.Door[0];
      case TelnetEcho:
        return &state.Door[1];
      case TelnetSga:
        return &state.Door[2];
      default:
        return nullptr;
    }
  }
  switch (option) {
    case TelnetBinary:
      return &state.Caller[0];
    case TelnetSga:
      return &state.Caller[1];
    default:
      return nullptr;
  }
}

// The door's answer to a request: the verb it sends, or 0 for none.
uint8_t AnswerVerb(TelnetState& state, uint8_t verb, uint8_t option) {
  const Negotiation n = Classify(verb);
  const uint8_t yes = n.DoorSide ? TelnetWill : TelnetDo;
  const uint8_t no = n.DoorSide ? TelnetWont : TelnetDont;
  TelnetAgreement* agreed = AgreementOf(state, n.DoorSide, option);
  if (agreed == nullptr) return n.TurnOn ? no : 0;  // refused, and already off
  if (n.TurnOn) {
    // Acknowledged once: a caller whose own answers are requests cannot make a loop.
    if (*agreed == TelnetAgreement::Acknowledged) return 0;
    *agreed = TelnetAgreement::Acknowledged;
    return yes;
  }
  if (*agreed == TelnetAgreement::Off) return 0;
  *agreed = TelnetAgreement::Off;
  return no;
}

// The byte after IAC, in a command or in a subnegotiation that it ends.
void OnCommand(TelnetState& state, uint8_t b, TelnetStep& step) {
  switch (b) {
    case TelnetIac:
      step.HasData = true;
      step.Data = TelnetIac;
      state.Phase = TelnetPhase::Data;
      break;
    case TelnetSb:
      state.Phase = TelnetPhase::Sub;
      break;
    case TelnetWill:
    case TelnetWont:
    case TelnetDo:
    case TelnetDont:
      state.Verb = b;
      state.Phase = TelnetPhase::Option;
      break;
    default:  // a two-byte command (NOP, AYT, GA, ...): nothing for the door
      state.Phase = TelnetPhase::Data;
      break;
  }
}

}  // namespace

TelnetStep TelnetReceive(TelnetState& state, uint8_t b) {
  TelnetStep step;
  switch (state.Phase) {
    case TelnetPhase::AfterCr:
      state.Phase = TelnetPhase::Data;
      if (b == Nul || b == Lf) break;  // CR NUL and CR LF are the one CR already passed on
      [[fallthrough]];
    case TelnetPhase::Data:
      if (b == TelnetIac) {
        state.Phase = TelnetPhase::Command;
        break;
      }
      step.HasData = true;
      step.Data = b;
      // Passed on at once, so that Enter never waits for the byte after it.
      if (b == Cr) state.Phase = TelnetPhase::AfterCr;
      break;
    case TelnetPhase::Command:
      OnCommand(state, b, step);
      break;
    case TelnetPhase::Option: {
      step.Verb = state.Verb;
      step.Option = b;
      const uint8_t answer = AnswerVerb(state, state.Verb, b);
      if (answer != 0) {
        step.Answer = {TelnetIac, answer, b};
        step.AnswerLength = 3;
      }
      state.Verb = 0;
      state.Phase = TelnetPhase::Data;
      break;
    }
    case TelnetPhase::Sub:
      if (b == TelnetIac) state.Phase = TelnetPhase::SubCommand;
      break;
    case TelnetPhase::SubCommand:
      if (b == TelnetSe) {
        state.Phase = TelnetPhase::Data;
      } else if (b == TelnetIac) {
        state.Phase = TelnetPhase::Sub;  // a doubled FFh inside: still the subnegotiation
      } else {
        // A command where only IAC SE belongs: the subnegotiation was cut
        // short, and this is the command after IAC.
        OnCommand(state, b, step);
      }
      break;
  }
  return step;
}

TelnetFed TelnetFeed(TelnetState& state, std::string_view bytes) {
  TelnetFed fed;
  for (const char c : bytes) {
    const TelnetStep step = TelnetReceive(state, static_cast<uint8_t>(c));
    if (step.HasData) fed.Data.push_back(static_cast<char>(step.Data));
    fed.Answers.append(reinterpret_cast<const char*>(step.Answer.data()), step.AnswerLength);
  }
  return fed;
}

std::string TelnetNegotiationName(uint8_t verb, uint8_t option) {
  std::string text;
  switch (verb) {
    case TelnetWill:
      text = "WILL ";
      break;
    case TelnetWont:
      text = "WONT ";
      break;
    case TelnetDo:
      text = "DO ";
      break;
    case TelnetDont:
      text = "DONT ";
      break;
    default:
      text = std::to_string(verb) + " ";
      break;
  }
  switch (option) {
    case TelnetBinary:
      return text + "BINARY";
    case TelnetEcho:
      return text + "ECHO";
    case TelnetSga:
      return text + "SUPPRESS-GO-AHEAD";
    case 5:
      return text + "STATUS";
    case 6:
      return text + "TIMING-MARK";
    case 24:
      return text + "TERMINAL-TYPE";
    case 31:
      return text + "NAWS";
    case 32:
      return text + "TERMINAL-SPEED";
    case 33:
      return text + "TOGGLE-FLOW-CONTROL";
    case 34:
      return text + "LINEMODE";
    case 35:
      return text + "X-DISPLAY-LOCATION";
    case 36:
      return text + "ENVIRON";
    case 37:
      return text + "AUTHENTICATION";
    case 38:
      return text + "ENCRYPT";
    case 39:
      return text + "NEW-ENVIRON";
    default:
      return text + std::to_string(option);
  }
}
