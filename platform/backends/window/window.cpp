// The window itself: opening it (the largest size that fits, the renderer that draws fastest
// here), the window manager's probe, full screen with or without one, the events, and the
// loop that shows the newest frame at most once a refresh of the display.
#include "platform/backends/window/window.h"

#include <SDL_syswm.h>
#if MODE13_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc::realtime {

namespace {

// SDL's scancodes are the USB keyboard usages that name the keys of bios_keys.h (checked
// at the ends of each run of keys).
// SDL's scancodes are the USB keyboard usages that name the keys of bios_keys.h (checked
// at the ends of each run of keys).
static_assert(SDL_SCANCODE_A == int(HostKey::kA));
static_assert(SDL_SCANCODE_Z == int(HostKey::kZ));
static_assert(SDL_SCANCODE_1 == int(HostKey::k1));
static_assert(SDL_SCANCODE_0 == int(HostKey::k0));
static_assert(SDL_SCANCODE_RETURN == int(HostKey::kReturn));
static_assert(SDL_SCANCODE_SLASH == int(HostKey::kSlash));
static_assert(SDL_SCANCODE_CAPSLOCK == int(HostKey::kCapslock));
static_assert(SDL_SCANCODE_F1 == int(HostKey::kF1));
static_assert(SDL_SCANCODE_F12 == int(HostKey::kF12));
static_assert(SDL_SCANCODE_PAUSE == int(HostKey::kPause));
static_assert(SDL_SCANCODE_UP == int(HostKey::kUp));
static_assert(SDL_SCANCODE_NUMLOCKCLEAR == int(HostKey::kNumlockclear));
static_assert(SDL_SCANCODE_KP_1 == int(HostKey::kKp1));
static_assert(SDL_SCANCODE_KP_0 == int(HostKey::kKp0));
static_assert(SDL_SCANCODE_KP_PERIOD == int(HostKey::kKpPeriod));
static_assert(SDL_SCANCODE_NONUSBACKSLASH == int(HostKey::kNonusbackslash));
static_assert(SDL_SCANCODE_LCTRL == int(HostKey::kLctrl));
static_assert(SDL_SCANCODE_RGUI == int(HostKey::kRgui));
static_assert(SDL_SCANCODE_MODE == int(HostKey::kMode));
HostKey HostKeyOf(SDL_Scancode key) { return static_cast<HostKey>(key); }

// Whether a window manager runs on the window's X display (an EWMH one says so on the root
// window); other systems always have one.
bool HasWindowManager(SDL_Window* window) {
#if MODE13_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &items, &after, &data) == Success &&
                     items > 0;
  if (data) XFree(data);
  return found;
#else
  (void)window;
  return true;
#endif
}

}  // namespace

volatile std::sig_atomic_t g_signal = 0;
void OnSignal(int number) { g_signal = number; }

