// The host clock's zone: the offset the league compares months by.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/host/clock.h"

namespace {

TEST(HostClockZone, TheOffsetIsTheZonesAsTzGivesIt) {
  const HostClock before = TheClock;
  UseRealClock();
  const char* was = std::getenv("TZ");
  const std::string saved = was != nullptr ? was : "";
  struct ZoneCase {
    const char* Tz;
    int32_t Offset;
  };
  // POSIX zones without summer time: the offset is the same all year.
  for (const ZoneCase& c : {ZoneCase{"UTC0", 0}, ZoneCase{"EST5", -5 * 3600},
                            ZoneCase{"<+14>-14", 14 * 3600}, ZoneCase{"<-12>12", -12 * 3600}}) {
    setenv("TZ", c.Tz, 1);
    tzset();
    EXPECT_EQ(ClockUtcOffset(), c.Offset) << c.Tz;
  }
  if (was != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  // The fake clock gives its own.
  UseFakeClock();
  TheClock.FakeUtcOffset = 3600;
  EXPECT_EQ(ClockUtcOffset(), 3600);
  TheClock = before;
}

}  // namespace
