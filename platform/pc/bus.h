// bus.h: the I/O port bus. A device registers its named handlers for a port (or a range of
// ports) in one call, bus.Map(first, count, device, {.in = ..., .out = ...}); each handler is
// given the machine time of the access. An unmapped read gives 0xFF, as an empty ISA bus
// does; an unmapped write is lost.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/pc.h"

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
  // A port whose every read gives the same byte (as `in` does): that byte, which a found
  // PortHandle reads without calling `in`; -1 for the others.
  int fixedIn = -1;
  void* device = nullptr;  // set by Bus::Map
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
  // Every port whose handler is `device`'s (a card taken out: the ports it mapped, wherever,
  // and no other device's).
  void UnmapDevice(const void* device);
  // The handler of a port, nullptr if none.
  const PortHandler* Find(std::uint16_t port) const {
    const PortHandler* h = mapped_[port];
    return h == &unmapped_ ? nullptr : h;
  }

  // An access at machine time `now`: one call of the port's handler.
  // A device whose access moves its next event tells the machine itself (SourceMoved).
  std::uint8_t In8(std::uint16_t port, std::uint64_t now) {
    const PortRoute& r = routes_[port];
    return r.in(r.device, port, now);
  }
  std::uint16_t In16(std::uint16_t port, std::uint64_t now);
  void Out8(std::uint16_t port, std::uint8_t value, std::uint64_t now) {
    const PortRoute& r = routes_[port];
    r.out(r.device, port, value, now);
  }
  // Where a byte access to the port goes now: the entry an access reads, kept up to date as
  // devices are mapped and recorders set (a PortHandle found once follows it).
  const PortRoute* RouteOf(std::uint16_t port) const { return &routes_[port]; }
  void Out16(std::uint16_t port, std::uint16_t value, std::uint64_t now);

  // Tests see every access (with the machine time it was made at) through a recorder, and
  // stop it with nullptr. While one is set, each port's accesses go through a recording
  // twin of its handler, so that an access without a recorder tests nothing.
  void SetRecorder(std::function<void(const PortAccess&)> recorder);

 private:
  struct Recording {
    PortHandler handler;  // the twin: records, then calls the real handler
    const PortHandler* real;
    Bus* bus;
  };
  static std::uint8_t RecordIn(void* recording, std::uint16_t port, std::uint64_t now);
  static void RecordOut(void* recording, std::uint16_t port, std::uint8_t value, std::uint64_t now);
  // Sets the ports' handlers for accesses from mapped_ (through their twins while recording).
  void Route(std::uint32_t first, std::uint32_t count);
  const PortHandler* TwinOf(const PortHandler* real);

  std::function<void(const PortAccess&)> recorder_;
  // Every port's handler, never null: an unmapped port has `unmapped_`, and a handler
  // without a read or a write is given the empty bus's (Map), so an access tests nothing.
  PortHandler unmapped_;
  std::vector<const PortHandler*> mapped_;  // each port's handler
  // What a byte access calls, mapped_'s handler or its twin, held in place (never
  // reallocated: found PortHandles point into it).
  std::vector<PortRoute> routes_;
  std::deque<PortHandler> handlers_;  // deques: the pointers above stay valid
  std::deque<Recording> recordings_;
  std::unordered_map<const PortHandler*, const PortHandler*> twins_;
};

}  // namespace pc
