// The 8253 timer's counter 0, its interrupt through the 8259, and the timer vector.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/pc.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::VirtualPc;

TEST(Timer, PowersOnAtTheBiosRateAndTheBiosHandlerCountsTheClock) {
  VirtualPc pc;
  EXPECT_EQ(pc.machine.pit.Period(), 65536u);
  const std::uint32_t before = pc.machine.biosTicks;
  pc.Run([] { pc::Delay(1000); });
  // 18.2065 interrupts a second.
  EXPECT_EQ(pc.machine.biosTicks - before, 18u);
}

// Interrupts counted by a handler of our own, which sends the end-of-interrupt itself.
int g_interrupts = 0;
void CountingHandler() {
  ++g_interrupts;
  pc::PortOut8(0x20, 0x20);
}

TEST(Timer, NewCountWithoutModeCommandTakesEffectAndSetsTheInterruptRate) {
  VirtualPc pc;
  g_interrupts = 0;
  pc.Run([] {
    pc::SetTimerVector(CountingHandler);
    // Count 54, low then high byte, no mode command, then a latch command: 22096 Hz.
    pc::PortOut8(0x40, 54);
    pc::PortOut8(0x40, 0);
    pc::PortOut8(0x43, 0x00);
    pc::Delay(200);  // the new count is taken at the end of the running half-period
    g_interrupts = 0;
    pc::Delay(1000);
  });
  EXPECT_EQ(pc.machine.pit.Period(), 54u);
  EXPECT_NEAR(g_interrupts, 22096, 2);
}

TEST(Timer, ModeCommandLatchAndCountReadBack) {
  VirtualPc pc;
  pc.Run([&] {
    pc::PortOut8(0x43, 0x34);  // counter 0, low then high, mode 2
    pc::PortOut8(0x40, 0xB4);
    pc::PortOut8(0x40, 0xB4);  // count B4B4h starts a new period at once
    pc::PortOut8(0x43, 0x00);  // latch
    const std::uint64_t latchedAt = pc.machine.Now();
    pc::Delay(1);  // counting goes on; the latch holds
    const int low = pc::PortIn8(0x40);
    const int high = pc::PortIn8(0x40);
    const int count = low | high << 8;
    EXPECT_LE(count, 0xB4B4);
    EXPECT_GE(count, 0xB4B4 - 8);
    (void)latchedAt;
    // After both bytes the latch follows the counter again: a fresh read is lower.
    pc::PortOut8(0x43, 0x00);
    const int again = pc::PortIn8(0x40) | pc::PortIn8(0x40) << 8;
    EXPECT_LT(again, count - 1000);  // a millisecond is about 1193 counts
  });
  EXPECT_EQ(pc.machine.pit.state.mode, 2);
  EXPECT_NEAR(pc.machine.pit.RateHz(), 25.8, 0.05);
}

TEST(Timer, LatchTwiceBeforeReadingKeepsTheFirstValue) {
  VirtualPc pc;
  pc.Run([] {
    pc::PortOut8(0x43, 0x00);
    pc::Delay(2);
    pc::PortOut8(0x43, 0x00);  // ignored: the first latch is not read yet
    const int first = pc::PortIn8(0x40) | pc::PortIn8(0x40) << 8;
    pc::PortOut8(0x43, 0x00);
    const int second = pc::PortIn8(0x40) | pc::PortIn8(0x40) << 8;
    // The counter runs through the 65536 period by 2 (mode 3): 2 ms are about 4770 counts.
    EXPECT_GT((first - second + 65536) % 65536, 4000);
  });
}

TEST(Timer, InterruptsOffHoldDeliveryBackAndOneRequestIsKept) {
  VirtualPc pc;
  g_interrupts = 0;
  pc.Run([] {
    pc::SetTimerVector(CountingHandler);
    const bool wereOn = pc::DisableInterrupts();
    EXPECT_TRUE(wereOn);
    pc::Delay(300);  // about 5 timer periods pass
    EXPECT_EQ(g_interrupts, 0);
    pc::RestoreInterrupts(true);  // the one held request arrives at once
    EXPECT_EQ(g_interrupts, 1);
  });
}

int g_unacknowledged = 0;
void HandlerWithoutEoi() { ++g_unacknowledged; }

TEST(Timer, AHandlerThatSendsNoEndOfInterruptGetsNoMore) {
  VirtualPc pc;
  g_unacknowledged = 0;
  pc.Run([] {
    pc::SetTimerVector(HandlerWithoutEoi);
    pc::Delay(500);
  });
  EXPECT_EQ(g_unacknowledged, 1);
}

// A run of interrupts, each at its own edge; a handler that outlasts a period (150 port
// reads at one tick each against 100 ticks) is entered again the moment it returns, for the
// edge that passed meanwhile, and the ones after come on their edges again.
std::vector<std::uint64_t> g_entries;
void SlowThirdHandler() {
  g_entries.push_back(pc::MachineTime());
  if (g_entries.size() == 3)
    for (int i = 0; i < 150; ++i) pc::PortIn8(0x21);
  pc::PortOut8(0x20, 0x20);
}

TEST(Timer, EveryEdgeIsDeliveredAtItsTimeAndOneThatPassesInAHandlerAtItsEnd) {
  VirtualPc pc;
  g_entries.clear();
  pc.Run([] {
    pc::PortOut8(0x40, 100);  // a period of 100 ticks, taken at the end of the running one
    pc::PortOut8(0x40, 0);
    pc::Delay(60);  // past the BIOS's own period, into the new rate
    pc::SetTimerVector(SlowThirdHandler);
    pc::Delay(1);  // about 1193 ticks: a dozen edges
  });
  ASSERT_GE(g_entries.size(), 8u);
  EXPECT_EQ(g_entries[1] - g_entries[0], 100u);
  EXPECT_EQ(g_entries[2] - g_entries[1], 100u);
  EXPECT_EQ(g_entries[3] - g_entries[2], 151u);  // the slow handler's reads and its EOI
  EXPECT_EQ(g_entries[4] - g_entries[2], 200u);  // back on the edges
  for (std::size_t i = 5; i < g_entries.size(); ++i) EXPECT_EQ(g_entries[i] - g_entries[i - 1], 100u) << i;
}

// A handler that installs another: the next interrupt goes to the new one.
int g_first = 0, g_second = 0;
void SecondHandler() {
  ++g_second;
  pc::PortOut8(0x20, 0x20);
}
void FirstHandlerHandsOver() {
  if (++g_first == 3) pc::SetTimerVector(SecondHandler);
  pc::PortOut8(0x20, 0x20);
}

TEST(Timer, AVectorSetInAHandlerTakesTheNextInterrupt) {
  VirtualPc pc;
  g_first = g_second = 0;
  pc.Run([] {
    pc::PortOut8(0x40, 100);
    pc::PortOut8(0x40, 0);
    pc::Delay(60);
    pc::SetTimerVector(FirstHandlerHandsOver);
    pc::Delay(1);  // about a dozen edges
  });
  EXPECT_EQ(g_first, 3);
  EXPECT_GE(g_second, 8);
}

TEST(Timer, VectorHoldsTheBiosHandlerUntilAProgramInstallsItsOwn) {
  VirtualPc pc;
  pc.Run([] {
    EXPECT_EQ(pc::GetTimerVector(), &pc::BiosTimerHandler);
    pc::SetTimerVector(CountingHandler);
    EXPECT_EQ(pc::GetTimerVector(), &CountingHandler);
  });
}

}  // namespace
