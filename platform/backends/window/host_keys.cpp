// The host's own keys in the window, which never reach the show: Pause, F1 help, F7 and F8
// volume, F9 the flash-safe mode, F12 a screenshot, Page Down the next scene; and the texts
// the window shows over the picture.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/backends/window/window.h"
#include "platform/host/png_writer.h"

namespace pc::realtime {

const char* const kHelpText =
    "mode13 - keys of the window\n"
    "Pause            pause / go on\n"
    "F7 / F8          volume down / up\n"
    "F9               flash-safe mode on / off\n"
    "F12              screenshot (PNG)\n"
    "Page Down / Up   the next / previous scene\n"
    "F11, Alt+Enter   full screen / window\n"
    "F1               this help\n"
    "other keys       go to the show\n"
    "\n"
    "To end: close the window (or Ctrl+C in\n"
    "the terminal); in the show, any key ends\n"
    "each scene and the last one ends it all.";

const char* const kWarningText =
    "WARNING: this show has rapid full-screen\n"
    "white flashes and palette blinks (up to 14\n"
    "a second). If you are sensitive to flashing\n"
    "light, do not watch it, or press F9 for the\n"
    "flash-safe mode (at most 3 a second).\n"
    "\n"
    "Press a key to go on to the questions.";

bool Window::OwnKey(SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_PAUSE: {
      const bool paused = !shared_.paused.load(std::memory_order_acquire);
      shared_.paused.store(paused, std::memory_order_release);
      Say(paused ? "PAUSED (Pause goes on)" : "", 0);
      return true;
    }
    case SDL_SCANCODE_F1:
      help_ = !help_;
      Say(help_ ? kHelpText : (shared_.paused.load() ? "PAUSED (Pause goes on)" : ""), 0);
      return true;
    case SDL_SCANCODE_F7:
    case SDL_SCANCODE_F8: {
      shared_.audio.SetVolume(shared_.audio.Volume() + (key == SDL_SCANCODE_F7 ? -10 : 10));
      Say("Volume " + std::to_string(shared_.audio.Volume()) + "%", 1500);
      return true;
    }
    case SDL_SCANCODE_F12: Screenshot(); return true;
    case SDL_SCANCODE_PAGEDOWN: shared_.skipScene.store(true, std::memory_order_release); return true;
    case SDL_SCANCODE_PAGEUP: shared_.previousScene.store(true, std::memory_order_release); return true;
    case SDL_SCANCODE_F9:
      safeFlashes_ = !safeFlashes_;
      shared_.safeFlashes.store(safeFlashes_, std::memory_order_relaxed);
      Say(safeFlashes_ ? "Flash-safe mode: at most 3 flashes a second" : "Flash-safe mode off", 2000);
      return true;
    default: return false;
  }
}

void Window::Say(const std::string& text, std::uint32_t forMs) {
  overlay_ = text;
  overlayUntil_ = forMs ? SDL_GetTicks() + forMs : 0;
  dirty_ = true;
}

void Window::Screenshot() {
  if (!haveFrame_) return;
  const Frame& frame = *shown_;
  const int width = PictureWidth(frame), height = PictureHeight(frame);
  std::vector<std::uint8_t> rgb;
  RenderRgb(frame, settings_.textFont, rgb);
  constexpr int kBigWidth = 1600, kBigHeight = 1200;
  std::vector<std::uint8_t> big(std::size_t(kBigWidth) * kBigHeight * 3);
  for (int y = 0; y < kBigHeight; ++y)
    for (int x = 0; x < kBigWidth; ++x)
      std::memcpy(
          &big[(std::size_t(y) * kBigWidth + std::size_t(x)) * 3],
          &rgb[(std::size_t(y * height / kBigHeight) * std::size_t(width) + std::size_t(x * width / kBigWidth)) * 3],
          3);
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", std::localtime(&now));
  std::string name = std::string("mode13-") + stamp;
  for (int n = 2; std::ifstream(name + ".png").good(); ++n)
    name = std::string("mode13-") + stamp + "-" + std::to_string(n);
  std::string error;
  if (WritePng(name + ".png", rgb.data(), width, height, error) &&
      WritePng(name + "-4x3.png", big.data(), kBigWidth, kBigHeight, error, false)) {
    std::fprintf(stderr, "mode13: screenshot: %s.png (%d x %d) and %s-4x3.png (%d x %d)\n", name.c_str(), width, height,
                 name.c_str(), kBigWidth, kBigHeight);
    Say("Screenshot " + name + ".png", 1500);
  } else {
    std::fprintf(stderr, "mode13: screenshot: %s\n", error.c_str());
  }
}

}  // namespace pc::realtime
