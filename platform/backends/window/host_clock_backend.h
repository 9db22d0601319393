// host_clock_backend.h: the window's and the module player's real-time part: machine time
// follows the host's monotonic clock, every wait sleeps until the next thing due (the pacing
// loop of paced_backend.h), and the sound goes to the audio device, whose heard time the song
// position follows. The window's back end adds the
// picture and the keys; the module player's live one uses it as it is.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/backends/paced_backend.h"
#include "platform/backends/window/audio_out.h"
#include "platform/pc/machine.h"

namespace pc::realtime {

class HostClockBackend : public PacedBackend {
 public:
  explicit HostClockBackend(AudioOut& audio)
      : PacedBackend(kBatchTicks, kLongestSleepTicks), audio_(audio), start_(Clock::now()) {}

  std::uint64_t LiveAccessTime(std::uint64_t now, bool inHandler) override {
    // An interrupt handler runs at its interrupt's own time; the main program at the host's.
    if (inHandler) return now;
    Poll();
    return std::max(now, HostNow());
  }

  // Stops machine time (the host's clock as the machine sees it) until resumed: the picture,
  // the music and the song position stand still together. While paused a wait does not end;
  // the caller waits no more until it resumes.
  void SetPaused(bool paused) {
    const Clock::time_point now = Clock::now();
    if (paused && !paused_) pausedAt_ = now;
    if (!paused && paused_) {
      start_ += now - pausedAt_;
      audio_.Resumed();
    }
    paused_ = paused;
  }
  bool Paused() const { return paused_; }

  void SoundOut(const SoundBlock& block) override {
    if (!FastForwarding()) audio_.Put(block);
  }
  std::uint64_t HeardTime(std::uint64_t now) const override { return FastForwarding() ? now : audio_.HeardTime(now); }

  // The CPU thread sleeps at most kBatchTicks at a time while interrupts are due, so that
  // they (and the sound they make) come in small batches; while nothing is due sooner it
  // sleeps until the machine's next event, but never longer than kLongestSleepTicks, so
  // that keys and a closing window are still seen at once.
  static constexpr std::uint64_t kBatchTicks = kTimerHz * 2 / 1000;
  static constexpr std::uint64_t kLongestSleepTicks = kTimerHz * 10 / 1000;

 protected:
  using Clock = std::chrono::steady_clock;

  std::uint64_t HostTicks() override { return HostNow(); }
  // After a run ahead the host's clock reads `machineNow` now (and is not paused).
  void ClockTo(std::uint64_t machineNow) override {
    paused_ = false;
    audio_.Resumed();
    start_ = Clock::now() - std::chrono::nanoseconds(NsFromTicks(machineNow));
  }
  void SleepUntil(std::uint64_t, std::uint64_t wake) override { std::this_thread::sleep_until(HostTimeOf(wake)); }

  std::uint64_t HostNow() const {
    const auto ns = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>((paused_ ? pausedAt_ : Clock::now()) - start_).count());
    return TicksFromNs(ns);
  }
  Clock::time_point HostTimeOf(std::uint64_t ticks) const {
    return start_ + std::chrono::nanoseconds(NsFromTicksUp(ticks));
  }

 private:
  AudioOut& audio_;
  Clock::time_point start_;
  bool paused_ = false;
  Clock::time_point pausedAt_;
};

}  // namespace pc::realtime
