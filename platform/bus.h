// bus.h: the I/O port bus. A device registers its named handlers for a port (or a range of
// ports) in one call, bus.Map(first, count, device, {.in = ..., .out = ...}); each handler is
// given the machine time of the access. An unmapped read gives 0xFF, as an empty ISA bus
// does; an unmapped write is lost.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace pc {

class EventSource;

struct PortHandler {
  std::uint8_t (*in)(void* device, std::uint16_t port, std::uint64_t now) = nullptr;
  void (*out)(void* device, std::uint16_t port, std::uint8_t value, std::uint64_t now) = nullptr;
  // A 16-bit register behind the port (the Gravis data-low port); others are byte-wide.
  std::uint16_t (*in16)(void* device, std::uint16_t port, std::uint64_t now) = nullptr;
  void (*out16)(void* device, std::uint16_t port, std::uint16_t value, std::uint64_t now) = nullptr;
  // For polling: the machine time at which a read of the port may first give another value
  // (kNever if unknown). Lets the machine skip over a busy-wait loop.
  std::uint64_t (*nextChange)(void* device, std::uint16_t port, std::uint64_t now) = nullptr;
  void* device = nullptr;   // set by Bus::Map
};

// One access as a recorder sees it.
struct PortAccess {
  std::uint64_t time;
  std::uint16_t port;
  std::uint16_t value;
  bool write;
  bool wide;
};

class Bus {
 public:
  Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  void Map(std::uint16_t first, std::uint16_t count, void* device, PortHandler handlers);
  void Unmap(std::uint16_t first, std::uint16_t count);
  // The handler of a port, nullptr if none.
  const PortHandler* Find(std::uint16_t port) const {
    const PortHandler* h = ports_[port];
    return h == &unmapped_ ? nullptr : h;
  }

  // An access at machine time `now`.
  // A device whose access moves its next event tells the machine itself (SourceMoved). The
  // handler is the last call (a recorder's way is apart), so an access stays small.
  std::uint8_t In8(std::uint16_t port, std::uint64_t now) {
    const PortHandler& h = *ports_[port];
    if (recorder) return In8Recorded(h, port, now);
    return h.in(h.device, port, now);
  }
  std::uint16_t In16(std::uint16_t port, std::uint64_t now);
  void Out8(std::uint16_t port, std::uint8_t value, std::uint64_t now) {
    const PortHandler& h = *ports_[port];
    if (recorder) return Out8Recorded(h, port, value, now);
    h.out(h.device, port, value, now);
  }
  void Out16(std::uint16_t port, std::uint16_t value, std::uint64_t now);

  // Tests attach a recorder to see every access (with the machine time it was made at).
  std::function<void(const PortAccess&)> recorder;

 private:
  std::uint8_t In8Recorded(const PortHandler& h, std::uint16_t port, std::uint64_t now);
  void Out8Recorded(const PortHandler& h, std::uint16_t port, std::uint8_t value, std::uint64_t now);
  // Every port's handler, never null: an unmapped port has `unmapped_`, and a handler
  // without a read or a write is given the empty bus's (Map), so an access tests nothing.
  PortHandler unmapped_;
  std::vector<const PortHandler*> ports_;
  std::deque<PortHandler> handlers_;        // a deque: the pointers above stay valid
};

}  // namespace pc
