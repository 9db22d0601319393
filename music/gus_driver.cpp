// The Gravis Ultrasound driver: register and memory access, reset and detection, the voice
// programming behind the sequencer's device operations, and the 50 Hz tick handler.
//
// Made safe where the card could be overrun: samples that together do not fit the card's
// 1 MB, with a card address past the last byte for its voice's end address, refuse the
// module (nothing wraps into earlier samples), and a period below 1 plays
// as period 1 with the frequency held to the register's range (tests/music/gus_driver_test.cpp).
#include "music/gus_driver.h"

#include <algorithm>

#include "music/module.h"
#include "music/player.h"
#include "music/sequencer.h"
#include "music/song_state.h"

std::uint16_t GusRate = 44100;
const std::uint8_t PanTable[4] = {4, 12, 12, 4};
std::uint32_t CardNextFree = kCardSilentBytes;
std::uint8_t* StagingBuffer = nullptr;

namespace {

// Synthesizer registers.
constexpr std::uint8_t kVoiceControl = 0x00, kFrequency = 0x01, kStartAddress = 0x02;
constexpr std::uint8_t kEndAddress = 0x04, kVolume = 0x09, kCurrentAddress = 0x0A;
constexpr std::uint8_t kPan = 0x0C, kRampControl = 0x0D, kActiveVoices = 0x0E;
constexpr std::uint8_t kMemoryLow = 0x43, kMemoryHigh = 0x44, kReset = 0x4C;

// Voice control values.
constexpr std::uint8_t kStopReset = 3, kStopNote = 2, kRunOnce = 0, kRunLooped = 8;

std::uint16_t Port(std::uint16_t offset) { return static_cast<std::uint16_t>(PortBase + offset); }

void SetMemoryAddress(std::uint32_t address) {
  GusWriteWord(kMemoryLow, static_cast<std::uint16_t>(address & 0xFFFF));
  GusWriteByte(kMemoryHigh, static_cast<std::uint8_t>((address >> 16) & 0x0F));
}

std::uint16_t TimerCount() {
  pc::PortOut8(0x43, 0x00);  // latch counter 0
  const std::uint8_t low = pc::PortIn8(0x40);
  const std::uint8_t high = pc::PortIn8(0x40);
  return static_cast<std::uint16_t>(low | (high << 8));
}

}  // namespace

void GusWriteByte(std::uint8_t reg, std::uint8_t value) {
  pc::PortOut8(Port(0x103), reg);
  pc::PortOut8(Port(0x105), value);
}

void GusWriteWord(std::uint8_t reg, std::uint16_t value) {
  pc::PortOut8(Port(0x103), reg);
  pc::PortOut16(Port(0x104), value);
}

void GusSelectVoice(std::uint8_t voice) { pc::PortOut8(Port(0x102), voice); }

void GusPoke(std::uint32_t address, std::uint8_t value) {
  SetMemoryAddress(address);
  pc::PortOut8(Port(0x107), value);
}

std::uint8_t GusPeek(std::uint32_t address) {
  SetMemoryAddress(address);
  return pc::PortIn8(Port(0x107));
}

void GusUpload(const std::uint8_t* source, std::uint32_t address, std::uint32_t count) {
  const bool wereOn = pc::DisableInterrupts();
  for (std::uint32_t i = 0; i < count; ++i) {
    SetMemoryAddress(address);
    pc::PortOut8(Port(0x107), source[i]);
    address = (address + 1) & (kCardMemoryBytes - 1);
  }
  pc::RestoreInterrupts(wereOn);
}

void GusSetAddress(std::uint8_t reg, std::uint32_t address) {
  GusWriteWord(reg, static_cast<std::uint16_t>((address >> 7) & 0x1FFF));
  GusWriteWord(static_cast<std::uint8_t>(reg + 1), static_cast<std::uint16_t>((address & 0x7F) << 9));
}

void GusDelay() {
  pc::PortOut8(0x43, 0x34);  // counter 0, low then high byte, mode 2, binary
  pc::PortOut8(0x40, 0xB4);
  pc::PortOut8(0x40, 0xB4);
  const std::uint16_t first = TimerCount();
  // The counter counts down; the unsigned difference also ends the wait across a reload.
  while (static_cast<std::uint16_t>(first - TimerCount()) <= 6) {
  }
}

void GusReset() {
  GusWriteByte(kReset, 0);
  pc::PortOut8(Port(0x000), 9);  // line in off, line out on, latches enabled
  for (int i = 0; i < 3001; ++i) GusDelay();
  GusWriteByte(kReset, 7);
  for (std::uint8_t voice = 0; voice < 32; ++voice) {
    GusSelectVoice(voice);
    GusWriteByte(kVoiceControl, kStopReset);
    GusWriteByte(kRampControl, kStopReset);
    GusDelay();
    GusWriteByte(kVoiceControl, kStopReset);
    GusWriteByte(kRampControl, kStopReset);
  }
}

std::uint16_t GusInit(std::uint16_t port) {
  PortBase = port;
  GusReset();
  GusPoke(0, 0x42);
  if (GusPeek(0) != 0x42) return 0;
  for (std::uint8_t voice = 0; voice < 32; ++voice) {
    GusSelectVoice(voice);
    GusWriteByte(kVoiceControl, kStopReset);
  }
  return 1;
}

