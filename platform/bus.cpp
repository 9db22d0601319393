#include "platform/bus.h"

namespace pc {

Bus::Bus() : map_(65536, 0) {}

void Bus::Map(std::uint16_t first, std::uint16_t count, void* device, PortHandler handlers) {
  handlers.device = device;
  handlers_.push_back(handlers);
  const auto index = static_cast<std::uint16_t>(handlers_.size());
  for (std::uint32_t p = first; p < std::uint32_t(first) + count && p < 65536; ++p) SetIndex(p, index);
}

void Bus::Unmap(std::uint16_t first, std::uint16_t count) {
  for (std::uint32_t p = first; p < std::uint32_t(first) + count && p < 65536; ++p) SetIndex(p, 0);
}

void Bus::SetIndex(std::uint32_t port, std::uint16_t index) {
  map_[port] = index;
  // The small map holds the first 254 handlers (every device of our PC); a port of a later
  // one is looked up in the whole map.
  if (port < 0x400) isaMap_[port] = index < kInWholeMap ? static_cast<std::uint8_t>(index) : kInWholeMap;
}

std::uint16_t Bus::In16(std::uint16_t port, std::uint64_t now) {
  const PortHandler* h = Find(port);
  if (h && h->in16) {
    const std::uint16_t value = h->in16(h->device, port, now);
    if (h->readsMoveEvents) Touch(h);
    if (recorder) recorder(PortAccess{now, port, value, false, true});
    return value;
  }
  const std::uint8_t low = In8(port, now);
  const std::uint8_t high = In8(static_cast<std::uint16_t>(port + 1), now);
  return static_cast<std::uint16_t>(low | (high << 8));
}

void Bus::Out16(std::uint16_t port, std::uint16_t value, std::uint64_t now) {
  const PortHandler* h = Find(port);
  if (h && h->out16) {
    if (recorder) recorder(PortAccess{now, port, value, true, true});
    h->out16(h->device, port, value, now);
    Touch(h);
    return;
  }
  Out8(port, static_cast<std::uint8_t>(value & 0xFF), now);
  Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8), now);
}

}  // namespace pc
