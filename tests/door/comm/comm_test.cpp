/*
 * Drives the door's comm layer with no caller on the line: bytes are pushed straight into the
 * receive ring, and a scripted FOSSIL double answers for the driver. The layer keeps its state in
 * globals (TheDoor, TheComm, TheFossil, TheUartLine), so each test resets them first and sets its
 * flags before OpenComm, which reads them to choose a driver. Results are read back from those
 * globals, from the double's call counters and, where the program ends itself, from the console's
 * first row.
 */
#include "door/comm/comm.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/mtask/multitasker.h"
#include "door/state/door_state.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/text/console.h"
#include "tests/support/comm_double.h"
#include "tests/support/door_env.h"
#include "tests/support/held_signal.h"
#include "tests/support/program_end.h"

namespace {

// ---------------------------------------------------------------------------
// The receive ring of the door's own driver.

struct RingStep {
  char Op;  // 'S' store n bytes (values from Next), 'R' read n bytes, 'P' purge
  int Count;
};

// Head is where the next byte is stored and Tail where the next one is read, both running from 1
// to 1024. They are equal when the ring is empty and also when it is full, so only Count tells the
// two apart.
struct RingCase {
  const char* Name;
  std::vector<RingStep> Steps;
  int16_t Count, Head, Tail;
  int LastRead;  // the last byte read, -1 when no read
};

// Stored bytes count 1, 2, 3, ... (mod 256) so that a read shows which one it took.
struct Ring {
  int Next = 1;
  int LastRead = -1;
  void Run(const std::vector<RingStep>& steps) {
    for (const RingStep& s : steps) {
      for (int i = 0; i < s.Count; ++i) {
        // The counter itself is not cut to a byte, only the value stored: byte 255 is followed by
        // 0, and the 1025th byte sent is 1 again.
        if (s.Op == 'S') UartInterrupt(static_cast<uint8_t>(Next++ & 0xFF));
        if (s.Op == 'R') LastRead = CommReadByte();
      }
      // Outside the loop, so a purge step runs once although its Count is 0.
      if (s.Op == 'P') CommPurgeInput();
    }
  }
};

TEST(CommRing, HoldsWrapsDropsAndPurgesAsTheDriverSays) {
  // Traced for the third case: 1026 stores keep bytes 1 to 1024 and drop two, the read takes byte
  // 1 and moves Tail to 2, then the first of two more stores fills slot 1 and the second is
  // dropped. That leaves Count 1024 with Head and Tail both at 2. In the purge case Head goes back
  // from 11 to Tail's 4, not both to 1.
  const RingCase cases[] = {
      {"1024 held", {{'S', 1024}}, 1024, 1, 1, -1},
      {"the 1025th dropped", {{'S', 1025}}, 1024, 1, 1, -1},
      {"a read makes room for exactly one more", {{'S', 1026}, {'R', 1}, {'S', 2}}, 1024, 2, 2, 1},
      {"the byte after index 1024 is stored at 1",
       {{'S', 1024}, {'R', 1024}, {'S', 1}},
       1,
       2,
       1,
       1024 & 0xFF},
      {"the read after index 1024 comes from 1",
       {{'S', 1024}, {'R', 1024}, {'S', 1}, {'R', 1}},
       0,
       2,
       2,
       1025 & 0xFF},
      {"purge empties the count", {{'S', 10}, {'R', 3}, {'P', 0}}, 0, 4, 4, 3},
      {"read with nothing waiting gives 0", {{'R', 1}}, 0, 1, 1, 0},
      {"read after a purge gives 0", {{'S', 5}, {'P', 0}, {'R', 1}}, 0, 1, 1, 0},
  };
  for (const RingCase& c : cases) {
    ResetDoorEnvironment();
    TheDoor.LocalOnly = false;
    // The driver is set by hand instead of through OpenComm, so no line is opened and the ring
    // holds just what UartInterrupt stores.
    TheComm.CommDriver = CommDriverKind::UartDriver;
    Ring ring;
    ring.Run(c.Steps);
    EXPECT_EQ(TheComm.RxCount, c.Count) << c.Name;
    EXPECT_EQ(TheComm.RxHead, c.Head) << c.Name;
    EXPECT_EQ(TheComm.RxTail, c.Tail) << c.Name;
    EXPECT_EQ(ring.LastRead, c.LastRead) << c.Name;
    EXPECT_EQ(CommByteWaiting(), c.Count > 0) << c.Name;
  }
}

TEST(CommRing, PurgeKeepsTheBytesInTheBuffer) {
  ResetDoorEnvironment();
  TheDoor.LocalOnly = false;
  TheComm.CommDriver = CommDriverKind::UartDriver;
  for (uint8_t b : {'a', 'b', 'c'}) UartInterrupt(b);
  CommPurgeInput();
  EXPECT_FALSE(CommByteWaiting());
  EXPECT_EQ(TheComm.RxBuffer[1], 'a');
  EXPECT_EQ(TheComm.RxBuffer[3], 'c');
  // Slot 4 was never stored to, so it still has the blank that the reset ring starts with; this
  // shows that three bytes went into slots 1 to 3.
  EXPECT_EQ(TheComm.RxBuffer[4], ' ');
}

// ---------------------------------------------------------------------------
// Choosing the driver.

// BKICOM1 names one end of a socket pair, so that the door's own driver never
// touches the test's standard input and output.
struct SocketChannel {
  int Door = -1, Caller = -1;
  SocketChannel() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Door = sv[0];
    Caller = sv[1];
    setenv("BKICOM1", ("fd:" + std::to_string(Door)).c_str(), 1);
  }
  ~SocketChannel() {
    // The comm state is reset while both descriptors are still open; closing them first would
    // leave the driver holding a dead descriptor number, which the system may give to another
    // file.
    ResetCommState();
    unsetenv("BKICOM1");
    close(Door);
    close(Caller);
  }
};

