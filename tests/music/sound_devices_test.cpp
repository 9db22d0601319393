// The emulated sound hardware at the port level (the DSP's reset, status and direct output;
// the port DAC), the WAV writer, and the sound of a whole playback measured: pitch, level and
// timing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/sound_cards.h"
#include "tests/music/music_fixture.h"

namespace {

using test::VirtualPc;

struct Collected {
  std::vector<pc::SoundBlock> blocks;
  std::vector<std::int16_t> samples;
  std::uint64_t firstTime = pc::kNever;
  std::string device;
  double rate = 0;
};

void Collect(VirtualPc& pc, Collected& c) {
  pc.backend.onSound = [&c](const pc::SoundBlock& b) {
    if (c.firstTime == pc::kNever) c.firstTime = b.time;
    c.device = b.device;
    c.rate = b.rateHz;
    c.blocks.push_back(b);
    c.samples.insert(c.samples.end(), b.samples, b.samples + b.frames * std::size_t(b.channels));
  };
}

TEST(SoundBlasterDsp, ResetAnswersAAhAfterTheResetIsReleased) {
  VirtualPc pc;
  pc::SoundCards cards(pc.machine);
  pc.Run([&] {
    EXPECT_EQ(pc::PortIn8(0x22C), 0x7F);          // ready for a byte
    EXPECT_EQ(pc::PortIn8(0x22E) & 0x80, 0);      // nothing to read
    pc::PortOut8(0x226, 0);                        // a 0 alone does not reset:
    pc::Delay(1);                                  // long past the reset's 20 us, no answer
    EXPECT_EQ(pc::PortIn8(0x22E) & 0x80, 0);
    EXPECT_NE(pc::PortIn8(0x22A), 0xAA);
    pc::PortOut8(0x226, 1);
    pc::PortOut8(0x226, 0);
    EXPECT_EQ(pc::PortIn8(0x22E) & 0x80, 0);      // not yet: about 20 us
    pc::Delay(1);
    EXPECT_EQ(pc::PortIn8(0x22E) & 0x80, 0x80);
    EXPECT_EQ(pc::PortIn8(0x22A), 0xAA);
    EXPECT_EQ(pc::PortIn8(0x22E) & 0x80, 0);
    pc::PortOut8(0x22C, 0xE1);                     // version: DSP 2.01
    EXPECT_EQ(pc::PortIn8(0x22A), 2);
    EXPECT_EQ(pc::PortIn8(0x22A), 1);
    EXPECT_EQ(pc::PortIn8(0x2A6 + 4), 0xFF);       // no card at 2A0h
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
    EXPECT_TRUE(sound.blocks.empty());             // speaker off after power-on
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
  EXPECT_EQ(sound.samples.front(), (0xC0 - 128) * 256);   // the held level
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

TEST(SoundBlasterPlayback, PitchLevelAndTimingOfAKnownNote) {
  // A looped square wave of 32 bytes at period 428 (8287 bytes a second asked; the step
  // table is for 22000 Hz, the timer runs at 22096 Hz): 8287 / 32 x 22096 / 22000 = 260.1 Hz.
  // Volume 64 and amplitude 100: the bytes are 128 +- 25, i.e. +-6400.
  test::ModWriter w;
  w.samples[0].data = test::Square(1024, 32, 100);
  w.samples[0].loopStart = 0;
  w.samples[0].loopLength = 512;
  w.orders = {0, 0};
  w.Cell(0, 0, 0, 428, 1);
  VirtualPc pc(w.WriteTo("playback-pitch"));
  pc::SoundCards cards(pc.machine, {{0x220}, false, 0x378});
  Collected sound;
  Collect(pc, sound);
  std::vector<std::uint64_t> rowTimes;
  pc.Run([&] {
    ASSERT_EQ(InitSoundDevice(kDeviceSoundBlaster, 0x220), 1);
    ASSERT_EQ(LoadModule("test.mod"), 1);
    ASSERT_EQ(StartPlayback(22000), 1);
    std::uint16_t row = SongRow;
    const std::uint64_t end = pc.machine.Now() + 4 * pc::kTimerHz;
    while (pc.machine.Now() < end) {
      pc.machine.WaitUntil(pc.machine.Now() + 54);
      if (SongRow != row) {
        row = SongRow;
        rowTimes.push_back(pc.machine.Now());
      }
    }
    StopPlayback();
  });
  ASSERT_GT(sound.samples.size(), 80000u);
  // Levels.
  int high = 0, low = 0;
  for (std::int16_t s : sound.samples) {
    high += s == 25 * 256;
    low += s == -25 * 256;
  }
  EXPECT_GT(high + low, int(sound.samples.size()) - 3000);   // the start and the silence at the end
  // Pitch: rising edges over 3 seconds after the first.
  const std::size_t from = std::size_t(sound.rate), to = std::size_t(4 * sound.rate);
  int rising = 0;
  for (std::size_t i = from + 1; i < to && i < sound.samples.size(); ++i)
    rising += sound.samples[i - 1] < 0 && sound.samples[i] >= 0;
  const double hz = rising / 3.0;
  EXPECT_NEAR(hz, 8287.0 / 32 * (1193182.0 / 54) / 22000, 0.5);
  // Timing: a row every 6 x 440 interrupts of 54 clocks.
  ASSERT_GT(rowTimes.size(), 10u);
  for (std::size_t i = 2; i < rowTimes.size(); ++i) EXPECT_NEAR(double(rowTimes[i] - rowTimes[i - 1]), 6 * 440 * 54, 54);
}

}  // namespace
