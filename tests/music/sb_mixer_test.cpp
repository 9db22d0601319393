// The Sound Blaster and port DAC mixer: the step table, the tempo arithmetic, the mix of one
// interrupt and the end-of-sample rule, on hand-set channels (no machine needed).
#include <gtest/gtest.h>

#include "music/module.h"
#include "music/player.h"
#include "music/sb_mixer.h"
#include "music/sequencer.h"

namespace {

struct MixerTest : ::testing::Test {
  void SetUp() override {
    MixRate = 22000;
    BuildStepTable();
    ResetMixChannels();
    for (ChannelState& c : Channels) c = ChannelState{};
    for (SampleInfo& s : Samples) s = SampleInfo{};
  }
  // Channel ch plays `data` from the start at one byte per interrupt.
  void Play(int ch, const std::vector<std::int8_t>& data, std::uint16_t playEnd, int volume = 64) {
    MixChannel& m = MixChannels[ch];
    m.SampleData = data.data();
    m.DataLength = static_cast<std::uint16_t>(data.size());
    m.Position = 0;
    m.Fraction = 0;
    m.StepInt = 1;
    m.StepFrac = 0;
    m.PlayLimit = playEnd;
    Channels[ch].Active = true;
    Channels[ch].MixVolume = static_cast<std::int16_t>(volume);
    Channels[ch].CurrentSample = static_cast<std::uint16_t>(ch);
  }
};

TEST_F(MixerTest, StepTableAt22000Hz) {
  const std::pair<int, std::uint32_t> cases[] = {{428, 0x606E},          {856, 12341}, {113, 0x10000 + 27963},
                                                 {108, 0x10000 + 32294}, {0, 0},       {1, 0xA13846}};
  for (const auto& [period, step] : cases) EXPECT_EQ(StepTable[period], step) << period;
}

TEST_F(MixerTest, TempoSetsSamplesPerTickAndRestartsTheCountdown) {
  TempoBase = 440;
  const std::pair<std::uint16_t, std::uint16_t> cases[] = {{125, 440}, {128, 429}, {32, 1718}, {255, 215}};
  for (const auto& [tempo, samples] : cases) {
    TickCountdown = 7;
    MixSetTempo(tempo);
    EXPECT_EQ(SamplesPerTick, samples) << tempo;
    EXPECT_EQ(TickCountdown, samples) << tempo;
  }
}

TEST_F(MixerTest, UnloopedSampleFallsSilentWhereItsAdvanceReachesPlayEnd) {
  std::vector<std::int8_t> data(300, 64);
  data[299] = 127;
  Samples[0].Looped = false;
  Play(0, data, 300);
  for (int i = 0; i < 299; ++i) {
    EXPECT_EQ(MixOneSample(), 128 + 16);
    ASSERT_TRUE(Channels[0].Active) << i;
  }
  EXPECT_EQ(MixOneSample(), 128 + 31);  // the last byte is heard, then the channel ends
  EXPECT_FALSE(Channels[0].Active);
  EXPECT_EQ(Channels[0].MixVolume, 0);
  EXPECT_EQ(MixChannels[0].Position, 0);
  EXPECT_EQ(MixChannels[0].StepInt, 0);
  EXPECT_EQ(MixOneSample(), 128);
}

TEST_F(MixerTest, LoopedSampleJumpsBackToItsLoopStart) {
  std::vector<std::int8_t> data(400);
  for (int i = 0; i < 400; ++i) data[i] = static_cast<std::int8_t>(i % 100);
  Samples[0].Looped = true;
  Samples[0].LoopStart = 100;
  Samples[0].LoopLength = 200;
  Play(0, data, 300);
  std::vector<int> positions;
  for (int i = 0; i < 700; ++i) {
    positions.push_back(MixChannels[0].Position);
    MixOneSample();
  }
  for (int i = 0; i < 300; ++i) EXPECT_EQ(positions[i], i);
  for (int i = 300; i < 500; ++i) EXPECT_EQ(positions[i], 100 + (i - 300));
  EXPECT_EQ(positions[500], 100);
  EXPECT_TRUE(Channels[0].Active);
}

TEST_F(MixerTest, MixOfFourChannels) {
  struct Case {
    const char* name;
    int byte;
    int volume;
    int channels;
    std::uint8_t out;
  };
  const Case cases[] = {
      {"full scale up", 127, 64, 4, 255},                                 // 4 x 8128 = 32512: no wrap
      {"full scale down", -128, 64, 4, 0},                                // -32768
      {"silent", 100, 0, 4, 128},          {"minus one", -1, 1, 1, 127},  // an arithmetic shift: -1 div 256 is -1
      {"half", 127, 32, 4, 128 + 63},
  };
  for (const Case& c : cases) {
    SetUp();
    std::vector<std::int8_t> data(16, static_cast<std::int8_t>(c.byte));
    for (int ch = 0; ch < c.channels; ++ch) Play(ch, data, 16, c.volume);
    EXPECT_EQ(MixOneSample(), c.out) << c.name;
  }
  SetUp();
  EXPECT_EQ(MixOneSample(), 128) << "no channel playing";
}

TEST_F(MixerTest, NothingIsReadPastTheSampleData) {
  // A sample offset beyond the data (9xx on a short sample): silence, then the end rule.
  std::vector<std::int8_t> data(64, 100);
  Samples[0].Looped = false;
  Play(0, data, 64);
  MixSetSampleOffset(0, 0x8000);
  EXPECT_EQ(MixOneSample(), 128);
  EXPECT_FALSE(Channels[0].Active);
  // A channel that never played (no data) adds nothing whatever its volume.
  SetUp();
  Channels[1].MixVolume = 64;
  MixChannels[1].StepInt = 3;
  EXPECT_EQ(MixOneSample(), 128);
}

TEST_F(MixerTest, PeriodsOutsideTheTableAreHeldToIt) {
  Channels[0].Period = 428;
  MixApplyPeriod(0, 2000);
  EXPECT_EQ(MixChannels[0].StepFrac, StepTable[1023] & 0xFFFF);
  MixApplyPeriod(0, -5);
  EXPECT_EQ(std::uint32_t(MixChannels[0].StepInt) << 16 | MixChannels[0].StepFrac, StepTable[1]);
  MixApplyPeriod(0, 0);
  EXPECT_EQ(MixChannels[0].StepInt, 0);
  EXPECT_EQ(MixChannels[0].StepFrac, 0);
}

}  // namespace
