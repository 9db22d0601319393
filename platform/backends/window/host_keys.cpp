// The host's own keys in the window (platform/host/host_keys.h), which never reach the show:
// Pause, F1 help, F7 and F8 volume, F9 the flash-safe mode, F12 a screenshot, Page Down and Up
// the next and previous scene.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/backends/window/window.h"
#include "platform/host/host_keys.h"
#include "platform/host/png_writer.h"

namespace pc::realtime {

// The window's help: the keys, and how to end.
const char* const kWindowHelpText =
    "\n"
    "\n"
    "To end: close the window (or Ctrl+C in\n"
    "the terminal); in the show, any key ends\n"
    "each scene and the last one ends it all.";

std::string HelpText() { return std::string(kHelpText) + kWindowHelpText; }

bool Window::OwnKey(SDL_Scancode key) {
  // (Full screen is taken before this, with the modifiers.)
  const HostAction action = HostActionFor(static_cast<HostKey>(key), KeyModifiers{});
  switch (action) {
    case HostAction::kPause: {
      const bool paused = !shared_.paused.load(std::memory_order_acquire);
      shared_.paused.store(paused, std::memory_order_release);
      Say(paused ? kPausedText : "", 0);
      // The title says so too, as a DOS emulator's does (seen on the task bar).
      SDL_SetWindowTitle(window_, (settings_.title + (paused ? " - PAUSED" : "")).c_str());
      return true;
    }
    case HostAction::kHelp:
      help_ = !help_;
      Say(help_ ? HelpText() : (shared_.paused.load() ? kPausedText : ""), 0);
      return true;
    case HostAction::kVolumeDown:
    case HostAction::kVolumeUp: {
      const int step = action == HostAction::kVolumeDown ? -kVolumeStep : kVolumeStep;
      shared_.audio.SetVolume(shared_.audio.Volume() + step);
      Say(VolumeText(shared_.audio.Volume()), 1500);
      return true;
    }
    case HostAction::kScreenshot: Screenshot(); return true;
    case HostAction::kNextScene: shared_.skipScene.store(true, std::memory_order_release); return true;
    case HostAction::kPreviousScene: shared_.previousScene.store(true, std::memory_order_release); return true;
    case HostAction::kFlashSafe:
      safeFlashes_ = !safeFlashes_;
      shared_.safeFlashes.store(safeFlashes_, std::memory_order_relaxed);
      Say(FlashSafeText(safeFlashes_), 2000);
      return true;
    default: return false;
  }
}

// Replaces whatever text is up. With forMs 1500 at tick 10000 the text expires at 11500, when
// DrawOverlay clears it; an end time of 0 means no expiry.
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
  // Nearest-neighbour enlargement in whole numbers: for a 320 x 200 frame each pixel becomes 5 x
  // 6, and the last column reads 1599 * 320 / 1600 = 319, still inside the row.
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
  // The stamp counts whole seconds, so a second screenshot within one second gets "-2", the next
  // "-3". Only the exact picture's name is tested.
  for (int n = 2; std::ifstream(name + ".png").good(); ++n)
    name = std::string("mode13-") + stamp + "-" + std::to_string(n);
  std::string error;
  // The enlarged file is written only once the exact one has succeeded, so error describes the
  // first write that failed.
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
