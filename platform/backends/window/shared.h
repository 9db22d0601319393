// shared.h: what the window's threads share (realtime_backend.h): the CPU thread, which runs
// the emulated PC (cpu_side.h), and the window thread, which owns the window (window.h).
// Everything here is a queue or an atomic.
#pragma once

#include <SDL.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <string>
#include <cstdint>

#include "platform/backends/window/audio_out.h"
#include "platform/backends/window/frame_exchange.h"
#include "platform/backends/window/realtime_backend.h"
#include "platform/backends/window/spsc_ring.h"

namespace pc::realtime {

// The signal (SIGINT, SIGTERM) that asked the show to stop, 0 for none.
extern volatile std::sig_atomic_t g_signal;
void OnSignal(int number);

// What the threads share. Everything here is a queue or an atomic.
struct Shared {
  FrameExchange frames;
  SpscRing<std::uint16_t> keys{64};  // window -> CPU thread
  AudioOut audio;
  std::atomic<bool> stop{false};           // the window was closed
  std::atomic<bool> paused{false};         // the Pause key: machine time stands still
  std::atomic<bool> skipScene{false};      // Page Down: run ahead to the next scene
  std::atomic<bool> previousScene{false};  // Page Up: run again to the previous scene
  std::atomic<bool> safeFlashes{false};    // F9: the flash-safe mode (the CPU thread filters)
  std::atomic<int> stopExitCode{kWindowClosedExitCode};
  std::atomic<bool> ended{false};  // the program has ended
  std::atomic<int> exitCode{0};
  std::atomic<bool> wakePending{false};
  // When the newest frame was handed over (the host's steady clock, ns), and how long a frame
  // then takes to reach the screen, on average (set by the window thread after each present).
  std::atomic<std::int64_t> publishedNs{0};
  std::atomic<std::int64_t> pictureDelayNs{0};
  // The scene a run ahead landed on (set by the CPU thread, shown by the window's).
  std::mutex sceneMutex;
  std::string sceneName;
  std::atomic<bool> sceneLanded{false};
  Uint32 wakeEvent = 0;

  void WakeWindow() {
    if (!wakePending.exchange(true, std::memory_order_acq_rel)) {
      SDL_Event event{};
      event.type = wakeEvent;
      SDL_PushEvent(&event);
    }
  }
};

}  // namespace pc::realtime
