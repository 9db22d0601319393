/*
 * Sends port accesses to device handlers through two tables: mapped_ says whose handler a port
 * has, and routes_ holds what a byte access calls. Whatever changes mapped_ or the recorder must
 * call Route afterwards, or accesses keep going to the old place. 16-bit accesses look in mapped_
 * first and fall back on two byte accesses through routes_.
 */
#include "platform/pc/bus.h"

namespace pc {

namespace {
// The empty ISA bus: a read gives 0xFF, a write is lost.
std::uint8_t ReadsFloating(void*, std::uint16_t, std::uint64_t) { return 0xFF; }
void WritesNowhere(void*, std::uint16_t, std::uint8_t, std::uint64_t) {}
}  // namespace

Bus::Bus() {
  unmapped_.in = ReadsFloating;
  unmapped_.out = WritesNowhere;
  mapped_.assign(65536, &unmapped_);
  routes_.assign(65536, PortRoute{unmapped_.device, unmapped_.in, unmapped_.out, unmapped_.fixedIn});
}

void Bus::Map(std::uint16_t first, std::uint16_t count, void* device, PortHandler handlers) {
  handlers.device = device;
  if (!handlers.in) handlers.in = ReadsFloating;
  if (!handlers.out) handlers.out = WritesNowhere;
  // The empty handlers are filled in before this copy is stored, because routes take their
  // function pointers from it. Mapping a port again simply points it at the newer entry.
  const PortHandler* h = &handlers_.emplace_back(handlers);
  // A 32-bit counter lets a range end at port 0xFFFF without wrapping; ports beyond that are cut
  // off.
  for (std::uint32_t p = first; p < std::uint32_t(first) + count && p < 65536; ++p) mapped_[p] = h;
  Route(first, count);
}

void Bus::Unmap(std::uint16_t first, std::uint16_t count) {
  for (std::uint32_t p = first; p < std::uint32_t(first) + count && p < 65536; ++p) mapped_[p] = &unmapped_;
  Route(first, count);
}

void Bus::UnmapDevice(const void* device) {
  bool any = false;
  for (std::uint32_t p = 0; p < 65536; ++p)
    if (mapped_[p] != &unmapped_ && mapped_[p]->device == device) {
      mapped_[p] = &unmapped_;
      any = true;
    }
  if (any) Route(0, 65536);
}

void Bus::SetRecorder(std::function<void(const PortAccess&)> recorder) {
  recorder_ = std::move(recorder);
  if (!recorder_) {
    // The routes still point into these recordings until Route below has run, so no access may
    // come in between.
    twins_.clear();
    recordings_.clear();
  }
  Route(0, 65536);
}

void Bus::Route(std::uint32_t first, std::uint32_t count) {
  for (std::uint32_t p = first; p < first + count && p < 65536; ++p) {
    const PortHandler* h = recorder_ ? TwinOf(mapped_[p]) : mapped_[p];
    routes_[p] = PortRoute{h->device, h->in, h->out, h->fixedIn};
  }
}

const PortHandler* Bus::TwinOf(const PortHandler* real) {
  // One twin serves all ports that share a handler.
  auto [at, added] = twins_.try_emplace(real, nullptr);
  if (added) {
    Recording& r = recordings_.emplace_back(Recording{*real, real, this});
    r.handler.in = RecordIn;
    r.handler.out = RecordOut;
    r.handler.fixedIn = -1;  // every read is the twin's call, so that it is recorded
    r.handler.device = &r;
    at->second = &r.handler;
  }
  return at->second;
}

std::uint8_t Bus::RecordIn(void* recording, std::uint16_t port, std::uint64_t now) {
  const Recording& r = *static_cast<const Recording*>(recording);
  const std::uint8_t value = r.real->in(r.real->device, port, now);
  r.bus->recorder_(PortAccess{now, port, value, false, false});
  return value;
}

void Bus::RecordOut(void* recording, std::uint16_t port, std::uint8_t value, std::uint64_t now) {
  const Recording& r = *static_cast<const Recording*>(recording);
  // Recorded before the device acts, whereas a read is recorded afterwards, when its value is
  // known.
  r.bus->recorder_(PortAccess{now, port, value, true, false});
  r.real->out(r.real->device, port, value, now);
}

std::uint16_t Bus::In16(std::uint16_t port, std::uint64_t now) {
  const PortHandler* h = Find(port);
  if (h && h->in16) {
    const std::uint16_t value = h->in16(h->device, port, now);
    // Recorded here because wide handlers bypass the twins; the byte accesses below are recorded
    // by theirs, as two narrow entries.
    if (recorder_) recorder_(PortAccess{now, port, value, false, true});
    return value;
  }
  const std::uint8_t low = In8(port, now);
  const std::uint8_t high = In8(static_cast<std::uint16_t>(port + 1), now);
  return static_cast<std::uint16_t>(low | (high << 8));
}

void Bus::Out16(std::uint16_t port, std::uint16_t value, std::uint64_t now) {
  const PortHandler* h = Find(port);
  if (h && h->out16) {
    if (recorder_) recorder_(PortAccess{now, port, value, true, true});
    h->out16(h->device, port, value, now);
    return;
  }
  // 0x1234 sends 0x34 to the port and then 0x12 to the next, both at the same machine time; after
  // port 0xFFFF comes port 0.
  Out8(port, static_cast<std::uint8_t>(value & 0xFF), now);
  Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8), now);
}

}  // namespace pc
