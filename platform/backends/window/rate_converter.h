// rate_converter.h: the card's frames (mono or stereo, at the card's rate) as stereo frames
// at the audio device's rate, for the window's sound (audio_out.h). Each output frame lies
// between two input frames and is the straight line between them, as the page's sound does;
// every input frame is converted as it comes, so nothing waits here but the one frame that
// the next is needed for (SDL's converter hands its output over in pieces of 4 KB, 23 ms at
// 44100 Hz, which the show's sound would wait for). Positions are 32.32 fixed point in input
// frames: the rate ratio holds over any length of sound.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace pc::realtime {

class RateConverter {
 public:
  // Starts anew for input at `inRateHz` with `channels` (1 or 2) to output at `outRateHz`.
  void Reset(double inRateHz, int channels, int outRateHz) {
    inRateHz_ = inRateHz;
    channels_ = channels;
    step_ = static_cast<std::uint64_t>(std::llround(inRateHz / outRateHz * double(kOne)));
    if (!step_) step_ = 1;
    position_ = 0;
    started_ = false;
  }
  bool Converts(double inRateHz, int channels) const { return inRateHz == inRateHz_ && channels == channels_; }

  // Appends to `out` the output frames (left in the low half) that these input frames complete.
  void Convert(const std::int16_t* samples, std::size_t frames, std::vector<std::uint32_t>& out) {
    for (std::size_t i = 0; i < frames; ++i) {
      const int left = samples[i * std::size_t(channels_)];
      const int right = channels_ > 1 ? samples[i * std::size_t(channels_) + 1] : left;
      if (!started_) {
        started_ = true;
        previousLeft_ = left;
        previousRight_ = right;
        continue;
      }
      // The output frames that lie between the previous input frame and this one.
      for (; position_ < kOne; position_ += step_) {
        const std::int64_t f = std::int64_t(position_ >> 16);  // 16 bits of the fraction
        const int l = int(previousLeft_ + ((left - previousLeft_) * f >> 16));
        const int r = int(previousRight_ + ((right - previousRight_) * f >> 16));
        out.push_back(std::uint32_t(std::uint16_t(std::int16_t(l))) | std::uint32_t(std::uint16_t(std::int16_t(r)))
                                                                          << 16);
      }
      position_ -= kOne;
      previousLeft_ = left;
      previousRight_ = right;
    }
  }

 private:
  static constexpr std::uint64_t kOne = std::uint64_t(1) << 32;
  double inRateHz_ = 0;
  int channels_ = 0;
  std::uint64_t step_ = kOne;
  std::uint64_t position_ = 0;  // of the next output frame, after the previous input frame
  bool started_ = false;
  std::int64_t previousLeft_ = 0, previousRight_ = 0;
};

}  // namespace pc::realtime
