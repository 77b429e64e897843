// The league's verbs as a sysop, the mailer and cron run them.
#include "door/league/league_verbs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include <filesystem>
#include <string>

#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "game/verbs.h"
#include "platform/host/clock.h"
#include "platform/mail/mail_files.h"
#include "tests/support/door_env.h"
#include "tests/support/league_fixture.h"

namespace {

using LeagueVerbs = LeagueTest;

TEST_F(LeagueVerbs, KeygenMakesTheSecretKeyOnceAndPrintsThePublicKeyAsOneLine) {
  const TestBoard& m = m1();
  // The fixture gives each board a key; without this the first call would find one and refuse.
  std::filesystem::remove(m.Dir + "m1.key");
  BeBoard(m);
  const VerbAnswer made = LeagueKeygen({});
  ASSERT_EQ(made.Code, 0) << made.Err;
  EXPECT_EQ(made.Err, "");
  ASSERT_EQ(made.Out.size(), 65u);
  EXPECT_EQ(made.Out.back(), '\n');
  // The first character that is not a lower-case hexadecimal digit is at 64, the newline, so the
  // line is the key's 64 digits and nothing else.
  EXPECT_EQ(made.Out.find_first_not_of("0123456789abcdef"), 64u);
  struct stat st {};
  ASSERT_EQ(stat((m.Dir + "m1.key").c_str(), &st), 0);
  // Owner only: reading the settings refuses a key file that others may open.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string key = ReadFileBytes(m.Dir + "m1.key");
  KeySeed seed{};
  ASSERT_TRUE(ParseSecretKeyFile(key, seed));
  // The printed key is derived again from the seed on disk, so the file and the line handed to the
  // hub's sysop belong together.
  EXPECT_EQ(PublicKeyText(PublicKeyOf(seed)) + "\n", made.Out);
  // Never over a key that is there.
  const VerbAnswer again = LeagueKeygen({});
  // Refusing is a failure for the exit code, yet the key is still printed, so a sysop who lost the
  // line can get it again by the same verb.
  EXPECT_EQ(again.Code, 1);
  EXPECT_EQ(again.Out, made.Out);  // the public key of the key that is there
  EXPECT_NE(again.Err.find("exists already, and a key is never written over"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(m.Dir + "m1.key"), key);
  // The public key the status shows is the same.
  EXPECT_NE(LeagueStatus({}).Out.find("This board's public key: " + made.Out), std::string::npos);
}

TEST_F(LeagueVerbs, KeygenNeedsOnlyKey) {
  const TestBoard& m = m1();
  WriteFileBytes(m.Dir + "LEAGUE.CFG", "Key new.key\n");
  BeBoard(m);
  // The failing verbs below write to the error log, which is kept in the scratch directory this
  // way.
  SetConfigName(ErrorLogPathSlot, m.Dir + "DERERR.LOG");
  const VerbAnswer made = LeagueKeygen({});
  EXPECT_EQ(made.Code, 0);
  // What a new member has: --league and --league-keygen both give the public
  // key, --league with what is still missing.
  const VerbAnswer status = LeagueStatus({});
  EXPECT_EQ(status.Code, 1);
  // The key goes to the output and the missing settings to the error text, so the key can be
  // picked up even though the verb fails.
  EXPECT_EQ(status.Out, "This board's public key: " + made.Out);
  EXPECT_NE(status.Err.find("no League line"), std::string::npos) << status.Err;
  EXPECT_EQ(LeagueKeygen({}).Out, made.Out);
  WriteFileBytes(m.Dir + "LEAGUE.CFG", "League OilCup\n");
  const VerbAnswer none = LeagueKeygen({});
  EXPECT_EQ(none.Code, 1);
  // Key is the one setting keygen cannot do without, as it says where the file goes.
  EXPECT_NE(none.Err.find("no Key line"), std::string::npos);
}

TEST_F(LeagueVerbs, ExitCodesAndArguments) {
  BeBoard(m1());
  // binkd's exec passes the file it received: taken, and the whole inbound tossed.
  EXPECT_EQ(LeagueToss({m1().Inbound + "/0badf00d.dlg"}).Code, 0);
  EXPECT_EQ(LeagueToss({}).Code, 0);
  // Wrong arguments give 2, apart from the 1 for work that failed. Toss takes at most one
  // argument, the other verbs none.
  EXPECT_EQ(LeagueToss({"a", "b"}).Code, 2);
  EXPECT_EQ(LeagueSend({"now"}).Code, 2);
  EXPECT_EQ(LeagueStatus({"x"}).Code, 2);
  EXPECT_EQ(LeagueKeygen({"x"}).Code, 2);
  EXPECT_EQ(LeagueSend({}).Code, 0);
  // A LEAGUE.CFG the door cannot use fails every verb but keygen, with its reasons.
  WriteFileBytes(m1().Dir + "LEAGUE.CFG", ReadFileBytes(m1().Dir + "LEAGUE.CFG") + "Colour red\n");
  SetConfigName(ErrorLogPathSlot, m1().Dir + "DERERR.LOG");
  const VerbAnswer bad = LeagueSend({});
  EXPECT_EQ(bad.Code, 1);
  EXPECT_NE(bad.Err.find("LEAGUE.CFG, line 10: \"Colour\" is no setting of LEAGUE.CFG"),
            std::string::npos)
      << bad.Err;
  EXPECT_NE(ReadFileBytes(m1().Dir + "DERERR.LOG").find("\"Colour\" is no setting"),
            std::string::npos);
  EXPECT_EQ(LeagueToss({}).Code, 1);
  EXPECT_EQ(LeagueStatus({}).Code, 1);
  // Work that stops is in the error log too: the mailer's run has nobody
  // reading its standard error.
  std::filesystem::remove(m1().Dir + "DERERR.LOG");
  std::string typo = ConfigText(league, m1());
  // 13 is the length of "League OilCup". The new ID is well formed, so the settings pass and the
  // toss itself has to notice that the stored table belongs to another league.
  typo.replace(typo.find("League OilCup"), 13, "League OilCop");
  WriteFileBytes(m1().Dir + "LEAGUE.CFG", typo);
  const VerbAnswer stopped = LeagueToss({});
  EXPECT_EQ(stopped.Code, 1);
  const std::string logged = ReadFileBytes(m1().Dir + "DERERR.LOG");
  EXPECT_NE(logged.find("League work stopped at "), std::string::npos) << logged;
  EXPECT_NE(logged.find(".\r\nLEAGUE.CFG gives the league ID OilCop, and this board's table is of "
                        "OilCup: nothing was done."),
            std::string::npos)
      << logged;
  // No LEAGUE.CFG: no league.
  std::filesystem::remove(m1().Dir + "LEAGUE.CFG");
  // The verbs run in the order listed, and keygen fails with the rest: with no file there is no
  // Key line to say where a key belongs.
  for (const VerbAnswer& a : {LeagueSend({}), LeagueToss({}), LeagueStatus({}), LeagueKeygen({})}) {
    EXPECT_EQ(a.Code, 1);
    EXPECT_NE(a.Err.find("there is no LEAGUE.CFG in " + m1().Dir + ": this board is in no league"),
              std::string::npos)
        << a.Err;
  }
}

TEST_F(LeagueVerbs, TheStatusNamesEachBoardItsMonthAndWhatWaits) {
  WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne", 500}});
  WriteHallOfFame(hub(), DateOf(2026, 4, 3), {{"Hank", 400}});
  // Sets the hour seen in the times below, 12:00:00.
  TheClock.FakeLocal.Hour = 12;
  // The hub's own month enters its table here, so that its status has a line for itself as well as
  // for m1.
  ASSERT_TRUE(Send(hub()).Ok);
  Round();
  BeBoard(hub());
  const VerbAnswer hubSays = LeagueStatus({});
  ASSERT_EQ(hubSays.Code, 0) << hubSays.Err;
  EXPECT_NE(hubSays.Out.find("League OilCup: this board, 21:1/100@testnet (Board hub), is the hub "
                             "of 2 members.\n"),
            std::string::npos)
      << hubSays.Out;
  EXPECT_NE(hubSays.Out.find("  21:1/100@testnet Board hub (this board): 4/2026, sequence "),
            std::string::npos);
  EXPECT_NE(hubSays.Out.find("  21:1/101@testnet Board m1: 4/2026, sequence "), std::string::npos);
  EXPECT_NE(
      hubSays.Out.find(", 1 score, taken 2026-04-09 12:00:00; table sent 2026-04-09 12:00:00"),
      std::string::npos);
  EXPECT_NE(
      hubSays.Out.find("                    Anne  Board m1                      500  4/2/2026\n"),
      std::string::npos);
  BeBoard(m1());
  const VerbAnswer memberSays = LeagueStatus({});
  EXPECT_NE(memberSays.Out.find("is a member; the hub is 21:1/100@testnet.\n"), std::string::npos)
      << memberSays.Out;
  // The member learns this from the hub's table, which the round brought back to it.
  EXPECT_NE(memberSays.Out.find("The hub holds this board's month 4/2026, sequence "),
            std::string::npos);
  EXPECT_NE(memberSays.Out.find("Waiting in the outbound: nothing\n"), std::string::npos);
  // A send the mailer's lock kept back is named.
  const std::string busy = m1().Outbound + "/00010064.bsy";
  // An empty lock file carries no mark of a door, so it counts as the mailer's.
  WriteFileBytes(busy, "");
  // A held lock does not fail the send: the packet stays in the spool and the result is still Ok.
  ASSERT_TRUE(Send(m1()).Ok);
  const std::string spooled = LeagueStatus({}).Out;
  EXPECT_NE(
      spooled.find("Waiting in the spool (" + LeagueFilesIn(m1().Dir).Spool + "): 1 packet\n"),
      std::string::npos);
  // And why it waits: whose lock it is, or that there is none.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  // Once the child is reaped its process ID belongs to nobody, which makes it fit for the mark of
  // a door that was stopped.
  waitpid(gone, nullptr, 0);
  char host[256] = {};
  // One byte less than the buffer leaves its last zero in place, since a name that is cut short
  // may come back without a terminator.
  gethostname(host, sizeof host - 1);
  // The packet and its place in the spool are the same in all three cases; only the lock differs:
  // without a mark, with the mark of a dead process on this host, and absent.
  const struct {
    bool Locked;
    std::string Mark, Said;
  } whys[] = {
      {true, "", "the mailer holds the node's lock " + busy},
      {true, BusyMarkOf(gone, host),
       "a door that was stopped left the node's lock " + busy +
           ", which the next piece of league work removes"},
      {false, "", "the next piece of league work queues it"},
  };
  for (const auto& why : whys) {
    // Takes away the lock of the case before, so that the third one really has none.
    std::filesystem::remove(busy);
    if (why.Locked) WriteFileBytes(busy, why.Mark);
    const std::string out = LeagueStatus({}).Out;
    EXPECT_NE(out.find("; it waits in the spool: " + why.Said + "\n"), std::string::npos) << out;
  }
}

// The sysop's terminal as the locale says it is, for one test.
struct LocaleFor {
  // LC_ALL outranks LANG and the other LC_ variables, so the result does not depend on where the
  // tests are run.
  explicit LocaleFor(const char* lcAll) { setenv("LC_ALL", lcAll, 1); }
  // Also runs when a failed ASSERT leaves the test in the middle of a case, so the locale does not
  // reach the next test.
  ~LocaleFor() { unsetenv("LC_ALL"); }
};

TEST_F(LeagueVerbs, TheStatusDrawsEveryNameAsTextAndEndsNoLineInABlank) {
  // Byte 0x82 is an e with an acute accent in the DOS code page 437. The leading :: reaches the
  // free function, as the fixture has a MonthOf of its own that makes the packet.
  LeaguePacket month = MonthOf(m1(), 500, {{"Ren\x82", 700}}, ::MonthOf(2026, 4));
  // The name beside the callers is the hub's Member line's; the caller's is drawn.
  month.BoardName = "Jos\x82's Place";
  // Signed with m1's own seed after the name was changed, so the hub takes the packet as genuine
  // and the odd name gets as far as the status.
  Arrives(hub(), "00000001.dlg", Signed(month, m1().Seed));
  ASSERT_TRUE(Toss(hub()).Ok);
  BeBoard(hub());
  const struct {
    const char* Locale;
    std::string Board, Caller;
  } cases[] = {
      {"C.UTF-8", "Board m1", "Ren\u00e9"},
      {"C", "Board m1", "Ren?"},
  };
  for (const auto& c : cases) {
    const LocaleFor locale(c.Locale);
    const VerbAnswer said = LeagueStatus({});
    ASSERT_EQ(said.Code, 0) << said.Err;
    EXPECT_NE(said.Out.find("  21:1/101@testnet " + c.Board + ": 4/2026, sequence 500"),
              std::string::npos)
        << said.Out;
    EXPECT_NE(said.Out.find(c.Caller + "  " + c.Board), std::string::npos) << said.Out;
    // m2 has sent nothing at this point, so the hub's list also covers a board without a month,
    // where a blank or an empty date could be left at the end of a line.
    EXPECT_EQ(said.Out.find(" \n"), std::string::npos) << said.Out;
    EXPECT_EQ(said.Out.find("1/0"), std::string::npos) << said.Out;
  }
  // A fresh member, before and after its first table (which holds nothing of
  // its own), shows no month 1/0 either.
  for (int table = 0; table < 2; ++table) {
    // The first pass looks at m2 with no table at all, the second after the hub's first one has
    // come.
    if (table == 1) {
      ASSERT_TRUE(Send(hub()).Ok);
      Mail(hub(), m2());
      ASSERT_TRUE(Toss(m2()).Ok);
    }
    BeBoard(m2());
    const VerbAnswer fresh = LeagueStatus({});
    EXPECT_EQ(fresh.Out.find("1/0"), std::string::npos) << fresh.Out;
    EXPECT_EQ(fresh.Out.find(" \n"), std::string::npos) << fresh.Out;
  }
  EXPECT_NE(LeagueStatus({}).Out.find("The hub holds nothing of this board's yet\n"),
            std::string::npos);
}

TEST_F(LeagueVerbs, AVerbsErrorLogIsInTheProgramsDirectoryUnlessBkilogSaysWhere) {
  BeBoard(m1());
  // The variable may be set where the tests run, and it would decide the path.
  unsetenv("BKILOG");
  // A bare name, which would otherwise mean the directory the mailer or cron happened to start the
  // verb in.
  SetConfigName(ErrorLogPathSlot, "DERERR.LOG");
  PlaceVerbErrorLog();
  EXPECT_EQ(ErrorLogPath(), m1().Dir + "DERERR.LOG");
  setenv("BKILOG", (dir / "logs.txt").c_str(), 1);
  PlaceVerbErrorLog();
  // Unset before the check, so a failure cannot leave it behind. The path was settled by
  // PlaceVerbErrorLog and does not change with it.
  unsetenv("BKILOG");
  EXPECT_EQ(ErrorLogPath(), dir / "logs.txt");
}

TEST_F(LeagueVerbs, AMemberIsToldWhetherItsMonthIsQueuedCarriedOrHeldByTheHub) {
  WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne", 500}});
  ASSERT_TRUE(Send(m1()).Ok);
  // Gives the member's own month line alone, or the whole output when there is no such line, so
  // that a failed check shows what was said. It becomes m1 each time, because the steps between
  // calls work as the hub.
  const auto says = [&] {
    BeBoard(m1());
    const std::string out = LeagueStatus({}).Out;
    const std::size_t at = out.find("This board's month: ");
    return at == std::string::npos ? out : out.substr(at, out.find('\n', at) - at);
  };
  const std::string queued = says();
  EXPECT_NE(queued.find("; queued in the outbound as " + m1().Outbound + "/"), std::string::npos)
      << queued;
  EXPECT_EQ(queued.find("the mailer has not taken it"), std::string::npos) << queued;
  // Two hours on, the mailer has still not taken it: something is set wrong.
  for (const std::string& name : DirectoryEntries(m1().Outbound)) {
    // 7200 seconds are the two hours named below. Both times of each file are set, counted from
    // the system's time and not from the clock the tests fake.
    const timespec old[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
    utimensat(AT_FDCWD, (m1().Outbound + "/" + name).c_str(), old, 0);
  }
  EXPECT_NE(says().find(" 2 hours ago; the mailer has not taken it: check that Outbound is "),
            std::string::npos)
      << says();
  Mail(m1(), hub());
  // The outbound is empty now, so the packet has been carried, but the hub has not tossed it and
  // the member has no table to judge by.
  EXPECT_NE(says().find("; carried by the mailer; the hub's table does not hold it yet, and no "
                        "table of the hub has come"),
            std::string::npos)
      << says();
  ASSERT_TRUE(Toss(hub()).Ok);
  BeBoard(hub());
  // The hub's toss also queued a new table for the member, which its status shows until the mailer
  // takes it.
  EXPECT_NE(LeagueStatus({}).Out.find("), queued in the outbound "), std::string::npos);
  Mail(hub(), m1());
  ASSERT_TRUE(Toss(m1()).Ok);
  // Only the hub's table coming back and being tossed here makes the month acknowledged; carrying
  // it was not enough.
  EXPECT_NE(says().find("; acknowledged: the hub's table holds it"), std::string::npos) << says();
  BeBoard(hub());
  EXPECT_NE(LeagueStatus({}).Out.find("), carried by the mailer\n"), std::string::npos);
  // The next month is lost on the way (or refused by the hub); the hub's
  // next table does not hold it.
  TheClock.FakeLocal.Minute = 10;
  WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne", 500}, {"Bob", 400}});
  ASSERT_TRUE(Send(m1()).Ok);
  Mail(m1(), hub());
  for (const std::string& name : DirectoryEntries(hub().Inbound))
    std::filesystem::remove(hub().Inbound + "/" + name);
  TheClock.FakeLocal.Minute = 20;
  ASSERT_TRUE(Send(hub()).Ok);
  Mail(hub(), m1());
  ASSERT_TRUE(Toss(m1()).Ok);
  // The table was taken after the month was sent and still holds the earlier sequence. That is why
  // the member is now warned of a refusal, where before any table came it was only told to wait.
  EXPECT_NE(says().find("the hub's table does not hold it yet (the table taken 2026-04-09 00:20:00 "
                        "holds sequence "),
            std::string::npos)
      << says();
  EXPECT_NE(says().find("): the hub may refuse this board's packets; its derrikon --league says "
                        "why"),
            std::string::npos);
}

TEST(LeagueHelp, TheUsageNamesTheVerbs) {
  const std::string usage = HelpText();
  // The blank after "--league" is needed: without it the three longer verbs would satisfy the
  // search for the plain one.
  for (const char* verb : {"--league-keygen", "--league-send", "--league-toss", "--league "})
    EXPECT_NE(usage.find(verb), std::string::npos) << verb;
}

}  // namespace
