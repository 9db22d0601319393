// window.h: the window thread's side of the show in a window: the SDL window and its events
// (window.cpp: opening it, the window manager, full screen, the event loop), the picture in it
// (present.cpp: composing, scaling, presenting, the text over it) and the host's own keys
// (host_keys.cpp: pause, help, volume, the flash-safe mode, Page Down, the screenshot).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/window/shared.h"
#include "platform/host/bios_keys.h"
#include "platform/host/host_keys.h"
#include "platform/host/picture.h"
#include "platform/pc/machine.h"

namespace pc::realtime {

class Window {
 public:
  Window(const WindowSettings& settings, Shared& shared)
      : settings_(settings), shared_(shared), shown_(std::make_unique<Frame>()) {}
  ~Window() { Destroy(); }

  bool Open();
  // Pumps events and shows frames until the program ends or the window is closed; returns
  // the exit code.
  int Run(std::thread& cpu);

  // What the window says over the picture now ("" for nothing), and whether only for a moment
  // (else until replaced): for its tests.
  const std::string& Saying() const { return overlay_; }
  bool SayingForAMoment() const { return overlayUntil_ != 0; }

 private:
  void Handle(const SDL_Event& event);
  void Present();
  // Whether the renderer's OpenGL is drawn by the processor.
  bool DrawsInSoftware();
  // The shortest time between two presents: one refresh of the window's display (60 Hz when
  // it does not say), less a millisecond so that a present on time is never put off.
  Uint32 PresentIntervalMs() const {
    SDL_DisplayMode mode;
    const int hz = SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    return Uint32(std::max(1, 1000 / hz - 1));
  }
  Uint32 lastPresent_ = 0;
  // Draws the frame's picture, 4:3 and letterboxed, into `target` (the window when null).
  void Compose(const Frame& frame, bool withCursor, SDL_Texture* target, int outWidth, int outHeight);
  void ToggleFullscreen();
  // The host's own keys (never the show's): Pause, F1 help, F7 and F8 volume, F12 screenshot.
  bool OwnKey(SDL_Scancode key);
  void Screenshot();
  // A few lines of text over the picture (the pause, the help, the volume), in the show's
  // own font, until `until` (or for as long as it is set, with no time).
  void Say(const std::string& text, std::uint32_t forMs = 0);
  void DrawOverlay(int outWidth, int outHeight);
  KeyModifiers Modifiers() const;
  void Destroy();

  const WindowSettings& settings_;
  Shared& shared_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* mode13_ = nullptr;
  SDL_Texture* text_ = nullptr;
  SDL_Texture* sharp_ = nullptr;
  SDL_Texture* composed_ = nullptr;  // text mode without the cursor, window-sized
  int composedWidth_ = 0, composedHeight_ = 0;
  bool composedValid_ = false;
  Rect composedContent_;  // where the composed screen is not black
  std::unique_ptr<Frame> composedFrame_ = std::make_unique<Frame>();
  int sharpWidth_ = 0, sharpHeight_ = 0;
  bool targets_ = false;
  // Drawn by SDL's software renderer: the picture's whole scaling is done here (ScaleSharp,
  // mostly copies), where that renderer's linear stretch would weigh four pixels for each.
  bool scalesItself_ = false;
  SharpScaling sharpScaling_;
  bool fullscreen_ = false;
  // With no window manager nothing makes a window full screen on request (SDL would then
  // believe in a size the window never took, and draw the picture shifted and cropped): the
  // window is moved and sized over the whole display itself, and put back after.
  bool windowManager_ = true;
  SDL_Rect windowed_{0, 0, 0, 0};
  bool closing_ = false;
  bool dirty_ = true;
  bool haveFrame_ = false;
  std::int64_t takenPublishedNs_ = 0;  // when the frame now shown was handed over
  double pictureDelayNs_ = 0;          // the average delay from handed over to presented
  std::unique_ptr<Frame> shown_;
  std::vector<std::uint32_t> pixels_ = std::vector<std::uint32_t>(kTextWidth * kTextHeight);
  std::set<SDL_Scancode> held_;
  std::string overlay_;
  std::uint32_t overlayUntil_ = 0;  // SDL ticks; 0: while it is set
  bool safeFlashes_ = false;
  bool help_ = false;
  bool warning_ = false;  // the warning is over the dialog; the next key only takes it away
  SDL_Texture* overlayTexture_ = nullptr;
  std::string overlayDrawn_;
  int overlayWidth_ = 0, overlayHeight_ = 0;
};

// The keys of the window and how to end, as F1 shows them.
std::string HelpText();

}  // namespace pc::realtime