bool Window::Open() {
  // Without a graphics card (a virtual machine, a virtual display) the picture is drawn by
  // Mesa's software renderer, whose pool of threads, one per core, wakes for every present of
  // a picture this small: two are plenty. A setting of the user's own is kept.
  setenv("LP_NUM_THREADS", "2", 0);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
  // With neither display SDL would only probe its drivers (the Wayland one saying so on
  // standard error) and fall back to drawing into memory, where no one sees the window.
  if (!chosen && (!x11 || !*x11) && (!wayland || !*wayland)) {
    std::fprintf(stderr,
                 "mode13: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set). "
                 "To record the show without one, use mode13-capture (see mode13-capture --help).\n");
    return false;
  }
  // An X display alone: straight to it, without a Wayland probe's complaint first.
  if (!chosen && (!wayland || !*wayland)) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "mode13: cannot open the window: %s\n", SDL_GetError());
    return false;
  }
  // With no display SDL falls back to drawing into memory, where no one sees the window
  // (unless a driver was asked for by name, as tests do).
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !SDL_getenv("SDL_VIDEODRIVER")) {
    std::fprintf(stderr,
                 "mode13: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set). "
                 "To record the show without one, use mode13-capture (see mode13-capture --help).\n");
    SDL_Quit();
    return false;
  }
  if (!settings_.startLine.empty()) std::fprintf(stderr, "%s\n", settings_.startLine.c_str());
  shared_.wakeEvent = SDL_RegisterEvents(1);

  // The largest of 640 x 480, 960 x 720 and 1280 x 960 that fits the desktop comfortably.
  int width = 640, height = 480;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
    for (int k : {4, 3})
      if (320 * k <= usable.w * 9 / 10 && 240 * k <= usable.h * 9 / 10) {
        width = 320 * k;
        height = 240 * k;
        break;
      }
  window_ = SDL_CreateWindow(settings_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    std::fprintf(stderr, "mode13: cannot open the window: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  windowManager_ = HasWindowManager(window_);
  safeFlashes_ = settings_.safeFlashes;
  // The warning stands over the picture until a key is pressed; that key does nothing else,
  // so the program's run is as ever.
  if (settings_.warnAtStart) {
    warning_ = true;
    Say(safeFlashes_ ? std::string(kWarningText) + "\n(The flash-safe mode is on.)" : kWarningText, 0);
  }
  shared_.safeFlashes.store(safeFlashes_, std::memory_order_relaxed);
  // The window thread may wait for the host's refresh when it presents; the CPU thread never
  // does (frames reach it through the exchange, and only the newest one is shown).
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ && DrawsInSoftware()) {
    // OpenGL drawn by the processor (Mesa's llvmpipe: no graphics card, a virtual machine,
    // Xvfb) spends four times what SDL's own drawing into the window's shared memory does
    // for the same picture: that one is used then.
    SDL_DestroyRenderer(renderer_);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    std::fprintf(stderr, "mode13: cannot draw in the window: %s\n", SDL_GetError());
    return false;
  }
  targets_ = SDL_RenderTargetSupported(renderer_);
  SDL_RendererInfo info;
  scalesItself_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
  mode13_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
  text_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kTextWidth, kTextHeight);
  if (!mode13_ || !text_) {
    std::fprintf(stderr, "mode13: cannot draw in the window: %s\n", SDL_GetError());
    return false;
  }
  // Pictures are opaque: no blending (which would also read the target back).
  SDL_SetTextureBlendMode(mode13_, SDL_BLENDMODE_NONE);
  SDL_SetTextureBlendMode(text_, SDL_BLENDMODE_NONE);
  SDL_StopTextInput();
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  return true;
}

bool Window::DrawsInSoftware() {
  if (SDL_getenv("SDL_RENDER_DRIVER")) return false;  // the user chose
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
    return false;
  using GetString = const unsigned char* (*)(unsigned);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return false;
  constexpr unsigned kGlRenderer = 0x1F01;
  const auto* name = reinterpret_cast<const char*>(getString(kGlRenderer));
  return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") || std::strstr(name, "Software"));
}

void Window::Destroy() {
  if (overlayTexture_) SDL_DestroyTexture(overlayTexture_);
  overlayTexture_ = nullptr;
  if (sharp_) SDL_DestroyTexture(sharp_);
  if (composed_) SDL_DestroyTexture(composed_);
  if (text_) SDL_DestroyTexture(text_);
  if (mode13_) SDL_DestroyTexture(mode13_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  sharp_ = composed_ = text_ = mode13_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

KeyModifiers Window::Modifiers() const {
  auto held = [this](SDL_Scancode a, SDL_Scancode b) { return held_.count(a) || held_.count(b); };
  KeyModifiers m;
  m.shift = held(SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT);
  m.ctrl = held(SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL);
  m.alt = held(SDL_SCANCODE_LALT, SDL_SCANCODE_RALT);
  const SDL_Keymod locks = SDL_GetModState();
  m.capsLock = locks & KMOD_CAPS;
  m.numLock = locks & KMOD_NUM;
  return m;
}

void Window::ToggleFullscreen() {
  fullscreen_ = !fullscreen_;
  if (windowManager_) {
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  } else if (fullscreen_) {
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    SDL_Rect display;
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &display) == 0) {
      SDL_SetWindowBordered(window_, SDL_FALSE);
      SDL_SetWindowPosition(window_, display.x, display.y);
      SDL_SetWindowSize(window_, display.w, display.h);
    }
  } else {
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
  }
  SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
  dirty_ = true;
}

