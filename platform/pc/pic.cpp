/*
 * Turns port accesses at 20h and 21h into reads and writes of the in-service flag and the mask,
 * which ReadyToDeliver weighs together with the request flag.
 */
#include "platform/pc/pic.h"

#include "platform/pc/machine.h"

namespace pc {

namespace {

std::uint8_t InCommand(void* device, std::uint16_t, std::uint64_t) {
  return static_cast<Pic*>(device)->state.inService ? 1 : 0;
}

void OutCommand(void* device, std::uint16_t, std::uint8_t value, std::uint64_t) {
  auto* pic = static_cast<Pic*>(device);
  // OCW2 with bits 7-5 = 001 (non-specific EOI) or 011 (specific EOI, level in bits 2-0).
  const std::uint8_t op = value & 0xE0;
  // Level 0 is the one kept here, so a specific EOI for another level, 61h say, leaves the IRQ in
  // service.
  if (op == 0x20 || (op == 0x60 && (value & 7) == 0)) pic->state.inService = false;
}

std::uint8_t InMask(void* device, std::uint16_t, std::uint64_t) { return static_cast<Pic*>(device)->state.mask; }

void OutMask(void* device, std::uint16_t, std::uint8_t value, std::uint64_t) {
  static_cast<Pic*>(device)->state.mask = value;
}

}  // namespace

void Pic::Attach(Machine& machine) {
  machine.bus.Map(0x20, 1, this, {.in = InCommand, .out = OutCommand});
  machine.bus.Map(0x21, 1, this, {.in = InMask, .out = OutMask});
}

}  // namespace pc
