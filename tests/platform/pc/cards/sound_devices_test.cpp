// The emulated sound hardware at the port level: the Sound Blaster DSP's reset, status and
// direct output, and the port DAC's latch.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "platform/pc/cards/sound_cards.h"
#include "tests/support/collected_sound.h"

namespace {

using test::Collect;
using test::Collected;
using test::VirtualPc;

TEST(SoundBlasterDsp, ResetAnswersAAhAfterTheResetIsReleased) {
  VirtualPc pc;
  pc::SoundCards cards(pc.machine);
  pc.Run([&] {
    EXPECT_EQ(pc::PortIn8(0x22C), 0x7F);      // ready for a byte
    EXPECT_EQ(pc::PortIn8(0x22E) & 0x80, 0);  // nothing to read
    pc::PortOut8(0x226, 0);                   // a 0 alone does not reset:
    pc::Delay(1);                             // long past the reset's 20 us, no answer
    EXPECT_EQ(pc::PortIn8(0x22E) & 0x80, 0);
    EXPECT_NE(pc::PortIn8(0x22A), 0xAA);
    pc::PortOut8(0x226, 1);
    pc::PortOut8(0x226, 0);
    EXPECT_EQ(pc::PortIn8(0x22E) & 0x80, 0);  // not yet: about 20 us
    pc::Delay(1);
    EXPECT_EQ(pc::PortIn8(0x22E) & 0x80, 0x80);
    EXPECT_EQ(pc::PortIn8(0x22A), 0xAA);
    EXPECT_EQ(pc::PortIn8(0x22E) & 0x80, 0);
    pc::PortOut8(0x22C, 0xE1);  // version: DSP 2.01
    EXPECT_EQ(pc::PortIn8(0x22A), 2);
    EXPECT_EQ(pc::PortIn8(0x22A), 1);
    EXPECT_EQ(pc::PortIn8(0x2A6 + 4), 0xFF);  // no card at 2A0h
  });
  for (std::uint16_t base = 0x210; base <= 0x280; base += 0x10) EXPECT_NE(cards.BlasterAt(base), nullptr);
}

TEST(SoundBlasterDsp, DirectOutputIsHeardOnlyWithTheSpeakerOn) {
  VirtualPc pc;
  pc::SoundCards cards(pc.machine, {{0x220}, false, 0x378});
  Collected sound;
  Collect(pc, sound);
  pc.Run([&] {
    pc::PortOut8(0x22C, 0x10);
    pc::PortOut8(0x22C, 0xC0);
    pc.machine.WaitUntil(pc.machine.Now() + 10000);
    EXPECT_TRUE(sound.blocks.empty());  // speaker off after power-on
    pc::PortOut8(0x22C, 0xD1);
    const std::uint64_t on = pc.machine.Now();
    pc.machine.WaitUntil(on + 54 * 100);
    pc::PortOut8(0x22C, 0x10);
    pc::PortOut8(0x22C, 0x00);
    pc.machine.WaitUntil(on + 54 * 300);
    pc::PortOut8(0x22C, 0xD3);
  });
  EXPECT_EQ(sound.device, "sb");
  EXPECT_NEAR(sound.rate, 1193182.0 / 54, 1e-6);
  ASSERT_GE(sound.samples.size(), 299u);
  EXPECT_EQ(sound.samples.front(), (0xC0 - 128) * 256);  // the held level
  EXPECT_EQ(sound.samples.back(), -128 * 256);
  EXPECT_EQ(sound.firstTime % 54, 0u);
  // Nothing after the speaker went off.
  const std::size_t before = sound.samples.size();
  EXPECT_LE(before, 302u);
}

TEST(PortDac, TheLatchIsTheSoundAndStopsWhenIdle) {
  VirtualPc pc;
  pc::SoundCards cards(pc.machine, {{}, true, 0x378});
  Collected sound;
  Collect(pc, sound);
  pc.Run([&] {
    pc::PortOut8(0x378, 0x90);
    EXPECT_EQ(pc::PortIn8(0x378), 0x90);
    pc.machine.WaitUntil(pc.machine.Now() + pc::kTimerHz);
  });
  EXPECT_EQ(sound.device, "dac");
  // 100 ms of the held level, then nothing more.
  EXPECT_NEAR(double(sound.samples.size()), 0.1 * 1193182.0 / 54, 2.0);
  for (std::int16_t s : sound.samples) ASSERT_EQ(s, 16 * 256);
}

// Written once a frame for a while, the port DAC streams on and stops 100 ms after the
// last write, not after the first: every frame from the first write's to that moment.
TEST(PortDac, StreamsWhileWrittenAndStopsAHundredMillisecondsAfterTheLastWrite) {
  VirtualPc pc;
  pc::SoundCards cards(pc.machine, {{}, true, 0x378});
  Collected sound;
  Collect(pc, sound);
  std::uint64_t first = 0, last = 0;
  pc.Run([&] {
    pc.machine.WaitUntil(1000);
    first = pc.machine.Now() + 1;  // the write's own time
    const std::uint64_t until = first + 3 * pc::PortDac::kIdleTicks;
    while (pc.machine.Now() < until) {
      last = pc.machine.Now() + 1;
      pc::PortOut8(0x378, 0x90);
      pc.machine.WaitUntil(last + 53);
    }
    pc.machine.WaitUntil(pc.machine.Now() + pc::kTimerHz);
  });
  const std::uint64_t firstFrame = (first + 53) / 54 * 54;
  const std::uint64_t stop = last + pc::PortDac::kIdleTicks;
  EXPECT_EQ(sound.firstTime, firstFrame);
  EXPECT_EQ(sound.samples.size(), (stop - firstFrame + 53) / 54);
}

}  // namespace
