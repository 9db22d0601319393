// The Sound Blaster and port DAC mixer: one 8-bit sample per timer interrupt.
//
// Made safe (tests/music/sb_mixer_test.cpp): nothing is read past a sample's data (a
// sample offset beyond it reads silence until the end rule runs); periods outside the step
// table are held to 1..1023 (0 stays silent); the DSP waits are bounded.
#include "music/sb_mixer.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "music/module.h"
#include "music/player.h"
#include "music/sequencer.h"
#include "music/song_state.h"
#include "platform/pc.h"

std::uint16_t TempoBase = 440;
std::uint16_t SamplesPerTick = 440;
std::uint16_t TickCountdown = 1;
std::uint16_t DspPort = 0x22C;
pc::PortHandle DspHandle, DacHandle, EoiHandle;
std::uint32_t StepTable[1024];
MixChannel MixChannels[4];

namespace {
constexpr int kDspWaitReads = 1000;

std::uint32_t StepOf(std::int16_t period) {
  if (period == 0) return 0;
  const int p = period < 1 ? 1 : period > 1023 ? 1023 : period;
  return StepTable[p];
}

// The channel's 16.16 step: StepFrac and StepInt side by side (fraction first) read as one
// 32-bit value.
std::uint32_t ChannelStep(const MixChannel& m) {
  static_assert(offsetof(MixChannel, StepInt) == offsetof(MixChannel, StepFrac) + 2);
  static_assert(std::endian::native == std::endian::little);
  std::uint32_t step;
  std::memcpy(&step, reinterpret_cast<const unsigned char*>(&m) + offsetof(MixChannel, StepFrac), sizeof step);
  return step;
}

void SetStep(MixChannel& m, std::uint32_t step) {
  m.StepInt = static_cast<std::uint16_t>(step >> 16);
  m.StepFrac = static_cast<std::uint16_t>(step);
}
}  // namespace

std::uint16_t ResetDsp(std::uint16_t port) {
  for (int pulse = 0; pulse < 100; ++pulse) {
    pc::PortOut8(static_cast<std::uint16_t>(port + 6), 1);
    pc::Delay(1);
    pc::PortOut8(static_cast<std::uint16_t>(port + 6), 0);
    pc::Delay(1);
    if (pc::PortIn8(static_cast<std::uint16_t>(port + 0x0A)) == 0xAA) return 1;
  }
  return 0;
}

namespace {
// DspWrite at the port given by its number or its handle (the same accesses).
template <class Port>
inline void DspWriteAt(const Port& port, std::uint8_t value) {
  for (int i = 0; i < kDspWaitReads; ++i)
    if ((pc::PortIn8(port) & 0x80) == 0) {
      pc::PortOut8(port, value);
      return;
    }
}
}  // namespace

void DspWrite(std::uint8_t value) { DspWriteAt(DspPort, value); }

void FindMixPorts() {
  DspHandle = pc::FindPort(DspPort);
  DacHandle = pc::FindPort(PortBase);
  EoiHandle = pc::FindPort(0x20);
}

void BuildStepTable() {
  StepTable[0] = 0;
  for (std::uint32_t p = 1; p < 1024; ++p)
    StepTable[p] = MixRate ? static_cast<std::uint32_t>(std::uint64_t(kAmigaClockHz / p) * 65536 / MixRate) : 0;
}

void ResetMixChannels() {
  for (MixChannel& m : MixChannels) {
    m.StepFrac = 0;
    m.StepInt = 0;
    m.SampleData = nullptr;
    m.DataLength = 0;
    m.Position = 0;
    m.PlayLimit = 0xFFFF;
  }
}

void SampleEnded(int ch) {
  ChannelState& c = Channels[ch];
  MixChannel& m = MixChannels[ch];
  const SampleInfo& s = Samples[c.CurrentSample];
  if (!s.Looped) {
    c.Active = false;
    c.MixVolume = 0;
    m.StepInt = m.StepFrac = 0;
    m.Position = 0;
  } else {
    m.Position = s.LoopStart;
  }
}

std::uint8_t MixOneSample() {
  std::int16_t sum = 0;
  for (int ch = 0; ch < 4; ++ch) {
    MixChannel& m = MixChannels[ch];
    const int s = m.Position < m.DataLength ? m.SampleData[m.Position] : 0;
    const int v = static_cast<std::int8_t>(Channels[ch].MixVolume & 0xFF);
    sum = static_cast<std::int16_t>(sum + static_cast<std::int16_t>(s * v));
    const std::uint32_t position = ((std::uint32_t(m.Position) << 16) | m.Fraction) + ChannelStep(m);
    m.Fraction = static_cast<std::uint16_t>(position);
    m.Position = static_cast<std::uint16_t>(position >> 16);
    if (m.Position >= m.PlayLimit) SampleEnded(ch);
  }
  // The high byte with its top bit flipped: an arithmetic shift, so -1 gives 127.
  return static_cast<std::uint8_t>((sum >> 8) + 128);
}

namespace {
inline void RunTickWhenDue() {
  if (--TickCountdown == 0) {
    TickCountdown = SamplesPerTick;
    SequencerTick();
  }
}
}  // namespace

void SbMixHandler() {
  const pc::PortHandle dsp = DspHandle;
  DspWriteAt(dsp, 0x10);
  RunTickWhenDue();
  const std::uint8_t out = MixOneSample();
  DspWriteAt(dsp, out);
  PublishHeardSongPosition();
  pc::PortOut8(EoiHandle, 0x20);
}

void DacMixHandler() {
  RunTickWhenDue();
  const std::uint8_t out = MixOneSample();
  pc::PortOut8(DacHandle, out);
  PublishHeardSongPosition();
  pc::PortOut8(EoiHandle, 0x20);
}

void MixStartSample(int ch) {
  MixChannel& m = MixChannels[ch];
  const ChannelState& c = Channels[ch];
  const SampleInfo& s = Samples[c.CurrentSample];
  m.Fraction = 0;
  m.Position = 0;
  m.PlayLimit = s.PlayEnd;
  m.SampleData = s.Data;
  m.DataLength = s.Data ? s.Length : 0;
  SetStep(m, StepOf(c.Period));
}

void MixApplyPeriod(int ch, std::int16_t period) { SetStep(MixChannels[ch], StepOf(period)); }

void MixSetSampleOffset(int ch, std::uint16_t offset) { MixChannels[ch].Position = offset; }

void MixSetTempo(std::uint16_t tempo) {
  SamplesPerTick = static_cast<std::uint16_t>(std::uint32_t(TempoBase) * 125 / tempo);
  if (SamplesPerTick == 0) SamplesPerTick = 1;  // a very low MixRate: a tick per interrupt
  TickCountdown = SamplesPerTick;
}