void Window::Handle(const SDL_Event& event) {
  if (event.type == shared_.wakeEvent) {
    shared_.wakePending.store(false, std::memory_order_release);
    return;
  }
  switch (event.type) {
    case SDL_QUIT: closing_ = true; break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: closing_ = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: held_.clear(); break;  // no key stays held
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED: dirty_ = true; break;
        default: break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      composedValid_ = false;
      dirty_ = true;
      break;
    case SDL_KEYDOWN: {
      const SDL_Scancode key = event.key.keysym.scancode;
      held_.insert(key);
      const KeyModifiers modifiers = Modifiers();
      if (IsFullscreenKey(HostKeyOf(key), modifiers)) {
        if (!event.key.repeat) ToggleFullscreen();
        break;
      }
      const bool own = OwnKey(key);
      if (warning_ && !event.key.repeat && !IsModifierKey(HostKeyOf(key))) {
        // The first key takes the warning away (a host key does its own work too).
        warning_ = false;
        if (overlay_.rfind(kWarningText, 0) == 0) Say(help_ ? HelpText() : "", 0);
        break;
      }
      if (own) break;
      // Held keys repeat into the buffer, as the keyboard's typematic repeat does.
      if (const auto word = BiosKeyWord(HostKeyOf(key), modifiers)) shared_.keys.Push(*word);
      break;
    }
    case SDL_KEYUP: held_.erase(event.key.keysym.scancode); break;
    default: break;
  }
}

int Window::Run(std::thread& cpu) {
  // Full screen from the start once the window is on the screen (the display server sizes
  // only a window it has mapped).
  bool fullscreenPending = settings_.fullscreen;
  while (!shared_.ended.load(std::memory_order_acquire)) {
    if (fullscreenPending && (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN)) {
      SDL_PumpEvents();
      ToggleFullscreen();
      fullscreenPending = false;
    }
    SDL_Event event;
    // A picture waiting for its turn (no more presents than the display's refresh) wakes
    // the loop when that comes.
    int timeout = 100;
    if (dirty_ && haveFrame_) timeout = std::max(1, int(lastPresent_ + PresentIntervalMs() - SDL_GetTicks()));
    if (SDL_WaitEventTimeout(&event, timeout)) {
      Handle(event);
      while (SDL_PollEvent(&event)) Handle(event);
    }
    if (g_signal) {
      shared_.stopExitCode.store(128 + g_signal, std::memory_order_relaxed);
      closing_ = true;
    }
    if (closing_) break;
    // Each frame handed over changes the picture (the CPU thread's ShownFrames): the newest
    // is drawn.
    if (shared_.frames.TakeNewest()) {
      takenPublishedNs_ = shared_.publishedNs.load(std::memory_order_relaxed);
      *shown_ = shared_.frames.Front();
      haveFrame_ = true;
      dirty_ = true;
    }
    if (overlayUntil_ && SDL_TICKS_PASSED(SDL_GetTicks(), overlayUntil_)) dirty_ = true;  // a message ends
    // A run ahead (Page Down, --scene) landed on a scene: its name, for a moment.
    if (shared_.sceneLanded.exchange(false, std::memory_order_acq_rel)) {
      std::lock_guard<std::mutex> lock(shared_.sceneMutex);
      if (!help_ && !warning_) Say(SceneText(shared_.sceneName), kSceneTextMs);
    }
    if (dirty_ && haveFrame_ && !SDL_TICKS_PASSED(SDL_GetTicks(), lastPresent_ + PresentIntervalMs())) continue;
    if (dirty_ && haveFrame_) {
      dirty_ = false;
      lastPresent_ = SDL_GetTicks();
      Present();
      // From the frame handed over to its picture presented (the wait for the display's turn
      // and the drawing), as a running average of sixteen: the CPU thread's song position
      // looks that far ahead (cpu_side.h). A frame held back for a run ahead's end or a pause
      // says nothing of it.
      if (takenPublishedNs_) {
        const double delay = double(SteadyNs() - takenPublishedNs_);
        if (delay >= 0 && delay < 100e6) {
          pictureDelayNs_ = pictureDelayNs_ == 0 ? delay : pictureDelayNs_ + (delay - pictureDelayNs_) / 16;
          shared_.pictureDelayNs.store(std::int64_t(pictureDelayNs_), std::memory_order_relaxed);
        }
        takenPublishedNs_ = 0;
      }
    }
  }

  if (!closing_) {
    cpu.join();
    return shared_.exitCode.load();
  }
  // Closed: the sound and the window go at once; the program stops at its next machine
  // access. One that does not reach one soon (a long computation) is not waited for.
  shared_.stop.store(true, std::memory_order_release);
  const int code = shared_.stopExitCode.load();
  shared_.audio.Close();
  Destroy();
  for (int i = 0; i < 500 && !shared_.ended.load(std::memory_order_acquire); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!shared_.ended.load(std::memory_order_acquire)) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  cpu.join();
  return code;
}

}  // namespace pc::realtime
