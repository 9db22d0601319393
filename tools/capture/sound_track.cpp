/*
 * Routes timed sound blocks to the card's WAV, the video's WAV or both. Open comes first; blocks
 * added before Start are held and replayed through Add once the origin is known, and Finish pads
 * and completes the files. A card stream opens its file on its first block, while resampled sound
 * passes from AddToVideo through EmitUntil into out_ and is written by Flush. videoFrames_ is that
 * path's clock, and the previous sample is kept across blocks so that interpolation runs over
 * their boundaries.
 */
#include "tools/capture/sound_track.h"

#include <algorithm>
#include <cmath>

bool SoundTrack::Open(const std::string& cardPath, const std::string& videoPath, double mostSeconds, std::string& error,
                      bool videoAsCard) {
  wantCard_ = !cardPath.empty();
  wantVideo_ = !videoPath.empty();
  // Set only with a video path, so Add and Finish can test this flag alone.
  videoAsCard_ = videoAsCard && wantVideo_;
  card_.path = cardPath;
  videoCard_.path = videoPath;
  mostSeconds_ = mostSeconds;
  if (wantVideo_ && !videoAsCard_ &&
      !video_.Open(videoPath, kVideoRateHz, 2, std::uint64_t(mostSeconds * kVideoRateHz))) {
    error = video_.Error();
    return false;
  }
  // The card's file opens with its first block, which tells its rate and channels.
  return true;
}

void SoundTrack::Start(std::uint64_t origin) {
  if (started_) return;
  started_ = true;
  origin_ = origin;
  // started_ and origin_ are set before this loop: Add would otherwise queue each block again,
  // growing the vector being walked.
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    pending_[i].samples = pendingSamples_[i].data();
    Add(pending_[i]);
  }
  pending_.clear();
  pendingSamples_.clear();
}

void SoundTrack::Add(const pc::SoundBlock& block) {
  if (!Wanted() || !block.frames || block.rateHz <= 0) return;
  if (!started_) {
    // The copied block still points at the caller's samples, so they are copied too and Start
    // re-aims the pointer.
    pending_.push_back(block);
    pendingSamples_.emplace_back(block.samples, block.samples + block.frames * std::size_t(block.channels));
    return;
  }
  if (wantCard_) AddToCard(card_, block);
  if (videoAsCard_) AddToCard(videoCard_, block);
  else if (wantVideo_) AddToVideo(block);
}

void SoundTrack::AddToCard(CardStream& stream, const pc::SoundBlock& block) {
  if (!stream.channels) {
    // Set before the open is tried, so a failed open is not repeated: later blocks stop at the
    // IsOpen test.
    stream.channels = block.channels;
    if (!stream.wav.Open(stream.path, pc::WavRate(block.rateHz), stream.channels,
                         std::uint64_t(mostSeconds_ * block.rateHz)))
      return;  // Finish reports it
    stream.wav.StartAt(origin_, block.rateHz);
  }
  if (!stream.wav.IsOpen()) return;
  if (block.channels == stream.channels) {
    stream.wav.Append(block);
    return;
  }
  // A later block in another layout is converted to the first block's.
  converted_.clear();
  for (std::size_t i = 0; i < block.frames; ++i) {
    const std::int16_t left = block.samples[i * block.channels];
    const std::int16_t right = block.channels > 1 ? block.samples[i * block.channels + 1] : left;
    if (stream.channels > 1) {
      converted_.push_back(left);
      converted_.push_back(right);
    } else {
      // The sum is an int, so two samples of 32767 average to 32767 without overflow.
      converted_.push_back(std::int16_t((left + right) / 2));
    }
  }
  pc::SoundBlock same = block;
  same.channels = stream.channels;
  same.samples = converted_.data();
  stream.wav.Append(same);
}

void SoundTrack::AddToVideo(const pc::SoundBlock& block) {
  // Linear between the card's samples, placed on machine time.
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
      // With no previous sample this writes zeros from the origin up to the first sample, and the
      // call below then finds nothing left to write.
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
  Flush();
}

