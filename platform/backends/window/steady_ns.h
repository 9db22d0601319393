// steady_ns.h: the host's steady clock in nanoseconds, the one time base of the window's
// threads and of the sound server's answers (the device's stamps, the pictures' delays).
#pragma once

#include <chrono>
#include <cstdint>

namespace pc::realtime {

inline std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace pc::realtime
