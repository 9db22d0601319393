// realtime_backend.h: the emulated PC in real time, in a window with sound.
//
// Threads: the emulated PC runs on its own CPU thread, where machine time follows the host's
// monotonic clock and every wait sleeps; the calling (main) thread owns the SDL window,
// pumps its events and shows the newest finished frame; SDL's audio thread plays the
// finished sound. Between them pass only finished frames, key words and sound frames,
// through single-producer single-consumer queues.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/backends/live.h"
#include "platform/pc/machine.h"

namespace pc::realtime {

struct WindowSettings : live::WindowOptions {
  std::string title = "mode13";
  MachineConfig machine;
};

// The exit code when the window is closed before the program ends (the show was stopped on
// purpose); a termination signal gives 128 + its number.
constexpr int kWindowClosedExitCode = 0;

// Opens the window and the sound, runs `program` on an emulated PC on the CPU thread and
// shows it until the program ends (its exit code is returned) or the window is closed (the
// program is stopped at its next machine access, the sound and the window close at once).
// Without a display it says so on standard error and returns 1; without an audio device the
// show runs silent with its timing.
int RunInWindow(const WindowSettings& settings, const std::function<void()>& program);

}  // namespace pc::realtime
