// Queueing packets in the mailer's BSO outbound: the node's files, the busy
// lock respected, the spool when the mailer holds it.
#include "door/league/outbound.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/league/league_rules.h"
#include "door/shell/hall_of_fame.h"
#include "door/state/door_files.h"
#include "platform/host/clock.h"
#include "tests/support/door_env.h"
#include "tests/support/league_fixture.h"

namespace {

using LeagueOutbound = LeagueTest;

// Splits at '\n' without keeping it. A closing newline adds no empty last line, and a last line
// without one is still returned: when find gives npos, substr stops at the end of the text. Empty
// text gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// The flow file is named after the node it is for, net and node as four hexadecimal digits apiece:
// the hub is 21:1/100, so net 1 gives 0001 and node 100 gives 0064. Its one line is a mark, then
// the packet's path.
TEST_F(LeagueOutbound, APacketIsQueuedWholeInTheNodesCrashFlowToBeDeletedOnceSent) {
  WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne", 500}});
  const LeagueResult sent = Send(m1());
  ASSERT_TRUE(sent.Ok) << sent.Problem;
  const std::string flow = m1().Outbound + "/00010064.clo";
  const std::vector<std::string> lines = Lines(ReadFileBytes(flow));
  ASSERT_EQ(lines.size(), 1u) << ReadFileBytes(flow);
  const std::string path = lines[0].substr(1);
  EXPECT_EQ(lines[0].substr(0, 1), "^");
  EXPECT_EQ(path.substr(0, m1().Outbound.size() + 1), m1().Outbound + "/");
  EXPECT_TRUE(IsPacketFileName(path.substr(m1().Outbound.size() + 1)));
  EXPECT_EQ(path.substr(path.size() - 4), ".dlg");
  // Eight lower-case hexadecimal digits.
  EXPECT_EQ(path.substr(m1().Outbound.size() + 1, 8).find_first_not_of("0123456789abcdef"),
            std::string::npos);
  LeaguePacket p;
  std::string problem;
  ASSERT_TRUE(DecodePacket(ReadFileBytes(path), p, problem)) << problem;
  EXPECT_TRUE(PacketSignedBy(ReadFileBytes(path), PublicKeyOf(m1().Seed)));
  EXPECT_EQ(ListText(p.Scores), std::vector<std::string>{"Anne/Board m1:500"});
  // Nothing of the door's is left in the outbound but the packet and its flow
  // file, and nothing of the spool.
  EXPECT_EQ(DirectoryEntries(m1().Outbound).size(), 2u);
  EXPECT_TRUE(DirectoryEntries(LeagueFilesIn(m1().Dir).Spool).empty());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LeagueOutbound, WhileTheMailerHoldsTheNodeThePacketWaitsInTheSpoolAndGoesWithTheNextSend) {
  const std::string bsy = m1().Outbound + "/00010064.bsy";
  WriteFileBytes(bsy, "binkd");
  WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne", 500}});
  const LeagueResult first = Send(m1());
  // Waiting is not a failure: the send answers Ok, and the reason stands in its last line.
  ASSERT_TRUE(first.Ok);
  EXPECT_NE(first.Lines.back().find("waits in the spool: the mailer is working with 21:1/100"),
            std::string::npos)
      << first.Lines.back();
  // The busy file belongs to the mailer, so a send must neither remove nor rewrite it.
  EXPECT_EQ(ReadFileBytes(bsy), "binkd");
  EXPECT_FALSE(PathExists(m1().Outbound + "/00010064.clo"));
  const std::string spool = LeagueFilesIn(m1().Dir).Spool;
  EXPECT_EQ(DirectoryEntries(spool).size(), 1u);
  // A second game while the mailer still works: the newer month replaces the older.
  WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Bob", 900}, {"Anne", 500}});
  ASSERT_TRUE(Send(m1()).Ok);
  EXPECT_EQ(DirectoryEntries(spool).size(), 1u);
  std::filesystem::remove(bsy);
  // The next piece of the league's work (a toss, here) takes it along: one
  // packet, the newest.
  BeBoard(m1());
  // The busy file is gone now, so a toss with nothing to take still moves the spooled packet to
  // the outbound.
  const LeagueResult flushed = TossInbound(Config(m1()), 1);
  ASSERT_TRUE(flushed.Ok);
  EXPECT_TRUE(DirectoryEntries(spool).empty());
  EXPECT_EQ(Mail(m1(), hub()), 1);
  ASSERT_TRUE(Toss(hub()).Ok);
  EXPECT_EQ(ListText(State(hub()).Table.ThisMonth),
            (std::vector<std::string>{"Bob/Board m1:900", "Anne/Board m1:500"}));
}

// Folder and file names come from the address in hexadecimal. Point 5 of 1/101 goes to
// 00010065.pnt, named for its node, as 00000005. Zone 2 differs from the hub's 21, so it has an
// outbound of its own ending in .002, where net 5020 is 139c and node 1042 is 0412.
TEST_F(LeagueOutbound, PointsAndOtherZonesGetTheirOwnFoldersOnTheHub) {
  TestBoard point = m1();
  point.Address.Point = 5;
  TestBoard far = m2();
  far.Address.Zone = 2;
  far.Address.Net = 5020;
  far.Address.Node = 1042;
  league.Members = {point, far};
  WriteConfigs(league);
  WriteHallOfFame(hub(), DateOf(2026, 4, 2), {{"Hank", 400}});
  ASSERT_TRUE(Send(hub()).Ok);
  const std::string pointFlow = hub().Outbound + "/00010065.pnt/00000005.clo";
  const std::string farFlow = hub().Outbound + ".002/139c0412.clo";
  ASSERT_TRUE(PathExists(pointFlow));
  ASSERT_TRUE(PathExists(farFlow));
  // 15 is the '^' and the 14 characters of "/00010065.pnt/"; the 6 below is '^' and ".002/". The
  // packet itself must lie in the same folder as its flow file.
  EXPECT_EQ(ReadFileBytes(pointFlow).substr(0, hub().Outbound.size() + 15),
            "^" + hub().Outbound + "/00010065.pnt/");
  EXPECT_EQ(ReadFileBytes(farFlow).substr(0, hub().Outbound.size() + 6),
            "^" + hub().Outbound + ".002/");
  struct stat st {};
  ASSERT_EQ(stat((hub().Outbound + ".002").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(LeagueOutbound, WhatAKilledSendLeftHalfWrittenGoesAtTheNextPieceOfWork) {
  const LeagueFiles files = LeagueFilesIn(m1().Dir);
  ASSERT_TRUE(Send(m1()).Ok);
  // Planted after the send, so that the toss is the work that has to clear them. The names are
  // those of temporary files: a dot, the final name, a number and .tmp.
  WriteFileBytes(files.Spool + "/.0badf00d.dlg.4242.tmp", "half a packet");
  WriteFileBytes(m1().Dir + ".DERLEAG.DAT.4242.tmp", "half a state");
  ASSERT_TRUE(Toss(m1()).Ok);
  EXPECT_TRUE(DirectoryEntries(files.Spool).empty());
  EXPECT_FALSE(PathExists(m1().Dir + ".DERLEAG.DAT.4242.tmp"));
}

// The list of the door's files says what each clean-up removes: the league's
// piece of work takes its own files' leftovers, the hall of fame's writer its
// own, and neither touches another's or a file nobody writes whole.
TEST_F(LeagueOutbound, EachCleanUpRemovesTheLeftoversTheListGivesItsOwner) {
  BeBoard(m1());
  std::vector<std::pair<const DoorFile*, std::string>> leftovers;
  for (const DoorFile& f : DoorFiles()) {
    std::string path = m1().Dir + "." + std::string(f.Name) + ".4242.tmp";
    if (f.Folder) {
      std::filesystem::create_directories(m1().Dir + std::string(f.Name));
      path = m1().Dir + std::string(f.Name) + "/.0badf00d.dlg.4242.tmp";
    }
    WriteFileBytes(path, "half written");
    leftovers.emplace_back(&f, path);
  }
  // Goes through the planted files both ways: one the predicate names must be gone, another must
  // still be there, so a clean-up that takes too much fails as well.
  const auto expectLeft = [&](const std::string& when, auto removed) {
    for (const auto& [f, path] : leftovers)
      EXPECT_EQ(PathExists(path), !removed(*f)) << when << ": " << path;
  };
  // Captures owner by value, since the parameter is gone by the time the predicate runs. A file
  // marked Leftovers::None is expected to stay even when the owner matches.
  const auto removedBy = [](DoorFileOwner owner) {
    return [owner](const DoorFile& f) { return f.Owner == owner && f.Left != Leftovers::None; };
  };

  ASSERT_TRUE(Toss(m1()).Ok);
  expectLeft("after the toss", removedBy(DoorFileOwner::League));

  HallOfFame hof;
  OpenHallOfFame(hof, "Drillers");
  ScoreRules rules;
  rules.Score = 500;
  rules.Eligible = true;
  SaveScore(hof, rules, "Anne", "Drillers");
  ASSERT_TRUE(hof.Placed);
  // What the toss removed stays gone, so the second check expects both owners' leftovers missing.
  expectLeft("after a game's end", [&](const DoorFile& f) {
    return removedBy(DoorFileOwner::League)(f) || removedBy(DoorFileOwner::HallOfFame)(f);
  });
}

TEST_F(LeagueOutbound, TheSysopIsToldWhatWaitsAndWhere) {
  WriteFileBytes(m1().Outbound + "/00010064.bsy", "binkd");
  ASSERT_TRUE(Send(m1()).Ok);
  std::filesystem::remove(m1().Outbound + "/00010064.bsy");
  // Three sends leave two packets in the outbound. The first goes to the spool while the busy file
  // stands, the second puts a newer one in its place and is queued, and the third is queued beside
  // it.
  ASSERT_TRUE(Send(m1()).Ok);
  ASSERT_TRUE(Send(m1()).Ok);
  const LeagueConfig config = Config(m1());
  const Waiting waiting = WaitingPackets(config, LeagueFilesIn(m1().Dir), {hub().Address});
  EXPECT_TRUE(waiting.Spool.empty());
  ASSERT_EQ(waiting.Outbound.size(), 2u);
  for (const WaitingPacket& w : waiting.Outbound) {
    EXPECT_EQ(w.Path.substr(0, m1().Outbound.size() + 1), m1().Outbound + "/");
    EXPECT_TRUE(SameBoard(w.To, hub().Address));
    EXPECT_NE(w.Sequence, 0u);
  }
  EXPECT_NE(waiting.Outbound[0].Sequence, waiting.Outbound[1].Sequence);
  // A line the mailer marked sent, or a file it has sent, does not count.
  WriteFileBytes(m1().Outbound + "/00010064.clo",
                 "~" + ReadFileBytes(m1().Outbound + "/00010064.clo"));
  EXPECT_EQ(WaitingPackets(config, LeagueFilesIn(m1().Dir), {hub().Address}).Outbound.size(), 1u);
}

}  // namespace
