/*
 * Reduces a run to hashes as it goes: Frame and Sound take in the output piece by piece, and Json
 * reports the totals along with the frame hashes kept.
 */
#include "platform/host/run_digest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pc {

std::uint64_t HashFrame(const Frame& frame, std::uint64_t h) {
  auto mix = [&h](const void* data, std::size_t bytes) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
      std::uint64_t word;
      // Copied because the bytes may not be aligned for a 64-bit read. The word has the host's
      // byte order, so hashes compare only between hosts that share it.
      std::memcpy(&word, p + i, 8);
      h = (h ^ word) * 0x100000001b3ull;
      // Multiplying carries changes only upwards; this folds high bits back down.
      h ^= h >> 29;
    }
    for (; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  };
  mix(&frame.mode, 1);
  // The cursor and blink phase are left out, so frames differing only there hash alike.
  if (frame.mode == 0x13) mix(frame.pixels, sizeof frame.pixels);
  else mix(frame.text, sizeof frame.text);
  mix(frame.palette, sizeof frame.palette);
  return h;
}

void RunDigest::Frame(const pc::Frame& frame) {
  const std::uint64_t hash = HashFrame(frame);
  if (onFrame) onFrame(frame.number, hash);
  if (keep) hashes_.emplace_back(frame.number, hash);
  ++frames_;
}

void RunDigest::Sound(const SoundBlock& block) {
  const std::size_t values = block.frames * std::size_t(block.channels);
  for (std::size_t i = 0; i < values; ++i) {
    const auto v = static_cast<std::uint16_t>(block.samples[i]);
    // Low byte first on any host, and the hash runs on across blocks, so how the sound is cut into
    // blocks does not matter.
    soundHash_ = (soundHash_ ^ (v & 0xFF)) * 0x100000001b3ull;
    soundHash_ = (soundHash_ ^ (v >> 8)) * 0x100000001b3ull;
  }
  soundFrames_ += block.frames;
}

std::uint64_t RunDigest::FrameHash(std::uint64_t number) const {
  // The binary search relies on frames having arrived in ascending number.
  const auto it = std::lower_bound(hashes_.begin(), hashes_.end(), number,
                                   [](const auto& entry, std::uint64_t n) { return entry.first < n; });
  return it != hashes_.end() && it->first == number ? it->second : 0;
}

std::string HexHash(std::uint64_t hash) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string RunDigest::Json(const std::vector<std::uint64_t>& numbers) const {
  std::string json = "{\"frames\":{";
  bool first = true;
  auto add = [&](std::uint64_t number, std::uint64_t hash) {
    json += (first ? "\"" : ",\"") + std::to_string(number) + "\":\"" + HexHash(hash) + "\"";
    first = false;
  };
  if (numbers.empty())
    for (const auto& [number, hash] : hashes_) add(number, hash);
  else
    for (const std::uint64_t number : numbers) add(number, FrameHash(number));
  return json + "}," + SoundJson() + "}";
}

std::string RunDigest::SoundJson() const {
  return "\"sound\":\"" + HexHash(soundHash_) + "\",\"soundFrames\":" + std::to_string(soundFrames_) +
         ",\"frameCount\":" + std::to_string(frames_);
}

}  // namespace pc