// InitCalls tells a FOSSIL that was asked and did not answer (1) from one that was never asked
// (0). LineOpen is true only for the door's own driver.
struct SelectCase {
  const char* Name;
  bool LocalOnly;
  uint8_t Flags;
  bool FossilAnswers;
  uint8_t Result;
  CommDriverKind Driver;
  int InitCalls;
  bool LineOpen;
};

TEST(CommOpen, SelectsTheDriverByTheFlags) {
  const SelectCase cases[] = {
      {"local play touches no port", true, FossilRequired, true, 0, CommDriverKind::NoDriver, 0,
       false},
      {"NoFossil makes no FOSSIL call", false, NoFossil, true, 0, CommDriverKind::UartDriver, 0,
       true},
      {"a FOSSIL that answers is used", false, 0, true, 0, CommDriverKind::FossilDriver, 1, false},
      {"no FOSSIL: the door's own driver", false, 0, false, 0, CommDriverKind::UartDriver, 1, true},
      {"FossilRequired without one: 31, nothing opened", false, FossilRequired, false, 31,
       CommDriverKind::NoDriver, 1, false},
  };
  for (const SelectCase& c : cases) {
    ResetDoorEnvironment();
    SocketChannel channel;
    FossilDouble fossil;
    fossil.Present = c.FossilAnswers;
    TheFossil = &fossil;
    TheDoor.LocalOnly = c.LocalOnly;
    TheDoor.CommFlags = c.Flags;
    EXPECT_EQ(OpenComm(), c.Result) << c.Name;
    EXPECT_EQ(TheComm.CommDriver, c.Driver) << c.Name;
    EXPECT_EQ(fossil.InitCalls, c.InitCalls) << c.Name;
    EXPECT_EQ(TheUartLine.Open, c.LineOpen) << c.Name;
    EXPECT_EQ(TheComm.VectorHooked, c.LineOpen) << c.Name;
    // A second call gives 255 whatever the first one did, even after local play or the failure
    // with 31, where no driver was chosen.
    EXPECT_EQ(OpenComm(), 255) << c.Name;
    EXPECT_EQ(fossil.InitCalls, c.InitCalls) << c.Name << ": the second call opened something";
    // The double is destroyed before the channel, whose destructor resets the comm state, so the
    // global pointer must be cleared while the double still exists.
    TheFossil = nullptr;
  }
}