void SoundTrack::EmitUntil(double tick, double left, double right) {
  // Output samples whose time lies before `tick`, between the previous card sample and this
  // one. Output frame n plays at the origin plus n / 48000 s, as video frame n is shown at
  // the n-th frame's time.
  const double outPeriod = double(pc::kTimerHz) / kVideoRateHz;
  for (;;) {
    // Computed from the frame count rather than summed, so rounding does not build up. With 24000
    // Hz samples of 100 then 300 starting at the origin, frames 0 and 1 get 100 and 200; frame 2
    // falls on the second sample and is left to the next call.
    const double t = double(origin_) + double(videoFrames_) * outPeriod;
    if (t >= tick) break;
    double l = 0, r = 0;
    // Also keeps the division below from dividing by zero when two samples share a time.
    if (havePrevious_ && tick > previousTick_) {
      const double f = (t - previousTick_) / (tick - previousTick_);
      const double k = f < 0 ? 0 : f;
      l = previousLeft_ + (left - previousLeft_) * k;
      r = previousRight_ + (right - previousRight_) * k;
    }
    out_.push_back(std::int16_t(std::lround(l)));
    out_.push_back(std::int16_t(std::lround(r)));
    ++videoFrames_;
  }
}

void SoundTrack::Flush() {
  video_.AppendSamples(out_.data(), out_.size() / 2);
  out_.clear();
}

bool SoundTrack::Finish(std::uint64_t end, std::string& error) {
  if (wantVideo_ && !videoAsCard_) {
    if (havePrevious_) {
      // The last sample has no successor to interpolate towards, so it is held for one period of
      // its own.
      EmitUntil(previousTick_ + previousPeriod_, previousLeft_, previousRight_);
      previousLeft_ = previousRight_ = 0;
    }
    const double outPeriod = double(pc::kTimerHz) / kVideoRateHz;
    while (double(origin_) + double(videoFrames_) * outPeriod < double(end)) {
      out_.push_back(0);
      out_.push_back(0);
      ++videoFrames_;
    }
    Flush();
    if (!video_.Close()) {
      error = "cannot write the video's sound: " + video_.Error();
      return false;
    }
  }
  if (videoAsCard_) {
    if (!FinishCard(videoCard_, end, error) || !videoCard_.wav.Output().Commit()) {
      // An empty error means FinishCard passed and the commit failed, so the caller must pass
      // error in empty.
      error = "cannot write the video's sound: " + (error.empty() ? videoCard_.wav.Output().Error() : error);
      return false;
    }
  }
  return !wantCard_ || FinishCard(card_, end, error);
}

bool SoundTrack::FinishCard(CardStream& stream, std::uint64_t end, std::string& error) {
  if (!stream.channels) {
    // No card ever played: a silent file of the Sound Blaster's layout, as long as the show.
    if (!stream.wav.Open(stream.path, pc::WavRate(double(pc::kTimerHz) / 54), 1)) {
      error = stream.wav.Error();
      return false;
    }
    stream.wav.StartAt(origin_, double(pc::kTimerHz) / 54);
  }
  // Catches an open that failed back in AddToCard, which returned without reporting it.
  if (!stream.wav.IsOpen() && !stream.wav.Error().empty()) {
    error = stream.wav.Error();
    return false;
  }
  stream.wav.PadUntil(end);
  if (!stream.wav.Complete()) {
    error = stream.wav.Error();
    return false;
  }
  return true;
}

std::string SoundTrack::WriteError() const {
  for (const pc::WavWriter* wav : {&card_.wav, &videoCard_.wav, &video_})
    if (wav->Failed()) return (wav == &card_.wav ? "" : "cannot write the video's sound: ") + wav->Error();
  return "";
}

void SoundTrack::Abandon() {
  card_.wav.Abandon();
  videoCard_.wav.Abandon();
  video_.Abandon();
}
