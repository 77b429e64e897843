/*
 * Feeds byte streams to the Telnet input filter and checks the data it hands on, the answers it
 * wants sent back and the phase its parser rests in. One table of streams serves two tests, first
 * whole and then cut into three pieces, so a row added there is checked both ways. The state
 * object carries a half-read command, a pending CR and the agreed options from one call to the
 * next, which is why each stream starts with a new one. The other tests cover a subnegotiation
 * that does not end, a caller that agrees to whatever it hears, and the names used in the trace.
 */
#include "platform/line/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// These are char, the element type of std::string, so they can stand in the braced lists below. A
// plain 0xff there would be a narrowing error where char is signed.
constexpr char Iac = '\xff';
constexpr char Dont = '\xfe';
constexpr char Do = '\xfd';
constexpr char Wont = '\xfc';
constexpr char Will = '\xfb';
constexpr char Sb = '\xfa';
constexpr char Se = '\xf0';
constexpr char Binary = '\x00';
constexpr char Echo = '\x01';
constexpr char Sga = '\x03';
constexpr char TimingMark = '\x06';
constexpr char TerminalType = '\x18';
constexpr char Naws = '\x1f';
constexpr char Linemode = '\x22';

// Takes its length from the list, so zero bytes such as Binary stay in the string. A literal
// passed as const char* would end at the first of them.
std::string S(std::initializer_list<char> bytes) {
  return std::string(bytes);
}

// The streams are std::string because both input and output may hold zero bytes. Label is only
// printed when a check fails.
struct StreamCase {
  const char* Label;
  std::string In;
  std::string Data;
  std::string Answers;
};

