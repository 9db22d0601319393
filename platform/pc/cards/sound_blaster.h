// sound_blaster.h: the Sound Blaster's digital sound processor, as far as direct output goes.
//
// Ports, relative to the base (210h..280h):
//   +06h  write  reset: 1 holds the DSP in reset; the 0 that follows starts it, and 20 us
//                later it answers 0AAh at +0Ah
//   +0Ah  read   read data: the byte waiting (0AAh after a reset), else the last one read
//   +0Ch  write  command or data byte
//         read   write-buffer status: bit 7 set = busy; the DSP takes a byte at any time,
//                so it reads 7Fh (bits 6-0 read as 1)
//   +0Eh  read   read-buffer status: bit 7 set = a byte is waiting at +0Ah
//
// Commands: 10h direct 8-bit output (the next byte goes to the DAC, unsigned, 80h the
// centre, held until the next); D1h speaker on, D3h speaker off (off after power-on and
// after every reset, as on the cards before the SB16); E1h version (answers 2, 1: a DSP
// 2.01). Other commands take their parameter bytes (40h one, 14h/24h/48h two) and are
// otherwise ignored: DMA is not modelled.
#pragma once

#include <cstdint>

#include "platform/pc/cards/dac_stream.h"

namespace pc {

class Machine;

struct SoundBlasterState {
  bool resetHeld = false;
  std::uint8_t readBuffer[2] = {0, 0};  // bytes waiting at +0Ah, first one first
  int readCount = 0;
  std::uint64_t readyAt = 0;  // machine time the first waiting byte appears
  std::uint8_t lastRead = 0xFF;
  std::uint8_t command = 0;  // the command whose parameters are coming
  int parametersLeft = 0;
  bool speakerOn = false;
};

class SoundBlaster {
 public:
  explicit SoundBlaster(std::uint16_t base);
  void Attach(Machine& machine);
  void Detach(Machine& machine);
  void Reset(std::uint64_t now);  // power-on state (and what a DSP reset does)

  void WriteReset(std::uint64_t now, std::uint8_t value);
  std::uint8_t ReadData(std::uint64_t now);
  void WriteCommand(std::uint64_t now, std::uint8_t value);
  // The DSP takes a byte at any time: its write-buffer status never reads busy.
  static constexpr std::uint8_t kWriteStatus = 0x7F;
  std::uint8_t ReadWriteStatus() const { return kWriteStatus; }
  std::uint8_t ReadReadStatus(std::uint64_t now) const;
  std::uint64_t NextReadStatusChange(std::uint64_t now) const;

  std::uint16_t base() const { return base_; }
  const DacStream& output() const { return dac_; }
  SoundBlasterState state;

 private:
  std::uint16_t base_;
  DacStream dac_;
  bool resetWritten1_ = false;
};

}  // namespace pc
