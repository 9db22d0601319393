// bus.h: the I/O port bus. Devices register one handler per port (or per range of ports);
// an unmapped read gives 0xFF, as an empty ISA bus does; an unmapped write is lost.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

struct PortHandler {
  std::uint8_t (*in)(void* device, std::uint16_t port) = nullptr;
  void (*out)(void* device, std::uint16_t port, std::uint8_t value) = nullptr;
  // A 16-bit register behind the port (the Gravis data-low port); others are byte-wide.
  std::uint16_t (*in16)(void* device, std::uint16_t port) = nullptr;
  void (*out16)(void* device, std::uint16_t port, std::uint16_t value) = nullptr;
  // For polling: the machine time at which a read of the port may first give another value
  // (kNever if unknown). Lets the machine skip over a busy-wait loop.
  std::uint64_t (*nextChange)(void* device, std::uint16_t port, std::uint64_t now) = nullptr;
  void* device = nullptr;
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
  void Map(std::uint16_t first, std::uint16_t count, const PortHandler& handler);
  void Unmap(std::uint16_t first, std::uint16_t count);
  const PortHandler* Find(std::uint16_t port) const;

  std::uint8_t In8(std::uint16_t port);
  std::uint16_t In16(std::uint16_t port);
  void Out8(std::uint16_t port, std::uint8_t value);
  void Out16(std::uint16_t port, std::uint16_t value);

  // Tests attach a recorder to see every access (with the machine time it was made at).
  std::function<void(const PortAccess&)> recorder;
  std::uint64_t (*clockForRecorder)(void*) = nullptr;
  void* clockContext = nullptr;

 private:
  void Record(std::uint16_t port, std::uint16_t value, bool write, bool wide);
  std::vector<std::uint16_t> map_;         // port -> handler index + 1 (0: unmapped)
  std::vector<PortHandler> handlers_;
};

}  // namespace pc
