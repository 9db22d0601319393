// The DAC: 256 entries of three 6-bit components, loaded and read through 3C7h-3C9h.
#include "platform/pc/machine.h"
#include "platform/pc/vga.h"

namespace pc {

namespace {

// The mask is kept and read back as written; ReadDacData and WriteDacData take no account of it.
std::uint8_t InPelMask(void* device, std::uint16_t, std::uint64_t) { return static_cast<Vga*>(device)->state.pelMask; }
void OutPelMask(void* device, std::uint16_t, std::uint8_t value, std::uint64_t) {
  static_cast<Vga*>(device)->state.pelMask = value;
}
// Reports which index port was written last, 3 for 3C7h and 0 for 3C8h. Data accesses leave it
// alone.
std::uint8_t InDacState(void* device, std::uint16_t, std::uint64_t) {
  return static_cast<Vga*>(device)->state.dacReading ? 3 : 0;
}
void OutDacReadIndex(void* device, std::uint16_t, std::uint8_t value, std::uint64_t) {
  static_cast<Vga*>(device)->WriteDacReadIndex(value);
}
// Gives the live index, already advanced: select entry 10, write three components, and this reads
// 11.
std::uint8_t InDacWriteIndex(void* device, std::uint16_t, std::uint64_t) {
  return static_cast<Vga*>(device)->state.dacWriteIndex;
}
void OutDacWriteIndex(void* device, std::uint16_t, std::uint8_t value, std::uint64_t) {
  static_cast<Vga*>(device)->WriteDacWriteIndex(value);
}
std::uint8_t InDacData(void* device, std::uint16_t, std::uint64_t) { return static_cast<Vga*>(device)->ReadDacData(); }
void OutDacData(void* device, std::uint16_t, std::uint8_t value, std::uint64_t) {
  static_cast<Vga*>(device)->WriteDacData(value);
}

}  // namespace

// The phase is shared with the write side, so selecting either index cuts short an unfinished
// triple and starts again at the first component.
void Vga::WriteDacReadIndex(std::uint8_t index) {
  state.dacReadIndex = index;
  state.dacPhase = 0;
  state.dacReading = true;
}

void Vga::WriteDacWriteIndex(std::uint8_t index) {
  state.dacWriteIndex = index;
  state.dacPhase = 0;
  state.dacReading = false;
}

void Vga::WriteDacData(std::uint8_t value) {
  // Entry 5 in phase 2 is byte 5 * 3 + 2 = 17. Each component is stored at once, so an abandoned
  // triple leaves its first bytes changed.
  state.dac[state.dacWriteIndex * 3 + state.dacPhase] = value & 0x3F;  // bits 7-6 are dropped
  if (++state.dacPhase == 3) {
    state.dacPhase = 0;
    ++state.dacWriteIndex;  // wraps 255 -> 0
  }
}

std::uint8_t Vga::ReadDacData() {
  const std::uint8_t value = state.dac[state.dacReadIndex * 3 + state.dacPhase];
  // Moving on after the third component lets a run of entries be read from one index write.
  // dacReading is not consulted here.
  if (++state.dacPhase == 3) {
    state.dacPhase = 0;
    ++state.dacReadIndex;
  }
  return value;
}

void Vga::AttachDac(Machine& machine) {
  machine.bus.Map(0x3C6, 1, this, {.in = InPelMask, .out = OutPelMask});
  machine.bus.Map(0x3C7, 1, this, {.in = InDacState, .out = OutDacReadIndex});
  machine.bus.Map(0x3C8, 1, this, {.in = InDacWriteIndex, .out = OutDacWriteIndex});
  machine.bus.Map(0x3C9, 1, this, {.in = InDacData, .out = OutDacData});
}

}  // namespace pc
