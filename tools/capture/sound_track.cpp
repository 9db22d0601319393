#include "tools/capture/sound_track.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

void SoundTrack::Add(const pc::SoundBlock& block) {
  if (!block.frames || block.rateHz <= 0) return;
  if (!cardChannels_) {
    cardChannels_ = block.channels;
    cardRateHz_ = block.rateHz;
  }
  // The card's own stream, converted to its first block's layout if a later block differs.
  for (std::size_t i = 0; i < block.frames; ++i) {
    const std::int16_t left = block.samples[i * block.channels];
    const std::int16_t right = block.channels > 1 ? block.samples[i * block.channels + 1] : left;
    card_.push_back(cardChannels_ > 1 ? left : std::int16_t((left + right) / 2));
    if (cardChannels_ > 1) card_.push_back(right);
  }
  // The video's stream: linear between the card's samples, placed on machine time.
  const double period = double(pc::kTimerHz) / block.rateHz;
  for (std::size_t i = 0; i < block.frames; ++i) {
    const double tick = double(block.time) + double(i) * period;
    const double left = block.samples[i * block.channels];
    const double right = block.channels > 1 ? block.samples[i * block.channels + 1] : left;
    if (havePrevious_ && tick - previousTick_ > 4 * period) {
      // The card fell silent in between (a reset, the gap between the two songs).
      EmitUntil(previousTick_ + previousPeriod_, previousLeft_, previousRight_);
      previousLeft_ = previousRight_ = 0;
      previousTick_ = previousTick_ + previousPeriod_;
    }
    if (!havePrevious_) {
      EmitUntil(tick, 0, 0);
      havePrevious_ = true;
      previousLeft_ = left;
      previousRight_ = right;
      previousTick_ = tick;
    }
    EmitUntil(tick, left, right);
    previousTick_ = tick;
    previousLeft_ = left;
    previousRight_ = right;
    previousPeriod_ = period;
  }
}

void SoundTrack::EmitUntil(double tick, double left, double right) {
  // Output samples whose time lies before `tick`, between the previous card sample and this one.
  const double outPeriod = double(pc::kTimerHz) / kVideoRateHz;
  for (;;) {
    const double t = double(video_.size() / 2) * outPeriod;
    if (t >= tick) break;
    double l = 0, r = 0;
    if (havePrevious_ && tick > previousTick_) {
      const double f = (t - previousTick_) / (tick - previousTick_);
      const double k = f < 0 ? 0 : f;
      l = previousLeft_ + (left - previousLeft_) * k;
      r = previousRight_ + (right - previousRight_) * k;
    }
    video_.push_back(std::int16_t(std::lround(l)));
    video_.push_back(std::int16_t(std::lround(r)));
  }
}

void SoundTrack::FinishAt(std::uint64_t end) {
  if (havePrevious_) {
    EmitUntil(previousTick_ + previousPeriod_, previousLeft_, previousRight_);
    previousLeft_ = previousRight_ = 0;
  }
  const double outPeriod = double(pc::kTimerHz) / kVideoRateHz;
  while (double(video_.size() / 2) * outPeriod < double(end)) {
    video_.push_back(0);
    video_.push_back(0);
  }
}

bool WriteWav(const std::string& path, const std::vector<std::int16_t>& samples, int channels, int rateHz,
              std::string& error, std::size_t firstFrame) {
  const std::size_t first = std::min(samples.size(), firstFrame * std::size_t(channels));
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  auto u32 = [&](std::uint32_t v) {
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, file);
  };
  auto u16 = [&](std::uint16_t v) {
    const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, file);
  };
  const std::uint32_t dataBytes = std::uint32_t((samples.size() - first) * 2);
  std::fwrite("RIFF", 1, 4, file);
  u32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, file);
  u32(16);
  u16(1);
  u16(std::uint16_t(channels));
  u32(std::uint32_t(rateHz));
  u32(std::uint32_t(rateHz * channels * 2));
  u16(std::uint16_t(channels * 2));
  u16(16);
  std::fwrite("data", 1, 4, file);
  u32(dataBytes);
  for (std::size_t i = first; i < samples.size(); ++i) u16(std::uint16_t(samples[i]));
  const bool ok = !std::ferror(file);
  if (std::fclose(file) != 0 || !ok) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}