void GusSetFrequency(std::uint16_t period) {
  if (period == 0) return;
  const std::uint32_t value = (kAmigaClockHz / GusRate) * 512 / period * 2;
  // Only period 1 goes past the register (81920): it gets the highest step there is.
  GusWriteWord(kFrequency, static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 0xFFFE)));
}

void GusSetVolume(std::uint16_t v) {
  std::uint16_t value;
  if (v == 0) value = 0;
  else if (v <= 15) value = static_cast<std::uint16_t>(0xAA00 + 560 * v);
  else if (v <= 31) value = static_cast<std::uint16_t>(0xAA00 + 0x2300 + 272 * (v - 16));
  else if (v <= 47) value = static_cast<std::uint16_t>(0xAA00 + 0x3400 + 128 * (v - 32));
  else if (v <= 58) value = static_cast<std::uint16_t>(0xAA00 + 0x3C00 + 96 * (v - 48));
  // From 59 on the offset counts from 58, so 58 and 59 are 72 apart (0E9C0h, 0EA08h).
  else if (v <= 64) value = static_cast<std::uint16_t>(0xAA00 + 0x3FC0 + 72 * (v - 58));
  else value = 0xAA00;
  GusWriteWord(kVolume, value);
}

std::uint16_t GusLoadSamples(pc::File* file, std::uint32_t dataOffset, const std::uint32_t* fileLength,
                             const char** why) {
  for (std::uint32_t a = 0; a < kCardSilentBytes; ++a) GusPoke(a, 0);
  CardNextFree = kCardSilentBytes;
  if (pc::HeapMaxAvail() < kStagingBytes) {
    *why = "not enough memory for the staging buffer";
    return 0;
  }
  StagingBuffer = static_cast<std::uint8_t*>(pc::HeapAlloc(kStagingBytes));
  std::uint16_t result = 1;
  std::uint32_t offset = dataOffset;
  for (int i = 0; i < SampleCount; ++i) {
    SampleInfo& s = Samples[i];
    s.Data = nullptr;
    if (s.Length > 0) {
      // The voice's end address is one past the sample's last byte, and a card address too:
      // the samples may fill the card up to its last byte but one.
      if (CardNextFree + s.Length >= kCardMemoryBytes) {
        *why = "the samples do not fit the card's memory";
        result = 0;
        break;
      }
      pc::FileSeek(file, offset);
      pc::FileRead(file, StagingBuffer, s.Length);
      GusUpload(StagingBuffer, CardNextFree, s.Length);
      s.CardStart = CardNextFree;
      CardNextFree += s.Length;
    } else {
      s.CardStart = 0;
    }
    if (s.Looped) {
      s.CardLoopStart = s.CardStart + s.LoopStart;
      s.CardEnd = s.CardLoopStart + s.LoopLength - 1;
    } else {
      s.CardLoopStart = s.CardStart;
      s.CardEnd = s.Length > 0 ? s.CardStart + s.Length - 1 : 0;  // empty: the silent block
    }
    offset += fileLength[i];
  }
  pc::HeapFree(StagingBuffer, kStagingBytes);
  StagingBuffer = nullptr;
  return result;
}

void GusStartPlayback() {
  GusRate = 44100;
  GusWriteByte(kActiveVoices, 13);
  GusWriteByte(kReset, 3);
  SetTimerRate(50);
}

void GusTickHandler() {
  SequencerTick();
  PublishHeardSongPosition();
  pc::PortOut8(0x20, 0x20);
}

void GusStartSample(int ch) {
  const ChannelState& c = Channels[ch];
  const SampleInfo& s = Samples[c.CurrentSample];
  GusWriteByte(kVoiceControl, kStopNote);
  GusApplyPeriod(ch, c.Period);
  GusWriteByte(kPan, PanTable[ch]);
  GusSetAddress(kStartAddress, s.Looped ? s.CardLoopStart : s.CardStart);
  // The card's end address is the boundary the voice stops or loops at, one past the last
  // byte it plays: a loop then plays its LoopLength bytes a pass, a sample without loop its
  // Length bytes (an empty one the silent block's first byte).
  GusSetAddress(kEndAddress, s.CardEnd + 1);
  GusSetAddress(kCurrentAddress, s.CardStart);
  GusWriteByte(kVoiceControl, s.Looped ? kRunLooped : kRunOnce);
}

void GusApplyPeriod(int, std::int16_t period) {
  // Fine portamento has no lower limit: a period below 1 plays as the highest pitch.
  GusSetFrequency(period == 0 ? 0 : static_cast<std::uint16_t>(std::max<std::int16_t>(period, 1)));
}

void GusSetSampleOffset(int ch, std::uint16_t offset) {
  const SampleInfo& s = Samples[Channels[ch].CurrentSample];
  GusSetAddress(kCurrentAddress, s.CardStart + offset);
  GusWriteByte(kVoiceControl, s.Looped ? kRunLooped : kRunOnce);
}

void GusSetTempo(std::uint16_t tempo) { SetTimerRate(static_cast<std::uint16_t>(std::uint32_t(tempo) * 50 / 125)); }

void GusApplyVolume(int ch) { GusSetVolume(static_cast<std::uint16_t>(Channels[ch].MixVolume)); }
