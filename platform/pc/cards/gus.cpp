#include "platform/pc/cards/gus.h"

#include <algorithm>

#include "platform/pc/machine.h"

namespace pc {

namespace {

// kTimerHz / kGusClockHz in lowest terms: a frame lasts 596591 * N / 308700 machine ticks.
constexpr std::uint64_t kTicksNum = kTimerHz / 2;
constexpr std::uint64_t kTicksDen = kGusClockHz / 2;
static_assert(kTicksNum * 2 == kTimerHz && kTicksDen * 2 == kGusClockHz);

constexpr std::uint32_t kAddressMask = kGusMemoryBytes - 1;
constexpr std::uint32_t kPositionMask = 0x1FFFFFFF;  // 20 address bits and 9 fraction bits

// Voice control bits.
constexpr std::uint8_t kStopped = 0x01, kStop = 0x02, k16Bit = 0x04, kLoop = 0x08;
constexpr std::uint8_t kBidirectional = 0x10, kIrqEnable = 0x20, kDecreasing = 0x40;
constexpr std::uint8_t kIrqPending = 0x80;
constexpr std::uint8_t kRollover = 0x04;  // in the volume ramp control

// The volume register's 12 bits V = 4-bit exponent E, 8-bit mantissa M, as an amplitude of
// (256 + M) * 2^E / 2^24: 0FFFh is 0.998, each exponent step doubles, 0 is 2^-16 (-96 dB).
constexpr std::array<std::uint32_t, 4096> MakeAmplitudes() {
  std::array<std::uint32_t, 4096> table{};
  for (std::uint32_t v = 0; v < 4096; ++v) table[v] = (256 + (v & 0xFF)) << (v >> 8);
  return table;
}
constexpr std::array<std::uint32_t, 4096> kAmplitude = MakeAmplitudes();

// Pan: how far each side's volume drops, in volume-register steps, for positions 0..15: the
// InterWave equal-power table round(-128 * log2((15 - p) / 15)). The left side takes entry p,
// the right side entry 15 - p.
constexpr std::uint16_t kPanDrop[16] = {0, 13, 26, 41, 57, 75, 94, 116, 141, 169, 203, 244, 297, 372, 500, 4095};

// Register 0Eh: bits 5-0 are the voices less 1; fewer than 14 are serviced as 14.
int VoicesOf(std::uint8_t activeVoices) { return std::clamp((activeVoices & 0x3F) + 1, 14, kGusVoices); }

bool IsWide(std::uint8_t index) {
  switch (index) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x42:
    case 0x43: return true;
    default: return false;
  }
}

std::uint32_t SetHigh(std::uint32_t position, std::uint16_t value) {
  return (position & 0xFFFF) | (std::uint32_t(value & 0x1FFF) << 16);
}
std::uint32_t SetLow(std::uint32_t position, std::uint16_t value) { return (position & 0x1FFF0000) | value; }

std::int32_t Read16(const std::uint8_t* memory, std::uint32_t address) {
  // A 16-bit voice's address counts samples within one 256 KB bank.
  const std::uint32_t byte = (address & 0xC0000) | ((address & 0x1FFFF) << 1);
  return std::int16_t(memory[byte] | (memory[(byte + 1) & kAddressMask] << 8));
}

// A voice's output at a position (the address above 9 bits of fraction): the sample there
// and the one after it, blended by the fraction, as a signed 16-bit value.
template <bool kWide>
std::int32_t SampleAt(const std::uint8_t* memory, std::uint32_t position) {
  const std::uint32_t address = (position >> 9) & kAddressMask;
  const std::int32_t fraction = std::int32_t(position & 0x1FF);
  std::int32_t here, next;
  if constexpr (kWide) {
    here = Read16(memory, address);
    next = Read16(memory, (address + 1) & kAddressMask);
    return here + (((next - here) * fraction) >> 9);
  } else {
    // The same blend of the bytes taken as 16-bit values (byte * 256): the factor 256 comes
    // out of the shift exactly.
    here = std::int8_t(memory[address]);
    next = std::int8_t(memory[(address + 1) & kAddressMask]);
    return here * 256 + (((next - here) * fraction) >> 1);
  }
}

std::int32_t VoiceSample(const GusVoice& voice, const std::vector<std::uint8_t>& memory) {
  return (voice.control & k16Bit) ? SampleAt<true>(memory.data(), voice.current)
                                  : SampleAt<false>(memory.data(), voice.current);
}

// Frames of one voice that only step on (no boundary among them), added into `mix` (two
// values a frame); returns the position after them.
template <bool kWide>
std::uint32_t MixRun(const std::uint8_t* __restrict memory, std::int64_t* __restrict mix, std::uint32_t frames,
                     std::uint32_t position, std::uint32_t delta, std::int64_t left, std::int64_t right) {
#pragma GCC unroll 2
  for (std::int64_t* const end = mix + 2 * std::size_t(frames); mix != end; mix += 2) {
    const std::int64_t s = SampleAt<kWide>(memory, position);
    mix[0] += s * left;
    mix[1] += s * right;
    position += delta;
  }
  return position;
}

// One output frame's advance of a running voice, with what happens at the end address (or,
// going down, the start address): the end IRQ flag, the loop jump, the turn of a
// bidirectional loop, the rollover that carries on, or the stop.
//
// The end address is a boundary, not a byte played: going up, the voice reaches it when its
// position comes to the end address or beyond, so a loop covers [start, end), end - start
// addresses a pass, and a voice without loop stops before the byte at the end. That byte is
// only the blend partner of the positions between end - 1 and end (which is why drivers copy
// the loop's first byte there). Going down the voice reaches the boundary at the start
// address or below and a loop comes back in from the end. A bidirectional loop turns at the
// two addresses as a mirror: a round trip is 2 x (end - start).
void Advance(GusVoice& voice) {
  const std::int64_t step = voice.frequency >> 1;
  const std::int64_t start = voice.start, end = voice.end;
  std::int64_t position = voice.current;
  std::int64_t over;  // how far the step reached onto or past the boundary, >= 0
  if (!(voice.control & kDecreasing)) {
    position += step;
    if (position < end) {
      voice.current = std::uint32_t(position) & kPositionMask;
      return;
    }
    over = position - end;
  } else {
    position -= step;
    if (position > start) {
      voice.current = std::uint32_t(position) & kPositionMask;
      return;
    }
    over = start - position;
  }
  if (voice.control & kIrqEnable) voice.control |= kIrqPending;
  if (voice.control & kLoop) {
    if (voice.control & kBidirectional) voice.control ^= kDecreasing;
    position = (voice.control & kDecreasing) ? end - over : start + over;
  } else if (!(voice.rampControl & kRollover)) {
    voice.control |= kStopped;
    position = (voice.control & kDecreasing) ? start : end;
  }
  voice.current = std::uint32_t(position) & kPositionMask;
}

// How many frames from now Advance would only step the voice on (the position stays short of
// the boundary and the mask leaves it alone): 0 when the next frame reaches the boundary.
std::uint32_t FramesBeforeBoundary(const GusVoice& voice) {
  const std::int64_t step = voice.frequency >> 1;
  const std::int64_t position = voice.current;
  // How far the position may move and stay short of the boundary.
  const std::int64_t room = !(voice.control & kDecreasing) ? std::int64_t(voice.end) - 1 - position
                                                           : position - std::int64_t(voice.start) - 1;
  if (room < 0) return 0;
  if (step == 0) return 0xFFFFFFFFu;
  return std::uint32_t(std::min<std::int64_t>(room / step, 0xFFFFFFFF));
}

}  // namespace

