// The show in a window: the window on this thread, the emulated PC on the CPU thread
// (cpu_side.h), the sound on SDL's audio thread (audio_out.h).
#include "platform/backends/window/realtime_backend.h"

#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "platform/backends/window/cpu_side.h"
#include "platform/backends/window/shared.h"
#include "platform/backends/window/window.h"

namespace pc::realtime {

namespace {

void PrintSoundReport(const AudioOut::Report& r) {
  std::fprintf(stderr,
               "mode13: sound on %s at %d Hz, %d frames a device buffer: %.1f ms from the machine to the "
               "server, %.1f ms in the server (%s), %.1f ms from the machine to the loudspeaker; "
               "ran out %llu times, caught up %llu times\n",
               r.driver.c_str(), r.rateHz, r.deviceBufferFrames, r.queueMs, r.serverMs,
               r.serverSaid ? "as it says" : "estimated: the server could not be asked", r.totalMs,
               static_cast<unsigned long long>(r.underruns), static_cast<unsigned long long>(r.caughtUp));
}

}  // namespace

// Failures before the CPU thread starts return 1; after that the code is what Window::Run returns.
int RunInWindow(const WindowSettings& settings, const std::function<void()>& program) {
  if (!settings.textFont) {
    std::fprintf(stderr, "mode13: no text-mode font was given to the window\n");
    return 1;
  }
  // Declared outside the block so that it outlives the window and the CPU thread, which both hold
  // references to it.
  auto shared = std::make_unique<Shared>();
  int exitCode = 1;
  {
    Window window(settings, *shared);
    if (!window.Open()) {
      SDL_Quit();
      return 1;
    }
    // The handler only stores the number; the window's loop polls it and exits with 128 plus it,
    // so SIGINT (2) gives 130.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    const std::string noSound = shared->audio.Open();
    if (!noSound.empty()) std::fprintf(stderr, "mode13: no sound: %s; the show runs silent.\n", noSound.c_str());
    shared->audio.SetVolume(settings.volumePercent);

    std::thread cpu([&settings, &program, &shared] {
      Shared& s = *shared;
      // Stays 1 when a std::exception ends the run.
      int code = 1;
      try {
        code = RunPaced([&] { return std::make_unique<RealtimeBackend>(s, settings.dataFolder, settings.scenes); },
                        settings.machine, settings.typedAtStart, settings.startScene, program, settings.stopped);
      } catch (const ProgramEnded& ended) {
        code = ended.exitCode;
      } catch (const std::exception& error) {
        std::fprintf(stderr, "mode13: %s\n", error.what());
      }
      // The code is stored before the release of ended, so the window thread, which reads ended
      // with acquire, sees it. The wake comes last: the loop may be asleep in its event wait and
      // would otherwise notice only at its timeout.
      s.exitCode.store(code);
      s.ended.store(true, std::memory_order_release);
      s.WakeWindow();
    });
    // Run joins the thread before it returns, or leaves the process outright, so the references
    // captured above stay valid as long as the thread uses them.
    exitCode = window.Run(cpu);
    shared->audio.Close();
    if (settings.soundReport && noSound.empty()) PrintSoundReport(shared->audio.Summary());
  }
  SDL_Quit();
  return exitCode;
}

}  // namespace pc::realtime
