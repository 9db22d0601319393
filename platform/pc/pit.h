// pit.h: the 8253/8254 programmable interval timer, counter 0 (the system timer).
//
// Ports:
//   40h  read/write  counter 0 data: the count, low then high byte (in lobyte/hibyte mode)
//   43h  write       mode/command: bits 7-6 counter (00 = counter 0), bits 5-4 access
//                    (00 latch, 01 low only, 10 high only, 11 low then high), bits 3-1 mode,
//                    bit 0 BCD (not modelled)
//
// The input clock is 1193182 Hz (one machine tick). Counter 0's output edge is IRQ0, once per
// count N (0 stands for 65536) in modes 2 and 3. A count written without a mode command is
// taken at the end of the running period (mode 2) or half-period (mode 3); after a mode
// command the counter waits for its count and starts a new period at once.
#pragma once

#include <cstdint>

#include "platform/pc/events.h"

namespace pc {

class Machine;

struct PitState {
  std::uint8_t mode = 3;    // counting mode 0..5
  std::uint8_t access = 3;  // 1 low, 2 high, 3 low then high
  bool writeHigh = false;   // next data write is the high byte
  bool readHigh = false;    // next data read is the high byte
  bool latched = false;
  std::uint16_t latch = 0;
  std::uint16_t lowByteWritten = 0;
  bool counting = true;           // false between a mode command and its count
  std::uint32_t period = 65536;   // N, in ticks
  std::uint64_t periodStart = 0;  // machine time the running period began
  bool reloadPending = false;
  std::uint32_t nextPeriod = 65536;
};

class Pit {
 public:
  Pit() : edge_(*this) {}
  void Reset();                   // the state the BIOS leaves: mode 3, count 0 (65536)
  void Attach(Machine& machine);  // maps the ports and registers the IRQ0 event

  // The machine time of the next IRQ0 (kNever if stopped).
  std::uint64_t NextEdge() const { return state.counting ? state.periodStart + state.period : kNever; }
  void FireEdge(Machine& machine);  // the IRQ0 edge at NextEdge()
  // The edge without its IRQ0: the next period starts (a count written meanwhile with it).
  void PassEdge() {
    state.periodStart += state.period;
    if (state.reloadPending) {
      state.period = state.nextPeriod;
      state.reloadPending = false;
    }
  }
  // The edge's event source: the machine fires it itself (PassEdge, then IRQ0), the most
  // frequent event of a run, without the calls of a general source.
  const EventSource* edgeSource() const { return &edge_; }
  std::uint16_t CountAt(std::uint64_t now) const;
  // The interrupt rate now in force, in Hz (for the tests and the status line).
  double RateHz() const;
  std::uint32_t Period() const { return state.period; }

  void WriteCommand(std::uint64_t now, std::uint8_t value);
  void WriteData(std::uint64_t now, std::uint8_t value);
  std::uint8_t ReadData(std::uint64_t now);

  PitState state;

 private:
  Machine* machine_ = nullptr;
  void Changed();
  class EdgeSource final : public EventSource {
   public:
    explicit EdgeSource(Pit& pit) : pit_(pit) {}
    std::uint64_t Due() const override { return pit_.NextEdge(); }
    void Fire(Machine& machine) override { pit_.FireEdge(machine); }

   private:
    Pit& pit_;
  };
  EdgeSource edge_;
  void LoadCount(std::uint64_t now, std::uint32_t count);
};

}  // namespace pc
