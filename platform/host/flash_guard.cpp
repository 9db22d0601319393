#include "platform/host/flash_guard.h"

#include <algorithm>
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

// The share of the screen whose change counts, and the changes that count.
constexpr double kArea = 0.25;
constexpr float kStep = 0.1f, kDarkerBelow = 0.8f;
constexpr float kRedStep = 20.0f, kSaturatedRed = 0.8f;
// A second of frames: the refresh rate of mode 13h (frame.h).
constexpr double kFramesPerSecond = kVgaRefreshHz;

// Each pixel of a mode 13h frame as the two rules see it.
void LightOf(const Frame& frame, std::vector<FlashGuard::Light>& out) {
  const std::array<float, 256>& linear = LinearOf();
  std::array<FlashGuard::Light, 256> entry;
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t rgb = HostColour(frame.palette, std::uint8_t(i));
    const float r = linear[rgb >> 16 & 0xFF], g = linear[rgb >> 8 & 0xFF], b = linear[rgb & 0xFF];
    entry[std::size_t(i)] = {0.2126f * r + 0.7152f * g + 0.0722f * b, std::max(0.0f, (r - g - b) * 320.0f),
                             r + g + b > 0 && r >= kSaturatedRed * (r + g + b)};
  }
  out.resize(64000);
  for (int p = 0; p < 64000; ++p) out[std::size_t(p)] = entry[frame.pixels[p]];
}

// +1 when at least the area changed up, -1 when it changed down (numbers of pixels).
int Direction(int up, int down) {
  const int area = int(kArea * 64000.0);
  return up >= area ? 1 : down >= area ? -1 : 0;
}

}  // namespace

bool FlashGuard::Changes::Fits(std::uint64_t number) {
  // The changes of the last second, this frame's included: those less than a second of
  // refreshes before it.
  while (!frames.empty() && double(number - frames.front()) >= kFramesPerSecond) frames.pop_front();
  return int(frames.size()) < kChangesPerSecond;
}

bool FlashGuard::Admit(const Frame& frame) {
  if (frame.mode != 0x13) {
    haveShown_ = false;  // text mode makes no flashes; the next picture starts afresh
    return true;
  }
  const std::uint64_t number = judged_++;
  LightOf(frame, next_);
  if (!haveShown_) {
    shown_.swap(next_);
    haveShown_ = true;
    return true;
  }
  int brighter = 0, darker = 0, redder = 0, lessRed = 0;
  for (std::size_t p = 0; p < next_.size(); ++p) {
    const Light& before = shown_[p];
    const Light& after = next_[p];
    if (std::min(before.luminance, after.luminance) < kDarkerBelow) {
      if (after.luminance - before.luminance >= kStep) ++brighter;
      else if (before.luminance - after.luminance >= kStep) ++darker;
    }
    if (before.saturated || after.saturated) {
      if (after.red - before.red > kRedStep) ++redder;
      else if (before.red - after.red > kRedStep) ++lessRed;
    }
  }
  const int general = Direction(brighter, darker), red = Direction(redder, lessRed);
  const bool countsGeneral = general_.Counts(general), countsRed = red_.Counts(red);
  if ((countsGeneral && !general_.Fits(number)) || (countsRed && !red_.Fits(number))) {
    ++held_;
    return false;
  }
  if (countsGeneral) general_.Take(general, number);
  if (countsRed) red_.Take(red, number);
  shown_.swap(next_);
  return true;
}

}  // namespace pc