// Each stream fed to a fresh filter: the data the door gets and the answers
// it sends, byte for byte.
const std::vector<StreamCase>& Cases() {
  // Built on the first call and shared by both tests. A row needs at least one input byte, because
  // the first test looks at In.back(), and its stream must end outside any command or
  // subnegotiation, because that test expects the parser to be at rest.
  static const std::vector<StreamCase> cases = {
      {"plain data", "Hello, 9A\x7f\x80\xfe", "Hello, 9A\x7f\x80\xfe", ""},
      {"IAC IAC is one FFh", S({'a', Iac, Iac, 'b', Iac, Iac, Iac, Iac}),
       "a\xff"
       "b\xff\xff",
       ""},
      {"NOP", S({'a', Iac, '\xf1', 'b'}), "ab", ""},
      {"two-byte commands",
       S({Iac,    '\xf2', Iac,    '\xf3', Iac,    '\xf4', Iac,    '\xf5', Iac, '\xf6', Iac,
          '\xf7', Iac,    '\xf8', Iac,    '\xf9', Iac,    '\xef', Iac,    Se,  'k'}),
       "k", ""},
      {"an unknown command byte", S({Iac, '\x41', 'x'}), "x", ""},
      // The agreed options: acknowledged once.
      {"DO ECHO", S({Iac, Do, Echo}), "", S({Iac, Will, Echo})},
      {"DO SUPPRESS-GO-AHEAD", S({Iac, Do, Sga}), "", S({Iac, Will, Sga})},
      {"DO BINARY", S({Iac, Do, Binary}), "", S({Iac, Will, Binary})},
      {"WILL BINARY", S({Iac, Will, Binary}), "", S({Iac, Do, Binary})},
      {"WILL SUPPRESS-GO-AHEAD", S({Iac, Will, Sga}), "", S({Iac, Do, Sga})},
      {"DO ECHO twice", S({Iac, Do, Echo, Iac, Do, Echo}), "", S({Iac, Will, Echo})},
      {"the board's three, as a client answers them late",
       S({Iac, Do, Echo, Iac, Do, Sga, Iac, Will, Sga, Iac, Do, Binary, Iac, Will, Binary, 'y'}),
       "y", S({Iac, Will, Echo, Iac, Will, Sga, Iac, Do, Sga, Iac, Will, Binary, Iac, Do, Binary})},
      // Everything else: refused every time it is asked for.
      {"WILL ECHO: two echoing ends", S({Iac, Will, Echo}), "", S({Iac, Dont, Echo})},
      {"WILL NAWS", S({Iac, Will, Naws}), "", S({Iac, Dont, Naws})},
      {"WILL TERMINAL-TYPE", S({Iac, Will, TerminalType}), "", S({Iac, Dont, TerminalType})},
      {"DO TIMING-MARK", S({Iac, Do, TimingMark}), "", S({Iac, Wont, TimingMark})},
      {"DO LINEMODE", S({Iac, Do, Linemode}), "", S({Iac, Wont, Linemode})},
      {"WILL NAWS twice", S({Iac, Will, Naws, Iac, Will, Naws}), "",
       S({Iac, Dont, Naws, Iac, Dont, Naws})},
      {"option 255", S({Iac, Do, Iac, 'z'}), "z", S({Iac, Wont, Iac})},
      // Turning off: answered when it changes an agreed state, once.
      {"WONT NAWS", S({Iac, Wont, Naws}), "", ""},
      {"DONT TERMINAL-TYPE", S({Iac, Dont, TerminalType}), "", ""},
      {"WONT ECHO", S({Iac, Wont, Echo}), "", ""},
      {"DONT ECHO", S({Iac, Dont, Echo}), "", S({Iac, Wont, Echo})},
      {"WONT BINARY", S({Iac, Wont, Binary}), "", S({Iac, Dont, Binary})},
      {"DONT SUPPRESS-GO-AHEAD twice", S({Iac, Dont, Sga, Iac, Dont, Sga}), "",
       S({Iac, Wont, Sga})},
      {"DONT ECHO, then DO ECHO", S({Iac, Dont, Echo, Iac, Do, Echo, Iac, Do, Echo}), "",
       S({Iac, Wont, Echo, Iac, Will, Echo})},
      {"DO ECHO, then DONT ECHO", S({Iac, Do, Echo, Iac, Dont, Echo}), "",
       S({Iac, Will, Echo, Iac, Wont, Echo})},
      // Subnegotiations: removed whole, whatever is inside.
      {"NAWS", S({'<', Iac, Sb, Naws, 0, 80, 0, 24, Iac, Se, '>'}), "<>", ""},
      {"IAC IAC inside", S({Iac, Sb, TerminalType, 0, 'x', Iac, Iac, 'y', Iac, Se, 'z'}), "z", ""},
      {"SE without IAC inside", S({Iac, Sb, Naws, Se, 'a', Iac, Se, 'b'}), "b", ""},
      {"IAC IAC SE inside", S({Iac, Sb, Naws, Iac, Iac, Se, 'q', Iac, Se, 'r'}), "r", ""},
      {"a CR inside", S({Iac, Sb, 1, '\r', Iac, Se, 0, 's'}), S({0, 's'}), ""},
      {"cut short by a request", S({Iac, Sb, Naws, 'a', Iac, Will, Naws, 'b'}), "b",
       S({Iac, Dont, Naws})},
      {"cut short by a NOP", S({Iac, Sb, Naws, 'a', Iac, '\xf1', 'b'}), "b", ""},
      {"cut short by another", S({Iac, Sb, Naws, Iac, Sb, 24, Iac, Se, 'c'}), "c", ""},
      // Enter: CR NUL and CR LF are one CR; a lone CR is a CR.
      {"CR NUL", "a\r" + std::string(1, '\0') + "b", "a\rb", ""},
      {"CR LF", "a\r\nb", "a\rb", ""},
      {"lone CR", "a\rb", "a\rb", ""},
      {"CR at the end", "a\r", "a\r", ""},
      {"CR CR LF", "\r\r\n", "\r\r", ""},
      {"CR LF LF", "\r\n\n", "\r\n", ""},
      {"CR NUL NUL", S({'\r', 0, 0}), S({'\r', 0}), ""},
      {"LF alone", "\nx", "\nx", ""},
      {"NUL alone", S({0, 'x'}), S({0, 'x'}), ""},
      {"CR, then IAC IAC", S({'\r', Iac, Iac}), "\r\xff", ""},
      {"CR, then a request", S({'\r', Iac, Do, Echo, 'k'}), "\rk", S({Iac, Will, Echo})},
  };
  return cases;
}

TEST(TelnetFilter, GivesTheDataAndTheAnswersOfEachStream) {
  for (const StreamCase& c : Cases()) {
    TelnetState state;
    const TelnetFed fed = TelnetFeed(state, c.In);
    EXPECT_EQ(fed.Data, c.Data) << c.Label;
    EXPECT_EQ(fed.Answers, c.Answers) << c.Label;
    // A CR is handed on at once, and AfterCr only remembers that a following LF or NUL belongs to
    // it and must be dropped. The row "a\r" therefore gives its full data and still ends in
    // AfterCr, while the other rows end in Data.
    EXPECT_EQ(state.Phase, c.In.back() == '\r' ? TelnetPhase::AfterCr : TelnetPhase::Data)
        << c.Label;
  }
}

