#include "platform/pc/cards/port_dac.h"

#include "platform/pc/machine.h"

namespace pc {

namespace {
PortDac& Dac(void* device) { return *static_cast<PortDac*>(device); }
void OutData(void* d, std::uint16_t, std::uint8_t v, std::uint64_t now) { Dac(d).Write(now, v); }
std::uint8_t InData(void* d, std::uint16_t, std::uint64_t) { return Dac(d).Read(); }
}  // namespace

PortDac::PortDac(std::uint16_t port) : port_(port), dac_("dac") {}

void PortDac::Attach(Machine& machine) {
  machine_ = &machine;
  machine.bus.Map(port_, 1, this, {.in = InData, .out = OutData});
  dac_.Attach(machine);
  machine.AddEventSource(&idle_);
}

void PortDac::Detach(Machine& machine) {
  dac_.SetRunning(machine.Now(), false);
  machine.bus.UnmapDevice(this);
  machine.RemoveEventSource(&idle_);
  dac_.Detach();
  machine_ = nullptr;
}

// The stream stops 100 ms after the last write. The idle source's deadline is lazy: it is
// set when the stream starts and moves only when it comes (to 100 ms after the last write
// then, if there was one since), rather than at every write; the stream stops at the same
// machine time either way.
void PortDac::Write(std::uint64_t now, std::uint8_t value) {
  lastWrite_ = now;
  if (!dac_.Running()) {
    dac_.SetRunning(now, true);
    idleAt_ = now + kIdleTicks;
    if (machine_) machine_->SourceMoved(&idle_);
  }
  dac_.Write(now, value);
}

std::uint64_t PortDac::IdleSource::Due() const { return dac_.dac_.Running() ? dac_.idleAt_ : kNever; }

void PortDac::IdleSource::Fire(Machine& machine) {
  const std::uint64_t idleAt = dac_.lastWrite_ + kIdleTicks;
  if (idleAt > machine.Now()) {
    dac_.idleAt_ = idleAt;  // written since: the machine asks Due() again after Fire()
    return;
  }
  dac_.dac_.SetRunning(machine.Now(), false);
}

}  // namespace pc
