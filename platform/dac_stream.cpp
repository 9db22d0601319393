/*
 * Turns the level last written to a DAC into 16-bit mono blocks for the backend, with a frame for
 * each period of machine time. Write and Fire both move the stream forward through RenderUntil,
 * which fills the block, sends it when full and then sets the next due time. Attach comes first,
 * since SendBlock drops its samples when there is no machine.
 */
#include "platform/dac_stream.h"

#include "platform/machine.h"

namespace pc {

// A period of 0 becomes 1, because RateHz and SetRunning divide by it and RenderUntil would not
// advance.
DacStream::DacStream(const char* device, std::uint32_t framePeriodTicks)
    : device_(device), period_(framePeriodTicks ? framePeriodTicks : 1) {
  block_.reserve(kBlockFrames);
}

void DacStream::Attach(Machine& machine) {
  machine_ = &machine;
  machine.AddEventSource(this);
}

void DacStream::Detach() {
  if (machine_) machine_->RemoveEventSource(this);
  machine_ = nullptr;
}

double DacStream::RateHz() const { return double(kTimerHz) / double(period_); }

void DacStream::RenderUntil(std::uint64_t time) {
  while (nextFrame_ < time) {
    if (block_.empty()) blockTime_ = nextFrame_;
    // Level 128 is silence: 0 gives -32768 and 255 gives 32512.
    block_.push_back(static_cast<std::int16_t>((int(level_) - 128) * 256));
    nextFrame_ += period_;
    if (block_.size() == kBlockFrames) SendBlock();
  }
  Rearm();
}

void DacStream::SendBlock() {
  if (block_.empty()) return;
  if (machine_) {
    SoundBlock out;
    out.time = blockTime_;
    out.rateHz = RateHz();
    out.channels = 1;
    out.samples = block_.data();
    out.frames = block_.size();
    out.device = device_;
    machine_->backend().SoundOut(out);
  }
  block_.clear();
}

void DacStream::Write(std::uint64_t now, std::uint8_t level) {
  // The frames before now still belong to the old level, so they are rendered before it changes.
  if (running_) RenderUntil(now);
  level_ = level;
}

void DacStream::SetRunning(std::uint64_t now, bool running) {
  if (running == running_) return;
  if (running) {
    // Frames sit on the grid of whole periods of machine time.
    nextFrame_ = (now + period_ - 1) / period_ * period_;
    block_.clear();
  } else {
    RenderUntil(now);
    SendBlock();
  }
  running_ = running;
  Rearm();
  if (running && machine_) machine_->EventsChanged();   // its first block is now due
}

// RenderUntil takes frames strictly before its time, hence the + 1: a block lacking one frame is
// due one tick after nextFrame_.
void DacStream::Rearm() {
  // The block in progress is sent once the time of its last frame has passed.
  due_ = running_ ? nextFrame_ + (kBlockFrames - block_.size() - 1) * period_ + 1 : kNever;
}

void DacStream::Fire(Machine& machine) { RenderUntil(machine.Now()); }

}  // namespace pc
