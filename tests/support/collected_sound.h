// collected_sound.h: what a device sends to the virtual-time back end, kept for a test: the
// blocks, their samples in one run, the first block's time, device name and rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/virtual_pc.h"

namespace test {

struct Collected {
  std::vector<pc::SoundBlock> blocks;
  std::vector<std::int16_t> samples;
  std::uint64_t firstTime = pc::kNever;
  std::string device;
  double rate = 0;
};

inline void Collect(VirtualPc& pc, Collected& c) {
  pc.backend.onSound = [&c](const pc::SoundBlock& b) {
    if (c.firstTime == pc::kNever) c.firstTime = b.time;
    c.device = b.device;
    c.rate = b.rateHz;
    c.blocks.push_back(b);
    c.samples.insert(c.samples.end(), b.samples, b.samples + b.frames * std::size_t(b.channels));
  };
}

}  // namespace test
