// cpu_side.h: the window's CPU thread: the emulated PC on the host's clock, the frames it
// hands to the window (only those that change the picture), the keys typed in the window,
// the Pause key (machine time stops), Page Down (a run ahead to the next scene in virtual
// time), and a closed window, which ends the program at its next access.
#pragma once

#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/backends/window/host_clock_backend.h"
#include "platform/backends/window/shared.h"
#include "platform/host/shown_frames.h"
#include "platform/pc/machine.h"

namespace pc::realtime {

class RealtimeBackend final : public HostClockBackend {
 public:
  RealtimeBackend(Shared& shared, std::string dataFolder, std::vector<std::string> scenes)
      : HostClockBackend(shared.audio), shared_(shared), dataFolder_(std::move(dataFolder)) {
    SetScenes(std::move(scenes));
  }

  // Only a frame that changes the picture on the screen is handed over (shown_frames.h): a
  // waiting screen, 70 times a second, would only wake the window through the display server
  // for nothing.
  void FrameOut(const Frame& frame) override {
    if (FastForwarding()) return;  // running ahead: nothing of it is shown
    const bool safe = shared_.safeFlashes.load(std::memory_order_relaxed);
    if (safe != shown_.SafeFlashes()) shown_.SetSafeFlashes(safe);
    if (!shown_.Offer(frame)) return;
    shared_.publishedNs.store(SteadyNs(), std::memory_order_relaxed);
    shared_.frames.Publish(shown_.Shown());
    shared_.WakeWindow();
  }

  std::string DataFolder() const override { return dataFolder_; }
  void Attach(Machine& machine) override { machine_ = &machine; }

  // The song position the scenes draw by is the sound heard when their picture reaches the
  // screen: a frame handed over now is seen about the window's measured delay later, so the
  // sound heard then is that much further on (never past the sound made).
  std::uint64_t HeardTime(std::uint64_t now) const override {
    const std::uint64_t heard = HostClockBackend::HeardTime(now);
    if (heard >= now) return heard;
    const std::int64_t delayNs = shared_.pictureDelayNs.load(std::memory_order_relaxed);
    const std::uint64_t ahead = delayNs > 0 ? TicksFromNs(std::uint64_t(delayNs)) : 0;
    return heard + std::min(ahead, now - heard);
  }

 private:
  // A run ahead has landed: the window names the scene.
  void Landed(const std::string& name) override {
    {
      std::lock_guard<std::mutex> lock(shared_.sceneMutex);
      shared_.sceneName = name;
    }
    shared_.sceneLanded.store(true, std::memory_order_release);
    shared_.WakeWindow();
  }

  // Keys typed in the window go into the BIOS buffer (a full buffer loses them, as a PC's
  // does); a closed window ends the program here, at its next machine access.
  void Poll() override {
    // Page Down while a scene runs (not the show's last, which waits for a key for ever).
    // (A plain load first: this runs at every access of the program.)
    if (shared_.skipScene.load(std::memory_order_relaxed) &&
        shared_.skipScene.exchange(false, std::memory_order_acq_rel))
      SkipScene(machine_->Now());
    // Page Up in a scene: the scene before it (the first scene's own start in the first), from
    // power-on, in the state the show has there.
    if (shared_.previousScene.load(std::memory_order_relaxed) &&
        shared_.previousScene.exchange(false, std::memory_order_acq_rel))
      RestartAtPreviousScene();
    // Paused: the program stays at this access or wait, with machine time stopped, until the
    // next press (or the window closes).
    if (shared_.paused.load(std::memory_order_acquire)) {
      SetPaused(true);
      while (shared_.paused.load(std::memory_order_acquire) && !shared_.stop.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      SetPaused(false);
    }
    if (shared_.stop.load(std::memory_order_acquire))
      throw ProgramEnded{shared_.stopExitCode.load(std::memory_order_relaxed)};
    std::uint16_t key;
    while (shared_.keys.Pop(key)) PressShowKey(*machine_, key);
  }

  Shared& shared_;
  std::string dataFolder_;
  Machine* machine_ = nullptr;
  ShownFrames shown_;
};

}  // namespace pc::realtime
