// events.h: timed work of the emulated devices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc/frame.h"

namespace pc {

constexpr std::uint64_t kNever = ~std::uint64_t{0};

class Machine;

// A device's timed work: Due() is the machine time of its next event (kNever when idle);
// Fire() does it and re-arms. Sources fire in time order; equal times in registration order.
// The machine keeps each source's Due() between the times it may change (the source fired,
// it said Machine::SourceMoved, or its device said Machine::EventsChanged) and asks it again
// only then: a device whose port access moves an event must say so.
class EventSource {
 public:
  virtual ~EventSource() = default;
  virtual std::uint64_t Due() const = 0;
  virtual void Fire(Machine& machine) = 0;

 private:
  friend class Machine;
  std::size_t order_ = 0;  // its place among the machine's sources (ties fire in this order)
};

}  // namespace pc