// One handler per port; each renders up to the access's machine time first, so that what it
// changes takes effect from the next frame on.
struct GusPorts {
  static Gus& G(void* device) { return *static_cast<Gus*>(device); }
  static void Render(Gus& gus, std::uint64_t now) { gus.RenderUntil(now); }

  static void OutMixControl(void* device, std::uint16_t, std::uint8_t value, std::uint64_t) {
    G(device).state.mixControl = value;
  }
  static std::uint8_t InVoiceSelect(void* device, std::uint16_t, std::uint64_t) { return G(device).state.voiceSelect; }
  static void OutVoiceSelect(void* device, std::uint16_t, std::uint8_t value, std::uint64_t) {
    G(device).state.voiceSelect = value;
  }
  static std::uint8_t InRegisterSelect(void* device, std::uint16_t, std::uint64_t) {
    return G(device).state.registerSelect;
  }
  static void OutRegisterSelect(void* device, std::uint16_t, std::uint8_t value, std::uint64_t) {
    G(device).state.registerSelect = value;
    G(device).state.data = 0;
  }
  static std::uint8_t InDataLow(void* device, std::uint16_t, std::uint64_t now) {
    Gus& gus = G(device);
    Render(gus, now);
    return gus.ReadRegister(gus.state.registerSelect) & 0xFF;
  }
  static void OutDataLow(void* device, std::uint16_t, std::uint8_t value, std::uint64_t) {
    GusState& s = G(device).state;
    s.data = std::uint16_t((s.data & 0xFF00) | value);
  }
  static std::uint16_t InDataLow16(void* device, std::uint16_t, std::uint64_t now) {
    Gus& gus = G(device);
    Render(gus, now);
    return gus.ReadRegister(gus.state.registerSelect);
  }
  static void OutDataLow16(void* device, std::uint16_t, std::uint16_t value, std::uint64_t now) {
    Gus& gus = G(device);
    Render(gus, now);
    gus.state.data = value;
    gus.WriteRegister(gus.state.registerSelect, value, now);
  }
  static std::uint8_t InDataHigh(void* device, std::uint16_t, std::uint64_t now) {
    Gus& gus = G(device);
    Render(gus, now);
    return gus.ReadRegister(gus.state.registerSelect) >> 8;
  }
  static void OutDataHigh(void* device, std::uint16_t, std::uint8_t value, std::uint64_t now) {
    Gus& gus = G(device);
    Render(gus, now);
    gus.state.data = std::uint16_t((gus.state.data & 0x00FF) | (value << 8));
    gus.WriteRegister(gus.state.registerSelect, gus.state.data, now);
  }
  static std::uint8_t InMemoryData(void* device, std::uint16_t, std::uint64_t) {
    Gus& gus = G(device);
    return gus.memory[gus.state.memoryAddress & kAddressMask];
  }
  static void OutMemoryData(void* device, std::uint16_t, std::uint8_t value, std::uint64_t now) {
    Gus& gus = G(device);
    Render(gus, now);
    gus.memory[gus.state.memoryAddress & kAddressMask] = value;
  }
};

