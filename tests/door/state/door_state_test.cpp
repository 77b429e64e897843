/*
 * Checks the door's shared settings record, its name slots and the setup of time limit and serial
 * port. The tests work on the global TheDoor, so each calls ResetDoorEnvironment before it sets
 * fields or reads defaults, and values left by one test cannot reach the next. The time limit and
 * port tests then set input fields, call one function and read the results back from the same
 * record.
 */
#include "door/state/door_state.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/door_env.h"

namespace {

struct LimitCase {
  int16_t dropMinutes;
  // When false, maxMinutes is ignored: 60 minutes with a maximum of 0 gives 58 without this flag
  // and 0 with it.
  bool maxGiven;
  uint8_t maxMinutes;
  int16_t expected;
};

class TimeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TimeLimit, AppliesFloorCapsAndNinetyMinuteCeiling) {
  ResetDoorEnvironment();
  const LimitCase c = GetParam();
  TheDoor.MaxMinutesGiven = c.maxGiven;
  TheDoor.MaxDoorMinutes = c.maxMinutes;
  SetTimeLimit(c.dropMinutes);
  EXPECT_TRUE(TheDoor.TimeLimitKnown);
  EXPECT_EQ(TheDoor.TimeLimitMinutes, c.expected);
}

// The rows fit one order of steps: raise the drop file's minutes to at least 10, cap them by a
// given maximum, take off 2, then keep the result within 0 to 90. So 3 becomes 10 and gives 8,
// while 60 with a maximum of 30 gives 28. The maximum comes after the floor, or a maximum of 1
// could not end at 0.
INSTANTIATE_TEST_SUITE_P(Cases, TimeLimit,
                         ::testing::Values(LimitCase{3, false, 0, 8}, LimitCase{9, false, 0, 8},
                                           LimitCase{10, false, 0, 8}, LimitCase{11, false, 0, 9},
                                           LimitCase{60, false, 0, 58},
                                           LimitCase{200, false, 0, 90}, LimitCase{-5, false, 0, 8},
                                           LimitCase{32767, false, 0, 90},
                                           LimitCase{60, true, 30, 28}, LimitCase{20, true, 30, 18},
                                           LimitCase{60, true, 255, 58},
                                           // A maximum of 0 or 1 minute gives the smallest limit
                                           // rather than no cap at all.
                                           LimitCase{60, true, 0, 0}, LimitCase{60, true, 1, 0},
                                           LimitCase{60, true, 2, 0}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                           const LimitCase& c = info.param;
                           // GoogleTest accepts only letters, digits and underscores here, so -5
                           // is spelled DropMinus5.
                           std::string name = c.dropMinutes < 0 ? "DropMinus" : "Drop";
                           name +=
                               std::to_string(c.dropMinutes < 0 ? -c.dropMinutes : c.dropMinutes);
                           // Test names must be unique, and several rows share 60 minutes; the
                           // suffix tells Drop60 from Drop60Max30.
                           if (c.maxGiven) name += "Max" + std::to_string(c.maxMinutes);
                           return name;
                         });

TEST(DoorStateRecord, StartsWithTheLoadTimeValues) {
  ResetDoorEnvironment();
  EXPECT_EQ(TheDoor.TimeLeftTicks, 1'572'480);
  EXPECT_TRUE(TheDoor.LocalOnly);
  EXPECT_FALSE(TheDoor.LocalEcho);
  EXPECT_TRUE(TheDoor.CarrierCheck);
  EXPECT_EQ(TheDoor.ScreenRows, 24);
  EXPECT_EQ(TheDoor.HallOfFameLimit, 20);
  EXPECT_EQ(TheDoor.PlayAgainMinutes, 10);
  EXPECT_EQ(TheDoor.PortBase, 0x3F8);
  EXPECT_EQ(TheDoor.IrqVector, 0x0C);
  EXPECT_EQ(TheDoor.MasterMask, 0xEF);
  EXPECT_EQ(TheDoor.ComIrq, 4);
}

