#include "platform/pc/cards/dac_stream.h"

#include "platform/pc/machine.h"

namespace pc {

DacStream::DacStream(const char* device, std::uint32_t framePeriodTicks)
    : device_(device), period_(framePeriodTicks ? framePeriodTicks : 1) {}

void DacStream::Attach(Machine& machine) {
  machine_ = &machine;
  machine.AddEventSource(this);
}

void DacStream::Detach() {
  if (machine_) machine_->RemoveEventSource(this);
  machine_ = nullptr;
}

double DacStream::RateHz() const { return double(kTimerHz) / double(period_); }

void DacStream::RenderThenSet(std::uint64_t time, std::uint8_t level) {
  const std::uint8_t value = level_;
  const std::uint64_t period = period_;
  std::uint64_t next = nextFrame_;
  std::size_t frames = blockFrames_;
  // The callers have seen at least one frame due (next < time).
  do {
    levels_[frames++] = value;
    next += period;
    // While a block fills, its due time (that of its last frame) stays where it is.
    if (frames == kBlockFrames) [[unlikely]] {
      nextFrame_ = next;
      blockFrames_ = frames;
      return BlockFullThenSet(time, level);
    }
  } while (next < time);
  nextFrame_ = next;
  blockFrames_ = frames;
  level_ = level;
}

void DacStream::BlockFullThenSet(std::uint64_t time, std::uint8_t level) {
  SendBlock();
  Rearm();
  if (nextFrame_ < time) return RenderThenSet(time, level);
  level_ = level;
}

void DacStream::SendBlock() {
  if (blockFrames_ == 0) return;
  if (machine_) {
    for (std::size_t i = 0; i < blockFrames_; ++i) block_[i] = static_cast<std::int16_t>((int(levels_[i]) - 128) * 256);
    SoundBlock out;
    out.time = nextFrame_ - blockFrames_ * period_;  // the frames sit one period apart
    out.rateHz = RateHz();
    out.channels = 1;
    out.samples = block_.data();
    out.frames = blockFrames_;
    out.device = device_;
    machine_->backend().SoundOut(out);
  }
  blockFrames_ = 0;
}

void DacStream::SetRunning(std::uint64_t now, bool running) {
  if (running == running_) return;
  if (running) {
    // Frames sit on the grid of whole periods of machine time.
    nextFrame_ = (now + period_ - 1) / period_ * period_;
    blockFrames_ = 0;
  } else {
    RenderUntil(now);
    SendBlock();
  }
  running_ = running;
  Rearm();
}

void DacStream::Rearm() {
  // The block in progress is sent once the time of its last frame has passed.
  const std::uint64_t due = running_ ? nextFrame_ + (kBlockFrames - blockFrames_ - 1) * period_ + 1 : kNever;
  if (due == due_) return;
  due_ = due;
  if (machine_) machine_->SourceMoved(this);
}

void DacStream::Fire(Machine& machine) { RenderUntil(machine.Now()); }

}  // namespace pc
