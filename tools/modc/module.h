// module.h: a four-channel "M.K." module in memory, and its bytes as the player reads them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace modc {

constexpr int kRows = 64;
constexpr int kChannels = 4;
constexpr int kSampleSlots = 31;
constexpr int kMaxPatterns = 100;  // the player keeps pattern numbers 0..99
constexpr int kMaxOrders = 128;
constexpr int kNotes = 36;  // C-1 .. B-3
// The player loads every sample into one block of at most this many bytes.
constexpr std::size_t kMaxSampleBytes = 65528;

// One cell as a tracker shows it: note 1..36 (0 none), sample 1..31 (0 none), effect, param.
struct Cell {
  std::uint8_t note = 0;
  std::uint8_t sample = 0;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};

using Pattern = std::array<std::array<Cell, kChannels>, kRows>;

struct Sample {
  std::string name;               // at most 22 characters
  std::vector<std::int8_t> data;  // even length
  std::uint32_t loopStart = 0;    // bytes, even
  std::uint32_t loopLength = 0;   // bytes, even; 0 = not looped
  std::uint8_t volume = 64;       // 0..64
  std::int8_t finetune = 0;       // -8..7
};

struct Module {
  std::string title;  // at most 20 characters
  std::array<Sample, kSampleSlots> samples;
  std::vector<Pattern> patterns;
  std::vector<std::uint8_t> orders;  // song length = orders.size()
};

// The Amiga period of note n (1..36) at finetune 0, as a module stores it.
std::uint16_t NotePeriod(int note);

// The file's bytes: title, 31 sample headers (big-endian words, lengths and loops in words),
// song length, restart byte, order table, "M.K.", patterns, sample data.
std::vector<std::uint8_t> WriteModule(const Module& module);

}  // namespace modc
