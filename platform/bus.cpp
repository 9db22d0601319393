#include "platform/bus.h"

namespace pc {

Bus::Bus() : map_(65536, 0) {}

void Bus::Map(std::uint16_t first, std::uint16_t count, const PortHandler& handler) {
  handlers_.push_back(handler);
  const auto index = static_cast<std::uint16_t>(handlers_.size());
  for (std::uint32_t p = first; p < std::uint32_t(first) + count && p < 65536; ++p) map_[p] = index;
}

void Bus::Unmap(std::uint16_t first, std::uint16_t count) {
  for (std::uint32_t p = first; p < std::uint32_t(first) + count && p < 65536; ++p) map_[p] = 0;
}

const PortHandler* Bus::Find(std::uint16_t port) const {
  const std::uint16_t index = map_[port];
  return index ? &handlers_[index - 1] : nullptr;
}

void Bus::Record(std::uint16_t port, std::uint16_t value, bool write, bool wide) {
  const std::uint64_t time = clockForRecorder ? clockForRecorder(clockContext) : 0;
  recorder(PortAccess{time, port, value, write, wide});
}

std::uint8_t Bus::In8(std::uint16_t port) {
  const PortHandler* h = Find(port);
  const std::uint8_t value = (h && h->in) ? h->in(h->device, port) : 0xFF;
  if (recorder) Record(port, value, false, false);
  return value;
}

std::uint16_t Bus::In16(std::uint16_t port) {
  const PortHandler* h = Find(port);
  if (h && h->in16) {
    const std::uint16_t value = h->in16(h->device, port);
    if (recorder) Record(port, value, false, true);
    return value;
  }
  const std::uint8_t low = In8(port);
  const std::uint8_t high = In8(static_cast<std::uint16_t>(port + 1));
  return static_cast<std::uint16_t>(low | (high << 8));
}

void Bus::Out8(std::uint16_t port, std::uint8_t value) {
  if (recorder) Record(port, value, true, false);
  const PortHandler* h = Find(port);
  if (h && h->out) h->out(h->device, port, value);
}

void Bus::Out16(std::uint16_t port, std::uint16_t value) {
  const PortHandler* h = Find(port);
  if (h && h->out16) {
    if (recorder) Record(port, value, true, true);
    h->out16(h->device, port, value);
    return;
  }
  Out8(port, static_cast<std::uint8_t>(value & 0xFF));
  Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

}  // namespace pc
