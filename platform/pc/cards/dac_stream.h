// dac_stream.h: the analogue side of an 8-bit DAC (the Sound Blaster's direct output, the
// port DAC). The DAC holds the last byte written until the next one; the stream samples
// that level on a fixed grid of machine time (one frame every `framePeriodTicks`, 54 by
// default: 22096 Hz, one frame per interrupt of the player's 22000 Hz timer) and hands the
// frames to the back end as SoundBlocks of 64 frames (2.9 ms: a live back end waits no longer
// for them), each stamped with the machine time of its first frame. A write renders up to its
// own time first, so each byte lands on the frame of the moment it was written, whatever the
// host does. The stream tells the machine itself
// when its next event moves (a block sent, the sound started or stopped), so the ports of
// its device need not name it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/events.h"

namespace pc {

class Machine;

class DacStream final : public EventSource {
 public:
  static constexpr std::uint32_t kDefaultFramePeriodTicks = 54;
  static constexpr std::size_t kBlockFrames = 64;

  DacStream(const char* device, std::uint32_t framePeriodTicks = kDefaultFramePeriodTicks);
  void Attach(Machine& machine);
  void Detach();

  // The byte now on the DAC (unsigned, 80h is the centre). Most writes come one frame after
  // the last and render just that frame, with room left in the block: its byte goes straight
  // into the block here; the rest is RenderThenSet's.
  void Write(std::uint64_t now, std::uint8_t level) {
    if (running_ && nextFrame_ < now) {
      if (now > nextFrame_ + period_ || blockFrames_ + 1 >= kBlockFrames) return RenderThenSet(now, level);
      levels_[blockFrames_++] = level_;
      nextFrame_ += period_;
    }
    level_ = level;
  }
  // Sound flows only while running (the speaker on; a port DAC that is being written).
  void SetRunning(std::uint64_t now, bool running);
  bool Running() const { return running_; }
  std::uint8_t Level() const { return level_; }
  double RateHz() const;

  std::uint64_t Due() const override { return due_; }
  void Fire(Machine& machine) override;

 private:
  // Renders the frames whose time is before `time` (at least one) at the level now held, then
  // holds `level`.
  void RenderThenSet(std::uint64_t time, std::uint8_t level);
  void RenderUntil(std::uint64_t time) {
    if (nextFrame_ < time) RenderThenSet(time, level_);
  }
  // The block is full: sends it, re-arms and renders on (apart, so that the render stays a
  // leaf that saves no registers).
  [[gnu::noinline]] void BlockFullThenSet(std::uint64_t time, std::uint8_t level);
  void SendBlock();
  void Rearm();  // due_ after a block is sent or the state changes
  const char* device_;
  std::uint32_t period_;
  Machine* machine_ = nullptr;
  bool running_ = false;
  std::uint8_t level_ = 0x80;
  std::uint64_t nextFrame_ = 0;  // machine time of the next frame to render
  // The block's frames as the DAC's bytes, made samples when it is sent.
  std::array<std::uint8_t, kBlockFrames> levels_;
  std::array<std::int16_t, kBlockFrames> block_;
  std::size_t blockFrames_ = 0;  // the block's frames are the last ones rendered
  std::uint64_t due_ = kNever;
};

}  // namespace pc
