// gus.h: the Gravis Ultrasound's GF1 synthesizer and its 1 MB of on-board memory.
//
// Ports, relative to the card's base (2x0h):
//   +000h  write       mix control (line in/out, latches); kept, it does not mute
//   +102h  read/write  voice select: bits 4-0 pick the voice (0..31) the voice registers reach
//   +103h  read/write  register select: the index of the synthesizer register
//   +104h  read/write  data low; a 16-bit access moves a whole 16-bit register, a byte write
//                      only latches the low byte
//   +105h  read/write  data high: the value of an 8-bit register, or the high byte of a
//                      16-bit one (the write then commits the latched low byte with it)
//   +107h  read/write  card memory: the byte at the address held in registers 43h/44h
//                      (no auto-increment)
//
// Synthesizer registers (written at the index, voice registers read at index + 80h):
//   00h  voice control (8)     bit 0 stopped, 1 stop, 2 16-bit data, 3 loop, 4 bidirectional,
//                              5 end IRQ enable, 6 decreasing, 7 IRQ pending (read)
//   01h  frequency control (16)  bits 15-1: step in 1/512 addresses per output sample
//   02h/03h start, 04h/05h end, 0Ah/0Bh current (16 each):
//        HIGH bits 12-0 = address 19-7, LOW bits 15-9 = address 6-0, bits 8-0 the fraction.
//        The end is a boundary, one past the last byte played: a loop covers [start, end)
//   06h-08h volume ramp rate, start, end (8)   kept; ramps are not run
//   09h  current volume (16)   bits 15-4: 4-bit exponent, 8-bit mantissa (logarithmic)
//   0Ch  pan (8)               0 left .. 15 right
//   0Dh  volume ramp control (8)  bit 2 rollover
//   0Eh  active voices (8)     bits 5-0 = voices - 1, at least 14: output rate 617400 / N Hz
//   0Fh  IRQ source (read 8Fh) bits 4-0 the voice, bit 7 clear = its end IRQ; reading clears it
//   41h-4Bh DMA, timers, sampling, joystick (kept, no effect)
//   43h  card memory address bits 15-0 (16)    44h  bits 19-16 (8, low nibble)
//   4Ch  reset (8)             bit 0 run (0 holds the synthesizer in reset), bit 1 DAC on,
//                              bit 2 card IRQs on
//
// Sound: while running, the card makes one stereo frame every 1/(617400 / N) s (44100 Hz for
// 14 voices) from voices 0..N-1, and hands the frames to the back end in SoundBlocks of
// signed 16-bit stereo stamped with machine time; while held in reset it makes none. Every
// register write first renders up to the write's machine time, so a change lands on the
// right frame whatever the host does; a periodic event flushes full blocks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/pc/events.h"

namespace pc {

class Machine;

constexpr std::uint32_t kGusMemoryBytes = 1u << 20;
constexpr int kGusVoices = 32;
constexpr std::uint32_t kGusClockHz = 617400;   // 19.7568 MHz / 32: one voice slot
constexpr std::uint32_t kGusBlockFrames = 256;  // frames per SoundBlock

// Positions are the 32-bit view of a HIGH/LOW register pair: address << 9 | 9-bit fraction.
struct GusVoice {
  std::uint8_t control = 0x03;  // stopped
  std::uint16_t frequency = 0;
  std::uint32_t start = 0, end = 0, current = 0;
  std::uint8_t rampRate = 0, rampStart = 0, rampEnd = 0;
  std::uint16_t volume = 0;
  std::uint8_t pan = 7;
  std::uint8_t rampControl = 0x03;  // ramp stopped
};

struct GusState {
  std::array<GusVoice, kGusVoices> voices{};
  std::uint8_t activeVoices = 0xCD;  // register 0Eh: 14 voices
  std::uint8_t reset = 0;            // register 4Ch: held in reset at power-on
  std::uint8_t mixControl = 0x0B;
  std::uint8_t voiceSelect = 0;
  std::uint8_t registerSelect = 0;
  std::uint16_t data = 0;                   // the data latch of ports +104h/+105h
  std::uint32_t memoryAddress = 0;          // registers 43h/44h, 20 bits
  std::array<std::uint16_t, 16> globals{};  // 40h..4Fh as written (4Ch lives in `reset`)

  // Output timing: frame k of the running stretch is due at machine time
  // epoch + ceil(k * kTimerHz * N / kGusClockHz).
  std::uint64_t epoch = 0;
  std::uint64_t framesRendered = 0;                     // since epoch
  std::uint32_t blockFill = 0;                          // frames in the block being built
  std::array<std::int64_t, kGusBlockFrames * 2> mix{};  // left, right; 2^-24 units
  std::array<std::int16_t, kGusBlockFrames * 2> out{};
};

class Gus {
 public:
  Gus();
  ~Gus();
  Gus(const Gus&) = delete;
  Gus& operator=(const Gus&) = delete;

  // Power-on: every register at its reset value, the card held in reset, memory cleared.
  void Reset();
  // Maps the card's ports at `base` on the machine's bus. One card may be attached at several
  // bases (it then answers at each); the first attach registers its output event. The card
  // must not outlive the machine.
  void Attach(Machine& machine, std::uint16_t base);
  // Sends what is rendered up to now and takes the card out of the machine again.
  void Detach();

  // Renders every frame due at or before `now` (flushing full blocks); then flushes a block
  // that is only partly filled, as at the end of a run.
  void RenderUntil(std::uint64_t now);
  void Flush();

  bool Running() const { return state.reset & 1; }
  int ActiveVoices() const;  // N, 14..32
  double RateHz() const { return double(kGusClockHz) / ActiveVoices(); }

  // The register file as the ports see it (used by the port handlers, and by tests).
  void WriteRegister(std::uint8_t index, std::uint16_t value, std::uint64_t now);
  std::uint16_t ReadRegister(std::uint8_t index);

  GusState state;
  std::vector<std::uint8_t> memory;  // kGusMemoryBytes, signed 8-bit (or 16-bit) samples

 private:
  class OutputSource final : public EventSource {
   public:
    explicit OutputSource(Gus& gus) : gus_(gus) {}
    std::uint64_t Due() const override;
    void Fire(Machine& machine) override;

   private:
    Gus& gus_;
  };

  std::uint64_t FrameTime(std::uint64_t frame) const;
  std::uint64_t FramesDueBy(std::uint64_t now) const;
  void MixFrames(std::uint32_t frames);
  void SendBlock();
  void ResetSynthesizer();
  void Restart(std::uint64_t now);  // a new stretch of output starts at `now`
  GusVoice& Selected() { return state.voices[state.voiceSelect & 31]; }

  friend struct GusPorts;
  Machine* machine_ = nullptr;
  OutputSource output_{*this};
};

}  // namespace pc
