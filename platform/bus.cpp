/*
 * Keeps a table with one handler pointer for each of the 65536 ports, which byte accesses index
 * directly. Map and Unmap only change pointers in it; the records they pointed to stay until the
 * bus is destroyed. Word accesses go whole to a port with a 16-bit handler, otherwise through In8
 * and Out8 as two bytes.
 */
#include "platform/bus.h"

namespace pc {

namespace {
// The empty ISA bus: a read gives 0xFF, a write is lost.
std::uint8_t ReadsFloating(void*, std::uint16_t, std::uint64_t) { return 0xFF; }
void WritesNowhere(void*, std::uint16_t, std::uint8_t, std::uint64_t) {}
}  // namespace

Bus::Bus() {
  unmapped_.in = ReadsFloating;
  unmapped_.out = WritesNowhere;
  ports_.assign(65536, &unmapped_);
}

void Bus::Map(std::uint16_t first, std::uint16_t count, void* device, PortHandler handlers) {
  handlers.device = device;
  if (!handlers.in) handlers.in = ReadsFloating;
  if (!handlers.out) handlers.out = WritesNowhere;
  const PortHandler* h = &handlers_.emplace_back(handlers);
  // The 32-bit counter cannot wrap: first 0xFFFF with count 2 maps only port 0xFFFF, not port 0.
  for (std::uint32_t p = first; p < std::uint32_t(first) + count && p < 65536; ++p) ports_[p] = h;
}

void Bus::Unmap(std::uint16_t first, std::uint16_t count) {
  for (std::uint32_t p = first; p < std::uint32_t(first) + count && p < 65536; ++p) ports_[p] = &unmapped_;
}

std::uint8_t Bus::In8Recorded(const PortHandler& h, std::uint16_t port, std::uint64_t now) {
  const std::uint8_t value = h.in(h.device, port, now);
  recorder(PortAccess{now, port, value, false, false});
  return value;
}

void Bus::Out8Recorded(const PortHandler& h, std::uint16_t port, std::uint8_t value, std::uint64_t now) {
  // Reported before the device acts, so accesses its handler causes are recorded after this one; a
  // read must wait for its value.
  recorder(PortAccess{now, port, value, true, false});
  h.out(h.device, port, value, now);
}

std::uint16_t Bus::In16(std::uint16_t port, std::uint64_t now) {
  const PortHandler* h = Find(port);
  if (h && h->in16) {
    const std::uint16_t value = h->in16(h->device, port, now);
    if (recorder) recorder(PortAccess{now, port, value, false, true});
    return value;
  }
  // Low byte first, at the same machine time; above port 0xFFFF the high byte wraps to port 0.
  const std::uint8_t low = In8(port, now);
  const std::uint8_t high = In8(static_cast<std::uint16_t>(port + 1), now);
  return static_cast<std::uint16_t>(low | (high << 8));
}

void Bus::Out16(std::uint16_t port, std::uint16_t value, std::uint64_t now) {
  const PortHandler* h = Find(port);
  if (h && h->out16) {
    if (recorder) recorder(PortAccess{now, port, value, true, true});
    h->out16(h->device, port, value, now);
    return;
  }
  // 0x1234 to port 0x300 writes 0x34 there, then 0x12 to 0x301.
  Out8(port, static_cast<std::uint8_t>(value & 0xFF), now);
  Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8), now);
}

}  // namespace pc
