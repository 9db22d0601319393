// song_clock.h: a stand-in for the music player in scene tests. The song advances one row
// every 0.12 s of machine time (speed 6 at tempo 125), seen by the scene at each retrace,
// from a chosen position and row; or it follows a script of (retraces, position, row) steps.
#pragma once

#include <cstdint>
#include <vector>

#include "music/song_state.h"
#include "platform/pc/machine.h"

namespace test {

struct SongClock {
  static constexpr std::uint64_t kRowTicks = 143182;  // 0.12 s of the 1193182 Hz clock

  std::uint32_t firstRow = 0;  // position * 64 + row when the clock starts
  std::uint64_t startTicks = 0;

  void Start(std::uint64_t now) {
    startTicks = now;
    Apply(now);
  }
  void Apply(std::uint64_t now) const {
    const std::uint64_t total = firstRow + (now - startTicks) / kRowTicks;
    SongPosition = static_cast<std::uint16_t>(total / 64);
    SongRow = static_cast<std::uint16_t>(total % 64);
  }
};

// Each step holds its position and row for `retraces` retraces; the last step holds on.
struct SongStep {
  std::uint32_t retraces;
  std::uint16_t position, row;
};
struct SongScript {
  std::vector<SongStep> steps;
  std::size_t at = 0;
  std::uint32_t seen = 0;

  void Start() {
    at = 0;
    seen = 0;
    Set();
  }
  void Retrace() {
    if (at + 1 < steps.size() && ++seen >= steps[at].retraces) {
      ++at;
      seen = 0;
    }
    Set();
  }
  void Set() const {
    SongPosition = steps[at].position;
    SongRow = steps[at].row;
  }
};

}  // namespace test