Gus::Gus() : memory(kGusMemoryBytes, 0) {}

Gus::~Gus() { Detach(); }

void Gus::Detach() {
  if (!machine_) return;
  RenderUntil(machine_->Now());
  Flush();
  machine_->RemoveEventSource(&output_);
  machine_->bus.UnmapDevice(this);
  machine_ = nullptr;
}

void Gus::Reset() {
  state = GusState{};
  std::fill(memory.begin(), memory.end(), std::uint8_t{0});
}

void Gus::Attach(Machine& machine, std::uint16_t base) {
  if (!machine_) {
    machine_ = &machine;
    machine.AddEventSource(&output_);
  }
  auto at = [base](int offset) { return std::uint16_t(base + offset); };
  using P = GusPorts;
  // The output's next event (the last frame of the block being filled) moves only when a
  // block is sent (SendBlock says so), the voice count changes or the card is reset (the
  // registers say EventsChanged).
  machine.bus.Map(at(0x000), 1, this, {.out = P::OutMixControl});
  machine.bus.Map(at(0x102), 1, this, {.in = P::InVoiceSelect, .out = P::OutVoiceSelect});
  machine.bus.Map(at(0x103), 1, this, {.in = P::InRegisterSelect, .out = P::OutRegisterSelect});
  machine.bus.Map(at(0x104), 1, this,
                  {.in = P::InDataLow, .out = P::OutDataLow, .in16 = P::InDataLow16, .out16 = P::OutDataLow16});
  machine.bus.Map(at(0x105), 1, this, {.in = P::InDataHigh, .out = P::OutDataHigh});
  machine.bus.Map(at(0x107), 1, this, {.in = P::InMemoryData, .out = P::OutMemoryData});
}

int Gus::ActiveVoices() const { return VoicesOf(state.activeVoices); }

