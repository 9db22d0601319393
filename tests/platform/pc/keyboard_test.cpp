// The BIOS keyboard buffer: peeking, reading, scripted keys, a full buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/pc.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::VirtualPc;

TEST(Keyboard, PeekingNeverConsumesAndReadingWaitsForTheScript) {
  VirtualPc pc;
  pc.backend.ScheduleChar(pc::TicksFromMs(500), 'x');
  pc.Run([&] {
    EXPECT_FALSE(pc::BiosKeyAvailable());
    EXPECT_EQ(pc::BiosReadKey() & 0xFF, 'x');  // waits until 500 ms
    EXPECT_GE(pc.machine.Now(), pc::TicksFromMs(500));
  });
  pc.backend.ScheduleChar(pc.machine.Now() + 10, 'y');
  pc.Run([] {
    pc::Delay(1);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pc::BiosKeyAvailable());
    EXPECT_EQ(pc::BiosReadKey(), pc::KeyWordForChar('y'));
    EXPECT_FALSE(pc::BiosKeyAvailable());
  });
}

TEST(Keyboard, AKeyScheduledWhileTheProgramRunsArrivesOnTime) {
  VirtualPc pc;
  pc.Run([&] {
    pc::EndOfFrame();  // at a retrace: nothing else is due for 1 ms
    pc::Delay(2);
    const std::uint64_t at = pc.machine.Now() + pc::TicksFromMs(3);
    pc.backend.ScheduleChar(at, 'k');  // as the capture does when the scroller starts
    pc::Delay(2);
    EXPECT_FALSE(pc::BiosKeyAvailable());
    pc::Delay(2);
    EXPECT_TRUE(pc::BiosKeyAvailable());
  });
}

TEST(Keyboard, WaitingForAKeyTheScriptNeverGivesEndsTheRun) {
  VirtualPc pc;
  EXPECT_EQ(pc.Run([] { pc::BiosReadKey(); }), 3);
  ASSERT_EQ(pc.errors.size(), 1u);
}

TEST(Keyboard, AFullBufferLosesFurtherPresses) {
  pc::Keyboard keyboard;
  for (int i = 0; i < pc::Keyboard::kCapacity; ++i) EXPECT_TRUE(keyboard.Push(std::uint16_t(i)));
  EXPECT_FALSE(keyboard.Push(99));
  EXPECT_EQ(keyboard.Pop(), 0);
}

}  // namespace
