// A send or a toss killed at each of its steps (SIGKILL, which nothing can
// hold off): what the next piece of work finds blocks nothing, loses no
// packet, signs no sequence number twice and calls nothing a replay.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door/league/outbound.h"
#include "door/league/packet.h"
#include "platform/host/clock.h"
#include "tests/support/door_env.h"
#include "tests/support/league_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string crashStep;

void KillAtCrashStep(std::string_view step) {
  if (step == crashStep) raise(SIGKILL);
}

// Runs work in a child process that is killed at step: true when it died there.
template <typename Work>
bool KilledAtStep(const std::string& step, Work work) {
  crashStep = step;
  const pid_t pid = fork();
  if (pid == 0) {
    SetLeagueStepHook(KillAtCrashStep);
    work();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class LeagueCrash : public LeagueTest {
 protected:
  // Every packet of the member found in its spool and outbound, by sequence:
  // a number seen with two different packets is a fault.
  void Collect(const TestBoard& member) {
    for (const std::string& folder : {LeagueFilesIn(member.Dir).Spool, member.Outbound}) {
      if (!PathExists(folder)) continue;
      for (const std::string& name : DirectoryEntries(folder)) {
        if (!IsPacketFileName(name)) continue;
        const std::string bytes = ReadFileBytes(folder + "/" + name);
        LeaguePacket p;
        std::string problem;
        ASSERT_TRUE(DecodePacket(bytes, p, problem)) << name << ": " << problem;
        const auto [at, fresh] = signedWith.try_emplace(p.Sequence, bytes);
        EXPECT_TRUE(fresh || at->second == bytes)
            << "sequence " << p.Sequence << " signs two different packets";
      }
    }
  }
  // Every packet in the member's outbound is listed in its flow file.
  void ExpectEveryPacketListed(const TestBoard& member) {
    const std::string flow = member.Outbound + "/00010064.clo";
    const std::string listed = PathExists(flow) ? ReadFileBytes(flow) : "";
    for (const std::string& name : DirectoryEntries(member.Outbound)) {
      if (!IsPacketFileName(name)) continue;
      EXPECT_NE(listed.find("^" + member.Outbound + "/" + name + "\n"), std::string::npos)
          << name << " is in the outbound but not listed:\n"
          << listed;
    }
  }
  std::map<uint64_t, std::string> signedWith;
};

TEST_F(LeagueCrash, ASendKilledAtAnyStepLeavesThePacketSpooledOrListedAndNothingThatBlocks) {
  int amount = 100;
  for (const std::string step : {"spooled", "saved", "node locked", "listed", "moved"}) {
    SCOPED_TRACE(step);
    WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne", ++amount}});
    ASSERT_TRUE(KilledAtStep(step, [&] { Send(m1()); }));
    Collect(m1());
    ExpectEveryPacketListed(m1());
    // The next send, with the month changed again: the lock the killed door
    // left is its own and goes, and everything reaches the outbound.
    WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne", ++amount}});
    const LeagueResult next = Send(m1());
    ASSERT_TRUE(next.Ok) << next.Problem;
    Collect(m1());
    ExpectEveryPacketListed(m1());
    EXPECT_FALSE(PathExists(m1().Outbound + "/00010064.bsy"));
    EXPECT_TRUE(DirectoryEntries(LeagueFilesIn(m1().Dir).Spool).empty());
    // And the hub ends with the newest month.
    Mail(m1(), hub());
    ASSERT_TRUE(Toss(hub()).Ok);
    EXPECT_EQ(ListText(State(hub()).Table.ThisMonth),
              std::vector<std::string>{"Anne/Board m1:" + std::to_string(amount)});
  }
}

TEST_F(LeagueCrash, APacketAnEarlierVersionLeftUnlistedInTheOutboundIsListedAtTheNextSend) {
  WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne", 300}});
  ASSERT_TRUE(Send(m1()).Ok);
  // As a door killed between its move and its line left it.
  std::filesystem::remove(m1().Outbound + "/00010064.clo");
  const std::vector<std::string> left = DirectoryEntries(m1().Outbound);
  ASSERT_EQ(left.size(), 1u);
  WriteFileBytes(m1().Outbound + "/0000beef.dlg", "another program's file");
  const LeagueResult next = Send(m1());
  ASSERT_TRUE(next.Ok);
  const std::string flow = ReadFileBytes(m1().Outbound + "/00010064.clo");
  EXPECT_NE(flow.find("^" + m1().Outbound + "/" + left[0] + "\n"), std::string::npos) << flow;
  EXPECT_EQ(flow.find("0000beef"), std::string::npos) << flow;
  EXPECT_TRUE(std::any_of(next.Lines.begin(), next.Lines.end(), [&](const std::string& l) {
    return l.starts_with("listed " + m1().Outbound + "/" + left[0] + ", which a door");
  })) << testing::PrintToString(next.Lines);
}

TEST_F(LeagueCrash, TemporaryFilesAKilledDoorLeftInTheOutboundGoAtTheNextSend) {
  // A door killed while it copied a packet into an outbound on another file
  // system, rewrote a flow file or made its lock leaves these behind.
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string gone = std::to_string(dead);
  const std::string alive = std::to_string(getppid());
  const std::vector<std::string> left = {"." + std::string("0badc0de.dlg.") + gone + ".tmp",
                                         ".00010064.clo." + gone + ".tmp",
                                         ".00010064.bsy." + gone + ".tmp"};
  // A copy still running, and files that are not the door's, stay.
  const std::vector<std::string> kept = {".0badc0de.dlg." + alive + ".tmp",
                                         ".mail.pkt." + gone + ".tmp", ".0badc0de.dlg.tmp"};
  std::filesystem::create_directories(m1().Outbound);
  for (const auto* list : {&left, &kept})
    for (const std::string& name : *list) WriteFileBytes(m1().Outbound + "/" + name, "x");
  WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne", 300}});
  const LeagueResult sent = Send(m1());
  ASSERT_TRUE(sent.Ok) << sent.Problem;
  for (const std::string& name : left) {
    EXPECT_FALSE(PathExists(m1().Outbound + "/" + name)) << name;
    EXPECT_TRUE(std::any_of(sent.Lines.begin(), sent.Lines.end(), [&](const std::string& l) {
      return l.find("removed " + m1().Outbound + "/" + name + ", left by a door") !=
             std::string::npos;
    })) << testing::PrintToString(sent.Lines);
  }
  for (const std::string& name : kept) EXPECT_TRUE(PathExists(m1().Outbound + "/" + name)) << name;
  ExpectEveryPacketListed(m1());
}

TEST_F(LeagueCrash, ATossKilledBeforeItRemovedWhatItTookCallsNothingAReplay) {
  for (const TestBoard* board : {&m1(), &hub()}) {
    SCOPED_TRACE(board->Name);
    // Two packets of one board and month, as a mailer brings them together:
    // the killed toss took both, and holds the newer.
    WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne", 300}});
    ASSERT_TRUE(Send(m1()).Ok);
    WriteHallOfFame(m1(), DateOf(2026, 4, 2), {{"Anne", 300}, {"Bob", 200}});
    ASSERT_TRUE(Send(m1()).Ok);
    Mail(m1(), hub());
    if (board == &m1()) {
      ASSERT_TRUE(Toss(hub()).Ok);
      ASSERT_TRUE(Send(hub()).Ok);
      Mail(hub(), m1());
    }
    const std::vector<std::string> arrived = DirectoryEntries(board->Inbound);
    ASSERT_EQ(arrived.size(), 2u);
    ASSERT_TRUE(KilledAtStep("saved", [&] { Toss(*board); }));
    EXPECT_EQ(DirectoryEntries(board->Inbound), arrived);
    const LeagueResult again = Toss(*board);
    ASSERT_TRUE(again.Ok);
    EXPECT_TRUE(DirectoryEntries(board->Inbound).empty());
    EXPECT_FALSE(PathExists(LeagueFilesIn(board->Dir).Refused));
    for (const std::string& name : arrived)
      EXPECT_TRUE(std::any_of(
          again.Lines.begin(), again.Lines.end(),
          [&](const std::string& l) {
            return l.starts_with("removed " + name + ": ") &&
                   (l.find(": taken already (sequence ") != std::string::npos ||
                    l.ends_with(", which was left with it by a toss that stopped before it removed "
                                "them"));
          }))
          << name << testing::PrintToString(again.Lines);
  }
}

}  // namespace
