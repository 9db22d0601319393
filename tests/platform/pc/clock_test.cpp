// The real-time clock, the DOS date and time, and the run time's random numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/pc.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::VirtualPc;

// Starting two seconds before the end of 1999 lets one 3 s delay carry through every field:
// 23:59:58 plus 3 s is 00:00:01 on 1 January 2000, so even the century changes.
TEST(Clock, RealTimeClockRunsWithMachineTimeInBcd) {
  pc::MachineConfig config;
  config.year = 1999;
  config.month = 12;
  config.day = 31;
  config.hours = 23;
  config.minutes = 59;
  config.seconds = 58;
  VirtualPc pc(".", config);
  pc.Run([] {
    pc::Delay(3000);
    const pc::RtcTime t = pc::BiosReadRtcTime();
    const pc::RtcDate d = pc::BiosReadRtcDate();
    EXPECT_EQ(t.hoursBcd, 0x00);
    EXPECT_EQ(t.minutesBcd, 0x00);
    EXPECT_EQ(t.secondsBcd, 0x01);
    // In BCD each hex digit is one decimal digit, so the year 2000 splits into century 0x20 and
    // year 0x00.
    EXPECT_EQ(d.centuryBcd, 0x20);
    EXPECT_EQ(d.yearBcd, 0x00);
    EXPECT_EQ(d.monthBcd, 0x01);
    EXPECT_EQ(d.dayBcd, 0x01);
  });
}

TEST(Clock, DosTimeIsTheBiosTickCountAndCanBeSet) {
  VirtualPc pc;
  pc.Run([] {
    pc::DosSetDate(2001, 2, 3);
    pc::DosSetTime(12, 34, 56, 0);
    pc::DosDateTime t = pc::DosGetDateTime();
    EXPECT_EQ(t.year, 2001);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 3);
    EXPECT_EQ(t.hours, 12);
    EXPECT_EQ(t.minutes, 34);
    EXPECT_EQ(t.seconds, 56);  // to within the tick count's 55 ms
    // One tick is about 5.5 hundredths, so a time set on a whole second reads back less than 6
    // hundredths past it.
    EXPECT_LT(t.hundredths, 6);
    pc::Delay(2000);  // 36 or 37 ticks of the BIOS handler
    t = pc::DosGetDateTime();
    // 36 ticks are about 1.98 s and 37 about 2.03 s, so the tolerance of 0.06 s allows one tick of
    // slack around 58.
    EXPECT_NEAR(t.seconds + t.hundredths / 100.0, 58.0, 0.06);
    pc::DosSetTime(25, 0, 0, 0);  // refused: the time stays
    EXPECT_EQ(pc::DosGetDateTime().hours, 12);
  });
}

TEST(RunTime, RandomIsRepeatableAndCoversItsRange) {
  VirtualPc pc;
  std::vector<int> first, again, later, counts(4);
  pc.Run([&] {
    pc::Randomize();
    for (int i = 0; i < 4000; ++i) first.push_back(pc::Random(4));
    pc::Randomize();  // the same clock: the same sequence
    for (int i = 0; i < 4000; ++i) again.push_back(pc::Random(4));
    // 100 ms is more than one 55 ms tick, so the clock has moved on before the third seeding and
    // the sequence must differ.
    pc::Delay(100);
    pc::Randomize();
    for (int i = 0; i < 4000; ++i) later.push_back(pc::Random(4));
    EXPECT_EQ(pc::Random(0), 0);
  });
  for (int v : first) ++counts[v];
  // 4000 draws over 4 values average 1000 each with a standard deviation of about 27, so 120
  // leaves more than four deviations of room.
  for (int c : counts) EXPECT_NEAR(c, 1000, 120);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, later);
}

}  // namespace
