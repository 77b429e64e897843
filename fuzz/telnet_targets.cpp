// Telnet on the caller's line, both ways.
//
// telnet_filter: any bytes from the caller through the receiving filter, one
// at a time. The data that comes out is the data a plain reading of the
// protocol finds (worked out here apart from the filter: IAC IAC is one FFh,
// commands, negotiations and subnegotiations are no data, a NUL or LF after a
// CR is part of the CR); no IAC of a command ever gets through; every answer
// is one three-byte reply on the side asked about, to the option asked about;
// and the state stays what it was declared to be.
//
// telnet_line: the door's own line on a socket that speaks telnet, through the
// FOSSIL driver the program uses. The input is a run of records: a byte whose
// bit 0 says who sends (0 the caller, 1 the door), a length, and the bytes.
// Everything the caller sends as data reaches the door, in order; everything
// the door sends reaches the caller, in order, with every FFh doubled; and
// nothing else goes out but answers to the caller's requests.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "door/comm/comm.h"
#include "door/state/door_state.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/line/channel.h"
#include "platform/line/fossil.h"
#include "platform/line/telnet.h"

namespace {

constexpr uint8_t Iac = 255, Sb = 250, Se = 240, Will = 251, Wont = 252, Do = 253, Dont = 254;
constexpr uint8_t Cr = 13, Lf = 10, Nul = 0;

bool IsVerb(uint8_t b) {
  return b == Will || b == Wont || b == Do || b == Dont;
}

// What the caller's bytes hold for the door, by the protocol.
struct Reading {
  std::string Data;
  int Requests = 0;  // negotiations completed
};

Reading PlainReading(std::string_view bytes) {
  enum { Text, AfterCr, Command, Option, Sub, SubIac } at = Text;
  Reading r;
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    switch (at) {
      case AfterCr:
        at = Text;
        if (b == Nul || b == Lf) break;
        [[fallthrough]];
      case Text:
        if (b == Iac) {
          at = Command;
        } else {
          r.Data.push_back(c);
          if (b == Cr) at = AfterCr;
        }
        break;
      case SubIac:
        if (b == Se) {
          at = Text;
          break;
        }
        if (b == Iac) {
          at = Sub;
          break;
        }
        [[fallthrough]];  // a command cuts the subnegotiation short
      case Command:
        if (b == Iac) {
          r.Data.push_back(c);
          at = Text;
        } else if (b == Sb) {
          at = Sub;
        } else if (IsVerb(b)) {
          at = Option;
        } else {
          at = Text;
        }
        break;
      case Option:
        ++r.Requests;
        at = Text;
        break;
      case Sub:
        if (b == Iac) at = SubIac;
        break;
    }
  }
  return r;
}

void CheckState(const TelnetState& s) {
  FuzzCheck(static_cast<uint8_t>(s.Phase) <= static_cast<uint8_t>(TelnetPhase::SubCommand),
            "a phase of the filter");
  FuzzCheck((s.Phase == TelnetPhase::Option) == (s.Verb != 0),
            "a verb only while its option waits");
  FuzzCheck(s.Verb == 0 || IsVerb(s.Verb), "the verb waiting is a negotiation's");
  for (const TelnetAgreement a : s.Door)
    FuzzCheck(a <= TelnetAgreement::Acknowledged, "the door's agreements as declared");
  for (const TelnetAgreement a : s.Caller)
    FuzzCheck(a <= TelnetAgreement::Acknowledged, "the caller's agreements as declared");
}

// The door answers on the side the request was about: WILL or WONT to DO and
// DONT, DO or DONT to WILL and WONT, for the same option.
void CheckAnswer(const TelnetStep& step) {
  if (step.AnswerLength == 0) return;
  FuzzCheck(step.AnswerLength == 3 && step.Answer[0] == Iac, "an answer is IAC, a verb, an option");
  FuzzCheck(step.Verb != 0, "an answer only to a request");
  const bool doorSide = step.Verb == Do || step.Verb == Dont;
  FuzzCheck(doorSide ? (step.Answer[1] == Will || step.Answer[1] == Wont)
                     : (step.Answer[1] == Do || step.Answer[1] == Dont),
            "an answer on the side asked about");
  FuzzCheck(step.Answer[2] == step.Option, "an answer about the option asked about");
}

// The door's bytes as the caller's side finds them: the data, and the commands,
// which must all be answers.
struct SentReading {
  std::string Data;
  int Answers = 0;
};