TEST(CommOpen, NamesTheDriverForTheStatusLine) {
  ResetDoorEnvironment();
  EXPECT_EQ(CommLabel(), " No Comm");

  SocketChannel channel;
  TheDoor.LocalOnly = false;
  TheDoor.CommFlags = NoFossil;
  OpenComm();
  EXPECT_EQ(CommLabel(), " Internal Comm Active");

  ResetDoorEnvironment();
  FossilDouble fossil;
  fossil.Ident = std::string(100, 'x');
  TheFossil = &fossil;
  TheDoor.LocalOnly = false;
  TheDoor.CommFlags = FossilDeinit;
  OpenComm();
  // The driver's identification is cut to 78 characters after the leading space, so the label is
  // at most 79 long here.
  EXPECT_EQ(CommLabel(), " " + std::string(78, 'x'));
  EXPECT_EQ(fossil.PurgeCalls, 1);
  // FossilDeinit: the port is deinitialised at the end, and only then.
  EXPECT_EQ(fossil.DeinitCalls, 0);
  EXPECT_THROW(HostExit(0), ProgramExit);
  EXPECT_EQ(fossil.DeinitCalls, 1);
  TheFossil = nullptr;
}

TEST(CommCarrier, CarrierCheckAndCarrierLost) {
  ResetDoorEnvironment();
  RemoteSession session;
  session.Fossil.Carrier = false;
  // With the check off, a dead carrier counts as present and CarrierLost stays false. This half
  // has to come first, because asking with the check on sets CarrierLost as a side effect.
  TheDoor.CarrierCheck = false;
  EXPECT_TRUE(CarrierPresent());
  EXPECT_FALSE(TheDoor.CarrierLost);
  TheDoor.CarrierCheck = true;
  EXPECT_FALSE(CarrierPresent());
  EXPECT_TRUE(TheDoor.CarrierLost);
}

// A line that takes nothing ends the program after about a minute, with the
// console telling the carrier as it is at that moment.
TEST(CommSend, AStalledLineEndsTheProgramAfterAMinute) {
  struct Case {
    bool DropCarrier;
    const char* Text;
  };
  for (const Case c : {Case{false, "No input for 2 minutes."}, Case{true, "Carrier Dropped."}}) {
    ResetDoorEnvironment();
    RemoteSession session;
    StartTimer();
    session.Fossil.RefuseTransmits = 1u << 30;
    // Scheduled on the fake clock, the drop happens inside the waiting send. The send must notice
    // it within a few ticks of 500 rather than wait out the minute.
    if (c.DropCarrier) FakeScheduleAt(AtTick(500), [&] { session.Fossil.Carrier = false; });
    EXPECT_EQ(EndCode([] { CommSendByte('x'); }), 0);
    TimerPump();
    if (c.DropCarrier) {
      EXPECT_LT(TheMultitasker.TickCount, 510);
    } else {
      // The count starts at 1 with the byte: 1093 on the FOSSIL path.
      EXPECT_GE(TheMultitasker.TickCount, 1092);
      EXPECT_LT(TheMultitasker.TickCount, 1100);
    }
    EXPECT_NE(ConsoleRowText(TheConsole, 1).find(c.Text), std::string::npos)
        << ConsoleRowText(TheConsole, 1);
    TheFossil = nullptr;
  }
}

TEST(CommSignal, HangUpSignalIsADroppedCarrier) {
  ResetDoorEnvironment();
  RemoteSession session;
  // The double's carrier is left alone, so the loss is learned from the signal itself, and the
  // program ends with code 0 instead of being killed by it.
  EXPECT_EQ(EndCode([] { DeliverHeldSignal(SIGHUP); }), 0);
  EXPECT_TRUE(TheDoor.CarrierLost);
  EXPECT_NE(ConsoleRowText(TheConsole, 1).find("Carrier Dropped."), std::string::npos);
  TheFossil = nullptr;
}

TEST(CommHangUp, FossilLowersDtrOnceAndReturnsAtOnce) {
  ResetDoorEnvironment();
  RemoteSession session;
  StartTimer();
  HangUp();
  EXPECT_EQ(session.Fossil.LowerDtrCalls, 1);
  EXPECT_TRUE(TheDoor.CarrierLost);
  // No tick passes on the FOSSIL path, whereas the door's own driver holds the line down for 36
  // ticks.
  EXPECT_EQ(TheMultitasker.TickCount, 0);
  TheFossil = nullptr;
}

}  // namespace