// Tries each pair of cuts with at <= at2, so pieces may be empty. The three bytes of DO ECHO give
// ten pairs, among them 1+1+1, where the verb and the option each arrive in a call of their own.
TEST(TelnetFilter, AStreamSplitAtAnyByteGivesTheSame) {
  for (const StreamCase& c : Cases()) {
    for (std::size_t at = 0; at <= c.In.size(); ++at) {
      for (std::size_t at2 = at; at2 <= c.In.size(); ++at2) {
        // An option agreed in the last round would be acknowledged no more, so a reused state
        // would lose the expected answer.
        TelnetState state;
        const TelnetFed first = TelnetFeed(state, c.In.substr(0, at));
        const TelnetFed second = TelnetFeed(state, c.In.substr(at, at2 - at));
        const TelnetFed third = TelnetFeed(state, c.In.substr(at2));
        // Only the joined output is fixed. Which of the three calls yields a given byte depends on
        // where the cuts fall.
        EXPECT_EQ(first.Data + second.Data + third.Data, c.Data)
            << c.Label << ", split at " << at << " and " << at2;
        EXPECT_EQ(first.Answers + second.Answers + third.Answers, c.Answers)
            << c.Label << ", split at " << at << " and " << at2;
      }
    }
  }
}

TEST(TelnetFilter, ANeverEndingSubnegotiationKeepsNothing) {
  TelnetState state;
  EXPECT_EQ(TelnetFeed(state, S({'a', Iac, Sb, TerminalType})).Data, "a");
  std::string junk;
  // The values run from 0 to 250, so they include F0h, the byte of SE, which must not end the
  // subnegotiation without an IAC before it.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>(i % 251);  // never IAC
  for (int round = 0; round < 256; ++round) {                         // a megabyte
    const TelnetFed fed = TelnetFeed(state, junk);
    // ASSERT ends the test at the first bad round instead of repeating the same failure up to 256
    // times.
    ASSERT_EQ(fed.Data, "");
    ASSERT_EQ(fed.Answers, "");
    ASSERT_EQ(state.Phase, TelnetPhase::Sub);
  }
  // After all that junk the parser must still know the real end, and treat what follows in the
  // same call as data.
  const TelnetFed after = TelnetFeed(state, S({Iac, Se, 'o', 'k'}));
  EXPECT_EQ(after.Data, "ok");
  // Holds the size of the state object itself to a fixed bound, so input cannot be kept in an
  // array inside it beyond that.
  EXPECT_LE(sizeof state, TelnetStateBound);
}

// A caller that agrees with whatever it hears: every WILL, WONT, DO and DONT
// the door sends gets the matching DO, DONT, WILL or WONT back. Whatever it
// asks first, the exchange ends.
TEST(TelnetFilter, AnswersNeverMakeALoop) {
  const char verbs[] = {Will, Wont, Do, Dont};
  const char options[] = {Binary, Echo, Sga, TimingMark, TerminalType, Naws, Linemode};
  for (char verb : verbs) {
    for (char option : options) {
      // Each verb and option pair begins with nothing negotiated, so the count of rounds does not
      // depend on the order of the loops.
      TelnetState state;
      std::string request = S({Iac, verb, option});
      int rounds = 0;
      // The limit of ten turns an endless exchange into a failed check rather than a test that
      // hangs.
      while (!request.empty() && rounds < 10) {
        const TelnetFed fed = TelnetFeed(state, request);
        request.clear();
        // Answers come in threes: IAC, verb, option. The condition on i + 2 keeps both reads below
        // inside the string.
        for (std::size_t i = 0; i + 2 < fed.Answers.size(); i += 3) {
          const char heard = fed.Answers[i + 1];
          const char reply = heard == Will ? Do : heard == Wont ? Dont : heard == Do ? Will : Wont;
          request += S({Iac, reply, fed.Answers[i + 2]});
        }
        ++rounds;
      }
      // DO ECHO takes two rounds: the filter answers WILL ECHO, the caller says DO ECHO again, and
      // the agreed option draws no second answer, so the request is empty.
      EXPECT_LE(rounds, 3) << "verb " << static_cast<int>(static_cast<uint8_t>(verb)) << ", option "
                           << static_cast<int>(option);
    }
  }
}

// An option the table of names does not know is given by its decimal number, as 200 is here; 31 is
// the byte called Naws above.
TEST(TelnetFilter, NamesNegotiationsForTheTrace) {
  EXPECT_EQ(TelnetNegotiationName(TelnetDo, TelnetEcho), "DO ECHO");
  EXPECT_EQ(TelnetNegotiationName(TelnetWill, 31), "WILL NAWS");
  EXPECT_EQ(TelnetNegotiationName(TelnetDont, TelnetSga), "DONT SUPPRESS-GO-AHEAD");
  EXPECT_EQ(TelnetNegotiationName(TelnetWont, 200), "WONT 200");
}

}  // namespace
