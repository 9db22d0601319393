// The sound of a whole playback on the emulated Sound Blaster, measured: pitch, level and
// timing of a known note.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/pc/cards/sound_cards.h"
#include "tests/music/music_fixture.h"
#include "tests/support/collected_sound.h"

namespace {

using test::Collect;
using test::Collected;
using test::VirtualPc;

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
  EXPECT_GT(high + low, int(sound.samples.size()) - 3000);  // the start and the silence at the end
  // Pitch: rising edges over 3 seconds after the first.
  const std::size_t from = std::size_t(sound.rate), to = std::size_t(4 * sound.rate);
  int rising = 0;
  for (std::size_t i = from + 1; i < to && i < sound.samples.size(); ++i)
    rising += sound.samples[i - 1] < 0 && sound.samples[i] >= 0;
  const double hz = rising / 3.0;
  EXPECT_NEAR(hz, 8287.0 / 32 * (1193182.0 / 54) / 22000, 0.5);
  // Timing: a row every 6 x 440 interrupts of 54 clocks.
  ASSERT_GT(rowTimes.size(), 10u);
  for (std::size_t i = 2; i < rowTimes.size(); ++i)
    EXPECT_NEAR(double(rowTimes[i] - rowTimes[i - 1]), 6 * 440 * 54, 54);
}

}  // namespace