void Gus::WriteRegister(std::uint8_t index, std::uint16_t value, std::uint64_t now) {
  const std::uint8_t byte = std::uint8_t(value >> 8);  // an 8-bit register's value
  GusVoice& voice = Selected();
  switch (index) {
    case 0x00:  // voice control: the IRQ flag is set by writing bits 7 and 5, else cleared
      voice.control =
          std::uint8_t((byte & 0x7F) | ((byte & kStop) ? kStopped : 0) | ((byte & 0xA0) == 0xA0 ? kIrqPending : 0));
      break;
    case 0x01: voice.frequency = value; break;                        // frequency control
    case 0x02: voice.start = SetHigh(voice.start, value); break;      // start address high
    case 0x03: voice.start = SetLow(voice.start, value); break;       // start address low
    case 0x04: voice.end = SetHigh(voice.end, value); break;          // end address high
    case 0x05: voice.end = SetLow(voice.end, value); break;           // end address low
    case 0x06: voice.rampRate = byte; break;                          // volume ramp rate
    case 0x07: voice.rampStart = byte; break;                         // volume ramp start
    case 0x08: voice.rampEnd = byte; break;                           // volume ramp end
    case 0x09: voice.volume = value; break;                           // current volume
    case 0x0A: voice.current = SetHigh(voice.current, value); break;  // current address high
    case 0x0B: voice.current = SetLow(voice.current, value); break;   // current address low
    case 0x0C: voice.pan = byte & 0x0F; break;                        // pan position
    case 0x0D: voice.rampControl = byte & 0x7F; break;                // volume ramp control
    case 0x0E: {                                                      // active voices
      if (Running() && VoicesOf(byte) != ActiveVoices()) {
        // The rate changes from the next frame on: the block so far goes out at the old one,
        // and the new rate counts from the moment the next frame was due.
        Flush();
        state.epoch = FrameTime(state.framesRendered);
        state.framesRendered = 0;
      }
      state.activeVoices = byte;
      if (machine_) machine_->EventsChanged();  // the output's frame times moved
      break;
    }
    case 0x43:  // memory address 15..0
      state.memoryAddress = (state.memoryAddress & 0xF0000) | value;
      break;
    case 0x44:  // memory address 19..16
      state.memoryAddress = (state.memoryAddress & 0xFFFF) | (std::uint32_t(byte & 0x0F) << 16);
      break;
    case 0x4C: {  // reset
      const bool wasRunning = Running();
      state.reset = byte;
      if (machine_) machine_->EventsChanged();  // the output may start or stop
      if (!(byte & 1)) {
        if (wasRunning) Flush();
        ResetSynthesizer();
      } else if (!wasRunning) {
        Restart(now);
      }
      break;
    }
    default:
      if (index >= 0x40 && index <= 0x4F) state.globals[index - 0x40] = IsWide(index) ? value : byte;
      break;  // DMA, timers, sampling, joystick: kept; other indexes are not registers
  }
}

std::uint16_t Gus::ReadRegister(std::uint8_t index) {
  GusVoice& voice = Selected();
  auto b = [](unsigned value) { return std::uint16_t((value & 0xFF) << 8); };
  switch (index) {
    case 0x80: return b(voice.control);                    // voice control
    case 0x81: return voice.frequency;                     // frequency control
    case 0x82: return std::uint16_t(voice.start >> 16);    // start address high
    case 0x83: return std::uint16_t(voice.start);          // start address low
    case 0x84: return std::uint16_t(voice.end >> 16);      // end address high
    case 0x85: return std::uint16_t(voice.end);            // end address low
    case 0x86: return b(voice.rampRate);                   // volume ramp rate
    case 0x87: return b(voice.rampStart);                  // volume ramp start
    case 0x88: return b(voice.rampEnd);                    // volume ramp end
    case 0x89: return voice.volume;                        // current volume
    case 0x8A: return std::uint16_t(voice.current >> 16);  // current address high (live)
    case 0x8B: return std::uint16_t(voice.current);        // current address low (live)
    case 0x8C: return b(voice.pan);                        // pan position
    case 0x8D: return b(voice.rampControl);                // volume ramp control
    case 0x8E: return b(state.activeVoices);               // active voices
    case 0x8F: {                                           // IRQ source: acknowledges one voice
      for (int v = 0; v < kGusVoices; ++v)
        if (state.voices[v].control & kIrqPending) {
          state.voices[v].control &= ~kIrqPending;
          return b(0x40 | v);  // bit 7 clear: its end IRQ
        }
      return b(0xE0);
    }
    case 0x43: return std::uint16_t(state.memoryAddress);  // memory address 15..0
    case 0x44: return b(state.memoryAddress >> 16);        // memory address 19..16
    case 0x4C: return b(state.reset);                      // reset
    default:
      if (index >= 0x41 && index <= 0x4F) {
        const std::uint16_t value = state.globals[index - 0x40];
        return IsWide(index) ? value : b(value);
      }
      return state.data;  // a write-only index reads back the last data written
  }
}

void Gus::ResetSynthesizer() {
  const GusState powerOn;
  state.voices = powerOn.voices;
  state.activeVoices = powerOn.activeVoices;
}

void Gus::Restart(std::uint64_t now) {
  state.epoch = now;
  state.framesRendered = 0;
  state.blockFill = 0;
}

