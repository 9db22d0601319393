#include "platform/host/flash_guard.h"

#include <cmath>

#include "platform/host/picture.h"

namespace pc {

namespace {

// The linear light of an 8-bit sRGB channel, made once.
const std::array<float, 256>& LinearOf() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int v = 0; v < 256; ++v) {
      const double c = v / 255.0;
      t[std::size_t(v)] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  return table;
}

// The share of the screen whose change counts, and the change that counts.
constexpr double kArea = 0.25;
constexpr float kStep = 0.1f, kDarkerBelow = 0.8f;

}  // namespace

void FlashGuard::Luminance(const Frame& frame, std::vector<float>& out) const {
  const std::array<float, 256>& linear = LinearOf();
  std::array<float, 256> entry;
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t rgb = HostColour(frame.palette, std::uint8_t(i));
    entry[std::size_t(i)] =
        0.2126f * linear[rgb >> 16 & 0xFF] + 0.7152f * linear[rgb >> 8 & 0xFF] + 0.0722f * linear[rgb & 0xFF];
  }
  out.resize(64000);
  for (int p = 0; p < 64000; ++p) out[std::size_t(p)] = entry[frame.pixels[p]];
}

bool FlashGuard::Admit(const Frame& frame) {
  if (frame.mode != 0x13) {
    haveShown_ = false;  // text mode makes no flashes; the next picture starts afresh
    return true;
  }
  Luminance(frame, next_);
  if (!haveShown_) {
    shown_.swap(next_);
    haveShown_ = true;
    return true;
  }
  int brighter = 0, darker = 0;
  for (std::size_t p = 0; p < next_.size(); ++p) {
    const float before = shown_[p], after = next_[p];
    if (std::min(before, after) >= kDarkerBelow) continue;
    if (after - before >= kStep) ++brighter;
    else if (before - after >= kStep) ++darker;
  }
  const int area = int(kArea * double(next_.size()));
  const int direction = brighter >= area ? 1 : darker >= area ? -1 : 0;
  if (direction != 0 && direction != lastDirection_) {
    if (!pairOpen_) {
      // The first half of a flash: let it through only if the second cannot make one too
      // many in the last second.
      while (!flashes_.empty() && flashes_.front() + kTimerHz <= frame.time) flashes_.pop_front();
      if (int(flashes_.size()) >= kFlashesPerSecond) {
        ++held_;
        return false;
      }
      flashes_.push_back(frame.time);
      pairOpen_ = true;
    } else {
      pairOpen_ = false;  // the second half: back to where the flash began
    }
    lastDirection_ = direction;
  }
  shown_.swap(next_);
  return true;
}

}  // namespace pc