TEST(ConfigNames, HoldTheProductAndFileNamesBySlot) {
  ResetDoorEnvironment();
  EXPECT_EQ(DocFileName(), "BBSINFO.DOC");
  EXPECT_EQ(HallOfFameFileName(), "DERHOF.TXT");
  EXPECT_EQ(BbsDataFileName(), "DERRBBS.DAT");
  EXPECT_EQ(ErrorLogPath(), "DERERR.LOG");
  EXPECT_EQ(ProductName(), "Derrikon");
  EXPECT_EQ(ProductVersion(), "1.13");
  // Slots run from 1 to 6; a number on either side reads as empty.
  EXPECT_EQ(GetConfigName(0), "");
  EXPECT_EQ(GetConfigName(7), "");

  // The names of files the door opens are paths, kept whole; the other
  // slots are texts of 79 characters.
  const std::string longer(300, 'x');
  for (int slot = 1; slot <= 6; ++slot) SetConfigName(slot, longer);
  EXPECT_EQ(DocFileName(), std::string(79, 'x'));
  EXPECT_EQ(HallOfFameFileName(), longer);
  EXPECT_EQ(BbsDataFileName(), longer);
  EXPECT_EQ(ErrorLogPath(), longer);
  EXPECT_EQ(ProductName(), std::string(79, 'x'));
  EXPECT_EQ(ProductVersion(), std::string(79, 'x'));
  ResetDoorEnvironment();
  SetConfigName(0, "ignored");
  SetConfigName(7, "ignored");
  EXPECT_EQ(GetConfigName(0), "");
  EXPECT_EQ(ProductName(), "Derrikon");
}

TEST(PortResources, ComeFromThePortAndIrqTables) {
  struct Case {
    uint16_t port;
    uint8_t irq;
    uint16_t base, vector;
    uint8_t master;
  };
  // IRQ 4 gives vector 8 + 4 = 0x0C and a mask with bit 4 clear, 0xEF. IRQ 10 belongs to the
  // second controller: its vector is 0x70 + 2, and the master mask clears bit 2, the cascade line,
  // giving 0xFB.
  for (const Case c : {Case{0, 4, 0x3F8, 0x0C, 0xEF}, Case{1, 3, 0x2F8, 0x0B, 0xF7},
                       Case{2, 4, 0x3E8, 0x0C, 0xEF}, Case{3, 3, 0x2E8, 0x0B, 0xF7},
                       Case{0, 10, 0x3F8, 0x72, 0xFB}, Case{0, 7, 0x3F8, 0x0F, 0x7F}}) {
    ResetDoorEnvironment();
    TheDoor.FossilPort = c.port;
    TheDoor.ComIrq = c.irq;
    TheDoor.SlaveMask = 0x12;
    SetDefaultPortResources();
    EXPECT_EQ(TheDoor.PortBase, c.base) << c.port;
    EXPECT_EQ(TheDoor.IrqVector, c.vector) << int(c.irq);
    EXPECT_EQ(TheDoor.MasterMask, c.master) << int(c.irq);
    EXPECT_EQ(TheDoor.SlaveMask, 0x12);  // left as it was
  }
  // The slave table is indexed by the full IRQ number, so IRQ 8 clears bit 0 and IRQ 15 bit 7.
  EXPECT_EQ(IrqSlaveMaskTable[8], 0xFE);
  EXPECT_EQ(IrqSlaveMaskTable[15], 0x7F);
}

TEST(PortResources, PortsBeyondFourKeepTheirBase) {
  ResetDoorEnvironment();
  TheDoor.FossilPort = 6;
  // Differs from the load-time 0x3F8, so a fallback to that default would show.
  TheDoor.PortBase = 0x1234;
  SetDefaultPortResources();
  EXPECT_EQ(TheDoor.PortBase, 0x1234);
}

}  // namespace