SentReading ReadSent(std::string_view bytes) {
  SentReading r;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b != Iac) {
      r.Data.push_back(bytes[i]);
      continue;
    }
    FuzzCheck(i + 1 < bytes.size(), "no IAC left alone at the end of what the door sent");
    const auto next = static_cast<uint8_t>(bytes[i + 1]);
    if (next == Iac) {
      r.Data.push_back(bytes[i]);
      ++i;
      continue;
    }
    FuzzCheck(IsVerb(next) && i + 2 < bytes.size(), "the door sends no command but answers");
    ++r.Answers;
    i += 2;
  }
  return r;
}

// A socket pair: the door's end is handed over as BKICOM1=telnet:N.
struct TelnetCall {
  int Door = -1, Caller = -1;
  TelnetCall() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      FuzzFail("cannot make a socket pair");
    Door = fds[0];
    Caller = fds[1];
    fcntl(Caller, F_SETFL, fcntl(Caller, F_GETFL) | O_NONBLOCK);
    setenv("BKICOM1", ("telnet:" + std::to_string(Door)).c_str(), 1);
  }
  ~TelnetCall() {
    unsetenv("BKICOM1");
    close(Door);
    close(Caller);
  }
  TelnetCall(const TelnetCall&) = delete;
  TelnetCall& operator=(const TelnetCall&) = delete;

  void Send(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = write(Caller, bytes.data(), bytes.size());
      if (n <= 0) FuzzFail("the caller's bytes do not fit the socket");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void Receive(std::string& into) const {
    char chunk[4096];
    ssize_t n;
    while ((n = read(Caller, chunk, sizeof chunk)) > 0)
      into.append(chunk, static_cast<std::size_t>(n));
  }
};

}  // namespace

int FuzzTelnetFilter(const uint8_t* data, std::size_t size) {
  const std::string_view bytes = AsText(data, size);
  TelnetState state;
  std::string passed;
  int requests = 0;
  for (const char c : bytes) {
    const TelnetPhase before = state.Phase;
    const TelnetStep step = TelnetReceive(state, static_cast<uint8_t>(c));
    CheckState(state);
    CheckAnswer(step);
    if (step.Verb != 0) ++requests;
    if (step.HasData) {
      passed.push_back(static_cast<char>(step.Data));
      if (step.Data == Iac)
        FuzzCheck(before == TelnetPhase::Command && static_cast<uint8_t>(c) == Iac,
                  "an FFh passed on only as the second of IAC IAC");
    }
  }
  const Reading plain = PlainReading(bytes);
  FuzzCheck(passed == plain.Data, "the data is what the protocol leaves");
  FuzzCheck(requests == plain.Requests, "every negotiation seen");
  TelnetState fresh;
  FuzzCheck(TelnetFeed(fresh, bytes).Data == passed, "fed whole or byte by byte: the same data");
  return 0;
}

int FuzzTelnetLine(const uint8_t* data, std::size_t size) {
  FreshDoor();
  const TelnetCall call;
  TheDoor.LocalOnly = false;
  TheFossil = &HostChannelFossil();
  if (OpenComm() != 0 || TheFossil->Init(0) != FossilSignature)
    FuzzFail("the telnet line does not open");

  std::string callerSent, doorRead, doorSent, callerGot;
  std::size_t at = 0;
  try {
    while (at < size) {
      const uint8_t who = data[at++];
      const std::size_t n = at < size ? data[at++] : 0;
      const std::string_view bytes = AsText(data + at, std::min(n, size - at));
      at += bytes.size();
      if (who & 1) {
        for (const char c : bytes) CommSendByte(static_cast<uint8_t>(c));
        doorSent.append(bytes);
      } else {
        call.Send(bytes);
        callerSent.append(bytes);
        while (CommByteWaiting()) doorRead.push_back(static_cast<char>(CommReadByte()));
      }
      // The door's buffer goes out whenever it waits.
      IdleRunFlushers();
      call.Receive(callerGot);
    }
  } catch (const ProgramExit&) {
    FuzzFail("the telnet line ended the program");
  }
  const Reading plain = PlainReading(callerSent);
  FuzzCheck(doorRead == plain.Data, "the caller's data reaches the door, in order");
  const SentReading sent = ReadSent(callerGot);
  FuzzCheck(sent.Data == doorSent, "the door's data reaches the caller, in order, FFh doubled");
  FuzzCheck(sent.Answers <= plain.Requests, "no more answers than requests");
  FreshDoor();
  return 0;
}