std::uint64_t Gus::FrameTime(std::uint64_t frame) const {
  const std::uint64_t den = kTicksDen;
  return state.epoch + (frame * kTicksNum * std::uint64_t(ActiveVoices()) + den - 1) / den;
}

std::uint64_t Gus::FramesDueBy(std::uint64_t now) const {
  if (now < state.epoch) return 0;
  return (now - state.epoch) * kTicksDen / (kTicksNum * std::uint64_t(ActiveVoices())) + 1;
}

void Gus::RenderUntil(std::uint64_t now) {
  if (!Running()) return;
  const std::uint64_t due = FramesDueBy(now);
  while (state.framesRendered < due) {
    const auto frames =
        std::uint32_t(std::min<std::uint64_t>(due - state.framesRendered, kGusBlockFrames - state.blockFill));
    MixFrames(frames);
    state.blockFill += frames;
    state.framesRendered += frames;
    if (state.blockFill == kGusBlockFrames) SendBlock();
  }
}

void Gus::Flush() {
  if (state.blockFill > 0) SendBlock();
}

void Gus::MixFrames(std::uint32_t frames) {
  const bool dacOn = state.reset & 2;
  std::int64_t* mix = state.mix.data() + 2 * state.blockFill;
  const int voices = ActiveVoices();
  for (int v = 0; v < voices; ++v) {
    GusVoice& voice = state.voices[v];
    if (voice.control & (kStopped | kStop)) continue;
    const int level = voice.volume >> 4;
    const std::int64_t left = kAmplitude[std::max(0, level - kPanDrop[voice.pan])];
    const std::int64_t right = kAmplitude[std::max(0, level - kPanDrop[15 - voice.pan])];
    for (std::uint32_t f = 0; f < frames;) {
      if (voice.control & kStopped) break;
      // The frames before the voice reaches its boundary step on without Advance's end rules
      // (the same arithmetic, one frame at a time); the frame that reaches it goes through
      // Advance.
      const std::uint32_t run = std::min(frames - f, FramesBeforeBoundary(voice));
      if (run > 0) {
        // Within the boundary the position neither wraps nor meets the mask: 32-bit steps
        // (the decreasing one as its two's complement) give the same positions.
        const std::uint32_t step = voice.frequency >> 1;
        const std::uint32_t delta = (voice.control & kDecreasing) ? 0u - step : step;
        if (!dacOn) voice.current += delta * run;
        else if (voice.control & k16Bit)
          voice.current = MixRun<true>(memory.data(), mix + 2 * f, run, voice.current, delta, left, right);
        else voice.current = MixRun<false>(memory.data(), mix + 2 * f, run, voice.current, delta, left, right);
        f += run;
        continue;
      }
      if (dacOn) {
        const std::int64_t s = VoiceSample(voice, memory);
        mix[2 * f] += s * left;
        mix[2 * f + 1] += s * right;
      }
      Advance(voice);
      ++f;
    }
  }
}

void Gus::SendBlock() {
  const std::uint32_t values = 2 * state.blockFill;
  for (std::uint32_t i = 0; i < values; ++i) {
    // A sum stays below 2^45 in size (32 voices of 2^15 x 2^24), so its rounded top bits fit
    // in 32: taken by a logical shift (which the processor's vector unit has for 64-bit
    // values, unlike the arithmetic one) they are exactly those of the arithmetic shift.
    const std::int32_t value = std::int32_t(std::uint64_t(state.mix[i] + (std::int64_t{1} << 23)) >> 24);
    state.out[i] = std::int16_t(std::clamp(value, -32768, 32767));
    state.mix[i] = 0;
  }
  SoundBlock block;
  block.time = FrameTime(state.framesRendered - state.blockFill);
  block.rateHz = RateHz();
  block.channels = 2;
  block.samples = state.out.data();
  block.frames = state.blockFill;
  block.device = "gus";
  state.blockFill = 0;
  if (machine_) {
    machine_->backend().SoundOut(block);
    machine_->SourceMoved(&output_);  // the next block's last frame is the next event
  }
}

std::uint64_t Gus::OutputSource::Due() const {
  if (!gus_.Running()) return kNever;
  return gus_.FrameTime(gus_.state.framesRendered + (kGusBlockFrames - gus_.state.blockFill) - 1);
}

void Gus::OutputSource::Fire(Machine&) { gus_.RenderUntil(Due()); }

}  // namespace pc
