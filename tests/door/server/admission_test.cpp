// Whether the door server takes a connection: its board by tag or password,
// the board's order of the fields, its addresses and password; the name kept.
#include "door/server/admission.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// OPB asks for both a password and an address, KC reads the password from the first field, OPEN
// has an address range but no password, and LONG has a password but no range. The cases below rest
// on these differences, so a change to one board can turn a case into a refusal for another
// reason.
const char* const ServedBoards =
    "Board OPB\nPassword s3cret\nFrom 127.0.0.0/8 ::1\n"
    "Board KC\nPassword kettle\nOrder password-first\n"
    "Board OPEN\nFrom 192.0.2.0/24\n"
    "Board LONG\nPassword longname\n";

// Builds what a client sends: a zero byte, then three strings that each end in a zero. The s
// suffix matters, because a plain "\0" literal would be taken as an empty string and the zeros
// would vanish.
RloginHandshake WholeHandshake(const std::string& client, const std::string& server,
                               const std::string& terminal = "ansi-bbs/38400") {
  RloginHandshake h;
  HandshakeFeed(h, "\0"s + client + "\0"s + server + "\0"s + terminal + "\0"s);
  return h;
}

TEST(RloginAdmission, EachConnectionIsTakenOrRefusedForItsReason) {
  BoardsConfig config;
  ASSERT_TRUE(ParseBoardsConfig(ServedBoards, config).empty());
  struct Case {
    // Client and Server are the fields in the order they are sent, not name and password: for KC
    // the password stands in Client. Peer "-" is no address at all, so it passes a board without a
    // From line (LONG) and fails one that has it (OPB).
    std::string Client, Server, Terminal, Peer;
    Refusal Why;
    std::string Kept;
  };
  // Each refusal differs from a good call in one thing, so that Why can have one cause. "[opb]" is
  // kept as "[OPB]", the spelling of the settings. The 6 characters of "[LONG]" leave 33 of the 39
  // for the name. Cora without a tag is refused though OPEN takes her address, since an untagged
  // caller is placed by password and OPEN has none. KC's password in the second field is a
  // FieldOrder refusal, not a wrong password.
  const Case cases[] = {
      {"[OPB]Anne Hollis", "s3cret", "ansi", "127.0.0.1", Refusal::None, "[OPB]Anne Hollis"},
      {"[opb]Anne", "s3cret", "ansi", "::1", Refusal::None, "[OPB]Anne"},
      // Without a tag, the board whose password it gave.
      {"Anne", "s3cret", "ansi", "127.0.0.1", Refusal::None, "[OPB]Anne"},
      {"kettle", "Bert", "ansi", "203.0.113.5", Refusal::None, "[KC]Bert"},
      {"kettle", "[KC]Bert", "ansi", "203.0.113.5", Refusal::None, "[KC]Bert"},
      {"[OPEN]Cora", "", "ansi", "192.0.2.9", Refusal::None, "[OPEN]Cora"},
      {"[OPEN]Cora", "anything", "xtrn=derrikon/9600", "192.0.2.9", Refusal::None, "[OPEN]Cora"},
      // The name kept fits the hall of fame's 39 characters, tag and all.
      {"[LONG]" + std::string(50, 'n'), "longname", "ansi", "-", Refusal::None,
       "[LONG]" + std::string(33, 'n')},
      {"[XYZ]Anne", "s3cret", "ansi", "127.0.0.1", Refusal::UnknownTag, ""},
      {"Anne", "guess", "ansi", "127.0.0.1", Refusal::UnknownBoard, ""},
      {"Cora", "", "ansi", "192.0.2.9", Refusal::UnknownBoard, ""},
      {"[KC]Bert", "kettle", "ansi", "203.0.113.5", Refusal::FieldOrder, ""},
      {"[OPB]Anne", "s3cret", "ansi", "10.0.0.1", Refusal::Address, ""},
      {"[OPB]Anne", "s3cret", "ansi", "-", Refusal::Address, ""},
      {"[OPEN]Cora", "", "ansi", "192.0.3.1", Refusal::Address, ""},
      {"[OPB]Anne", "s3cre", "ansi", "127.0.0.1", Refusal::Password, ""},
      {"[OPB]Anne", "s3cret!", "ansi", "127.0.0.1", Refusal::Password, ""},
      {"[OPB]Anne", "", "ansi", "127.0.0.1", Refusal::Password, ""},
      {"[OPB]  ", "s3cret", "ansi", "127.0.0.1", Refusal::NoName, ""},
      {"[OPB]Anne", "s3cret", "xtrn=LORD/9600", "127.0.0.1", Refusal::DoorCode, ""},
  };
  for (const Case& c : cases) {
    const Admission a =
        AdmitConnection(config, WholeHandshake(c.Client, c.Server, c.Terminal), c.Peer);
    EXPECT_EQ(a.Why, c.Why) << c.Client << " " << c.Server << ": " << RefusalReason(a);
    EXPECT_EQ(a.Kept, c.Kept) << c.Client;
    // A refused caller gets no board to work with, and the line sent to it is a full sentence with
    // its line end, whatever the reason.
    if (c.Why != Refusal::None) {
      EXPECT_EQ(a.Board, nullptr);
      EXPECT_TRUE(RefusalLine(a, config).ends_with(".\r\n")) << RefusalLine(a, config);
    }
  }
}

