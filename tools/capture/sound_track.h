// sound_track.h: the sound of a captured run, kept twice: as the card made it (its own rate
// and channels, for --wav) and resampled to 48000 Hz stereo on machine time (for the video),
// so that the picture and the sound of a recording stay in step to the sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

class SoundTrack {
 public:
  static constexpr int kVideoRateHz = 48000;

  void Add(const pc::SoundBlock& block);
  // Pads the resampled track with silence up to machine time `end`.
  void FinishAt(std::uint64_t end);

  const std::vector<std::int16_t>& CardSamples() const { return card_; }
  int CardChannels() const { return cardChannels_; }
  double CardRateHz() const { return cardRateHz_; }
  const std::vector<std::int16_t>& VideoSamples() const { return video_; }   // stereo
  // The stereo frame of VideoSamples() that plays at machine time `tick`.
  static std::size_t VideoFrameAt(std::uint64_t tick) {
    return std::size_t(tick * std::uint64_t(kVideoRateHz) / pc::kTimerHz);
  }

 private:
  void EmitUntil(double tick, double left, double right);
  std::vector<std::int16_t> card_;
  int cardChannels_ = 0;
  double cardRateHz_ = 0;
  std::vector<std::int16_t> video_;
  bool havePrevious_ = false;
  double previousTick_ = 0, previousLeft_ = 0, previousRight_ = 0, previousPeriod_ = 0;
};

// Writes 16-bit PCM as a WAV file, from frame `firstFrame` on. False (with `error`) if it
// cannot be written.
bool WriteWav(const std::string& path, const std::vector<std::int16_t>& samples, int channels, int rateHz,
              std::string& error, std::size_t firstFrame = 0);
