/*
 * Each port write lands in Write, which starts the stream, sets its level and pushes back the
 * deadline that IdleSource reports, so the stream stops once the writes cease.
 */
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

void PortDac::Write(std::uint64_t now, std::uint8_t value) {
  dac_.SetRunning(now, true);
  dac_.Write(now, value);
  // Set before SourceMoved, so that a Due() evaluated from then on gives the new deadline.
  lastWrite_ = now;
  if (machine_) machine_->SourceMoved(&idle_);  // the stream stops 100 ms after this write
}

// A stopped stream has no deadline, so kNever holds until the next Write starts it again.
std::uint64_t PortDac::IdleSource::Due() const { return dac_.dac_.Running() ? dac_.lastWrite_ + kIdleTicks : kNever; }

void PortDac::IdleSource::Fire(Machine& machine) { dac_.dac_.SetRunning(machine.Now(), false); }

}  // namespace pc