TEST(RloginAdmission, TheHandshakesFaultsAndBrokenSettingsAreRefusals) {
  BoardsConfig config;
  ParseBoardsConfig("Board OPB\nPassword s3cret\nBoard BAD\nNodes many\n", config);
  // BAD has neither password nor addresses to fail on, so the refusal comes from its bad Nodes
  // line alone.
  EXPECT_EQ(AdmitConnection(config, WholeHandshake("[BAD]Anne", "x"), "-").Why,
            Refusal::BoardBroken);
  // A broken board does not take the others down with it: OPB, in the same settings, still takes
  // its caller.
  EXPECT_EQ(AdmitConnection(config, WholeHandshake("[OPB]Anne", "s3cret"), "-").Why, Refusal::None);
  RloginHandshake h;
  HandshakeFeed(h, "\0[OPB]Anne\0"s);
  // One field is complete but the handshake is still being read. AdmitConnection takes that as
  // time run out, so a caller of it must ask only when it has stopped waiting.
  EXPECT_EQ(AdmitConnection(config, h, "-").Why, Refusal::Late);
  // The same handshake is fed further, and the control byte turns the refusal from Late into the
  // parser's own fault.
  HandshakeFeed(h, "s3\x01"s);
  EXPECT_EQ(AdmitConnection(config, h, "-").Why, Refusal::ControlByte);
  BoardsConfig server;
  // Nodes stands before the first Board line, so it is the server's setting, and its fault refuses
  // even callers of the sound board OPB.
  ParseBoardsConfig("Nodes none\nBoard OPB\nPassword s3cret\n", server);
  EXPECT_EQ(AdmitConnection(server, WholeHandshake("[OPB]Anne", "s3cret"), "-").Why,
            Refusal::ServerBroken);
}

TEST(RloginAdmission, TheLinesSayWhatIsWrongAndNeverWhichPartOfThePassword) {
  BoardsConfig config;
  ParseBoardsConfig(ServedBoards, config);
  // The password given is the right one less its last letter. The answer must be the same plain
  // sentence as for any other wrong password; the board's tag goes into the reason for the log
  // only.
  const Admission wrong =
      AdmitConnection(config, WholeHandshake("[OPB]Anne", "s3cre"), "127.0.0.1");
  EXPECT_EQ(RefusalLine(wrong, config), "The password is wrong.\r\n");
  EXPECT_EQ(RefusalReason(wrong), "board [OPB]: wrong password");
  const Admission tag = AdmitConnection(config, WholeHandshake("[XYZ]Anne", "s3cret"), "::1");
  EXPECT_EQ(RefusalLine(tag, config), "This door server lists no board [XYZ].\r\n");
  Admission none;
  // These refusals are set by hand, as only Why is needed for their lines.
  none.Why = Refusal::NoBoards;
  EXPECT_EQ(RefusalLine(none, config),
            "This door server lists no boards yet: it takes no callers.\r\n");
  Admission late;
  late.Why = Refusal::Late;
  EXPECT_EQ(RefusalLine(late, config),
            "The rlogin handshake did not arrive whole within 10 seconds.\r\n");
  Admission busy;
  busy.Why = Refusal::ServerBusy;
  // ServedBoards gives no Nodes for the server, so the 32 here is the default.
  EXPECT_EQ(RefusalLine(busy, config),
            "All 32 nodes of this door server are busy: try again later.\r\n");
}

}  // namespace
