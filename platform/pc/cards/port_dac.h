// port_dac.h: an 8-bit DAC on the printer port's data latch (378h on our PC), the kind of
// resistor-ladder DAC people plugged into the printer port.
//
// Ports:
//   378h  write  the DAC's byte (unsigned, 80h the centre), held until the next write
//         read   the latch: the last byte written
//
// There is no switch to turn it on: it streams from the first write, and stops 100 ms after
// the last one (the level then held adds nothing to hear).
#pragma once

#include <cstdint>

#include "platform/pc/cards/dac_stream.h"

namespace pc {

class Machine;

class PortDac {
 public:
  static constexpr std::uint64_t kIdleTicks = kTimerHz / 10;

  explicit PortDac(std::uint16_t port = 0x378);
  void Attach(Machine& machine);
  void Detach(Machine& machine);
  void Write(std::uint64_t now, std::uint8_t value);
  std::uint8_t Read() const { return dac_.Level(); }
  std::uint16_t port() const { return port_; }
  const DacStream& output() const { return dac_; }

 private:
  class IdleSource final : public EventSource {
   public:
    explicit IdleSource(PortDac& dac) : dac_(dac) {}
    std::uint64_t Due() const override;
    void Fire(Machine& machine) override;

   private:
    PortDac& dac_;
  };
  std::uint16_t port_;
  Machine* machine_ = nullptr;
  DacStream dac_;
  std::uint64_t lastWrite_ = 0;
  std::uint64_t idleAt_ = 0;  // when the idle source next looks (at most 100 ms after lastWrite_)
  IdleSource idle_{*this};
};

}  // namespace pc
