/*
 * Models counter 0 without stepping it: a read works out the count from the time passed in and the
 * start and length of the running period. A mode command stops the counter, and the data write
 * that completes a count starts it again through LoadCount. Each edge moves the period on, taking
 * up a count left waiting, and then raises IRQ0.
 */
#include "platform/pc/pit.h"

#include "platform/pc/machine.h"

namespace pc {

namespace {

std::uint8_t InCounter0(void* device, std::uint16_t, std::uint64_t now) {
  return static_cast<Pit*>(device)->ReadData(now);
}

void OutCounter0(void* device, std::uint16_t, std::uint8_t value, std::uint64_t now) {
  static_cast<Pit*>(device)->WriteData(now, value);
}

void OutCommand(void* device, std::uint16_t, std::uint8_t value, std::uint64_t now) {
  static_cast<Pit*>(device)->WriteCommand(now, value);
}

}  // namespace

void Pit::Reset() { state = PitState{}; }

void Pit::Changed() {
  // Before Attach there is no machine to tell.
  if (machine_) machine_->EventsChanged();
}

void Pit::Attach(Machine& machine) {
  machine_ = &machine;
  machine.bus.Map(0x40, 1, this, {.in = InCounter0, .out = OutCounter0});
  machine.bus.Map(0x43, 1, this, {.out = OutCommand});
  machine.AddEventSource(&edge_);
}

void Pit::FireEdge(Machine& machine) {
  // The period moves on first, so NextEdge already names the following edge when the IRQ is
  // raised.
  PassEdge();
  machine.RaiseIrq0();
}

std::uint16_t Pit::CountAt(std::uint64_t now) const {
  if (!state.counting) return static_cast<std::uint16_t>(state.period);
  // LoadCount can set a period start later than now; without the clamp the unsigned difference
  // would wrap.
  const std::uint64_t elapsed = now >= state.periodStart ? now - state.periodStart : 0;
  std::uint32_t value;
  if (state.mode == 3) {
    // Counts down by 2 through each half of the period.
    const std::uint32_t half = state.period / 2 ? state.period / 2 : 1;
    // With a period of 10 and 3 ticks gone this is 10 - 6 = 4; at 5 ticks it is 10 again.
    value = state.period - 2 * static_cast<std::uint32_t>(elapsed % half);
  } else {
    value = state.period - static_cast<std::uint32_t>(elapsed % state.period);
  }
  return static_cast<std::uint16_t>(value);  // 65536 reads as 0
}

double Pit::RateHz() const { return double(kTimerHz) / double(state.period); }

void Pit::LoadCount(std::uint64_t now, std::uint32_t count) {
  Changed();
  const std::uint32_t period = count ? count : 65536;
  if (!state.counting) {
    // After a mode command the count starts a new period on the next clock.
    state.period = period;
    state.periodStart = now + 1;
    state.counting = true;
    state.reloadPending = false;
    return;
  }
  // Mode 3 takes a new count at the end of a half-period (a new period starts there), the
  // other modes at the end of the period.
  const std::uint64_t half = state.periodStart + state.period / 2;
  // With a period of 1000 begun at 0, a count of 400 written at 300 starts at 500, so the next
  // edge moves from 1000 to 900.
  if (state.mode == 3 && now < half) {
    state.periodStart = half;
    state.period = period;
    state.reloadPending = false;
    return;
  }
  // PassEdge takes this up at the edge; a further count written before then replaces it.
  state.nextPeriod = period;
  state.reloadPending = true;
}

void Pit::WriteCommand(std::uint64_t now, std::uint8_t value) {
  if ((value >> 6) != 0) return;  // counters 1 and 2 are not modelled
  const std::uint8_t access = (value >> 4) & 3;
  if (access == 0) {  // counter latch command
    // A second latch command changes nothing until the held count has been read.
    if (!state.latched) {
      state.latch = CountAt(now);
      state.latched = true;
      state.readHigh = false;
    }
    return;
  }
  state.access = access;
  state.mode = (value >> 1) & 7;
  if (state.mode > 5) state.mode -= 4;  // 6 and 7 are modes 2 and 3
  state.writeHigh = false;
  state.readHigh = false;
  state.latched = false;
  // NextEdge gives kNever from here until a whole count is written.
  state.counting = false;
  state.reloadPending = false;
  Changed();
}

void Pit::WriteData(std::uint64_t now, std::uint8_t value) {
  switch (state.access) {
    case 1: LoadCount(now, value); break;
    case 2: LoadCount(now, std::uint32_t(value) << 8); break;
    default:
      if (!state.writeHigh) {
        state.lowByteWritten = value;
        state.writeHigh = true;
      } else {
        state.writeHigh = false;
        // The old count runs on until this second byte: A9h then 04h loads 04A9h = 1193, about
        // 1000 Hz.
        LoadCount(now, state.lowByteWritten | (std::uint32_t(value) << 8));
      }
      break;
  }
}

std::uint8_t Pit::ReadData(std::uint64_t now) {
  // Unlatched, each byte is taken from the count at its own read; the latch keeps both bytes of
  // one count together.
  const std::uint16_t count = state.latched ? state.latch : CountAt(now);
  std::uint8_t result;
  switch (state.access) {
    case 1:
      result = count & 0xFF;
      state.latched = false;
      break;
    case 2:
      result = count >> 8;
      state.latched = false;
      break;
    default:
      if (!state.readHigh) {
        result = count & 0xFF;
        state.readHigh = true;
      } else {
        result = count >> 8;
        state.readHigh = false;
        state.latched = false;
      }
      break;
  }
  return result;
}

}  // namespace pc
