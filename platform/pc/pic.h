// pic.h: the 8259 interrupt controller, as far as the timer's IRQ0 needs it.
//
// Ports:
//   20h  write  OCW2: 20h is the non-specific end-of-interrupt (clears the IRQ in service)
//        read   the in-service register
//   21h  read/write  the interrupt mask register (bit 0 masks IRQ0)
//
// A request raised while one is pending is lost (the request register holds one); a pending
// IRQ0 is delivered only when it is unmasked, not in service, and the CPU has interrupts on.
#pragma once

#include <cstdint>

namespace pc {

class Machine;

struct PicState {
  bool requested = false;  // IRR bit 0
  bool inService = false;  // ISR bit 0
  std::uint8_t mask = 0;   // IMR
};

class Pic {
 public:
  void Reset() { state = PicState{}; }
  void Attach(Machine& machine);
  bool ReadyToDeliver() const { return state.requested && !state.inService && !(state.mask & 1); }
  PicState state;
};

}  // namespace pc
