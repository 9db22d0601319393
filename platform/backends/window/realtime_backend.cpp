// The real-time back end and the window.
#include "platform/backends/window/realtime_backend.h"

#include <SDL.h>
#include <SDL_syswm.h>
#if MODE13_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <exception>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/backends/window/audio_out.h"
#include "platform/backends/window/frame_exchange.h"
#include "platform/backends/window/host_clock_backend.h"
#include "platform/host/bios_keys.h"
#include "platform/pc/keyboard.h"
#include "platform/host/picture.h"
#include "platform/host/png_writer.h"
#include "platform/host/shown_frames.h"
#include "platform/backends/window/spsc_ring.h"

namespace pc::realtime {

namespace {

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



volatile std::sig_atomic_t g_signal = 0;
void OnSignal(int number) { g_signal = number; }

// What the threads share. Everything here is a queue or an atomic.
struct Shared {
  FrameExchange frames;
  SpscRing<std::uint16_t> keys{64};           // window -> CPU thread
  AudioOut audio;
  std::atomic<bool> stop{false};              // the window was closed
  std::atomic<bool> paused{false};            // the Pause key: machine time stands still
  std::atomic<bool> skipScene{false};         // Page Down: run ahead to the next scene
  std::atomic<bool> safeFlashes{false};       // F9: the flash-safe mode (the CPU thread filters)
  std::atomic<int> stopExitCode{kWindowClosedExitCode};
  std::atomic<bool> ended{false};             // the program has ended
  std::atomic<int> exitCode{0};
  std::atomic<bool> wakePending{false};
  Uint32 wakeEvent = 0;

  void WakeWindow() {
    if (!wakePending.exchange(true, std::memory_order_acq_rel)) {
      SDL_Event event{};
      event.type = wakeEvent;
      SDL_PushEvent(&event);
    }
  }
};

// ---- The CPU thread's side -----------------------------------------------------------------

class RealtimeBackend final : public HostClockBackend {
 public:
  RealtimeBackend(Shared& shared, std::string dataFolder, std::string lastScene)
      : HostClockBackend(shared.audio), shared_(shared), dataFolder_(std::move(dataFolder)),
        lastScene_(std::move(lastScene)) {}

  // Only a frame that changes the picture on the screen is handed over (shown_frames.h): a
  // waiting screen, 70 times a second, would only wake the window through the display server
  // for nothing.
  void FrameOut(const Frame& frame) override {
    if (FastForwarding()) return;   // running ahead: nothing of it is shown
    const bool safe = shared_.safeFlashes.load(std::memory_order_relaxed);
    if (safe != shown_.SafeFlashes()) shown_.SetSafeFlashes(safe);
    if (!shown_.Offer(frame)) return;
    shared_.frames.Publish(shown_.Shown());
    shared_.WakeWindow();
  }

  std::string DataFolder() const override { return dataFolder_; }
  void Attach(Machine& machine) override { machine_ = &machine; }

  // Scenes as the show starts them (the machine's trace): a run ahead ends as a scene starts
  // (the one named `target` when there is one), and gives up after ten minutes of machine
  // time with none (a show without music waits in the helix for a key).
  void SceneStarted(const std::string& name, std::uint64_t now) override {
    scene_ = name;
    if (FastForwarding() && (target_.empty() || name == target_)) EndFastForward(now);
  }
  void RunAheadTo(const std::string& scene, std::uint64_t now) {
    target_ = scene;
    runAheadFrom_ = now;
    StartFastForward();
  }

 private:
  // Keys typed in the window go into the BIOS buffer (a full buffer loses them, as a PC's
  // does); a closed window ends the program here, at its next machine access.
  void Poll() override {
    // Page Down while a scene runs (not the show's last, which waits for a key for ever).
    // (A plain load first: this runs at every access of the program.)
    if (shared_.skipScene.load(std::memory_order_relaxed) && shared_.skipScene.exchange(false, std::memory_order_acq_rel) &&
        !scene_.empty() && scene_ != lastScene_ && !FastForwarding())
      RunAheadTo("", machine_->Now());
    if (FastForwarding() && machine_->Now() > runAheadFrom_ + 600 * kTimerHz) EndFastForward(machine_->Now());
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
    while (shared_.keys.Pop(key)) machine_->PressKey(key);
  }

  Shared& shared_;
  std::string dataFolder_;
  const std::string lastScene_;
  std::string scene_, target_;   // the scene running; the one a run ahead goes to ("" the next)
  std::uint64_t runAheadFrom_ = 0;
  Machine* machine_ = nullptr;
  ShownFrames shown_;
};

// ---- The window thread's side --------------------------------------------------------------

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

class Window {
 public:
  Window(const WindowSettings& settings, Shared& shared)
      : settings_(settings), shared_(shared), shown_(std::make_unique<Frame>()) {}
  ~Window() { Destroy(); }

  bool Open();
  // Pumps events and shows frames until the program ends or the window is closed; returns
  // the exit code.
  int Run(std::thread& cpu);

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
  SDL_Texture* composed_ = nullptr;            // text mode without the cursor, window-sized
  int composedWidth_ = 0, composedHeight_ = 0;
  bool composedValid_ = false;
  Rect composedContent_;                       // where the composed screen is not black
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
  std::unique_ptr<Frame> shown_;
  std::vector<std::uint32_t> pixels_ = std::vector<std::uint32_t>(kTextWidth * kTextHeight);
  std::set<SDL_Scancode> held_;
  std::string overlay_;
  std::uint32_t overlayUntil_ = 0;   // SDL ticks; 0: while it is set
  bool safeFlashes_ = false;
  bool help_ = false;
  SDL_Texture* overlayTexture_ = nullptr;
  std::string overlayDrawn_;
  int overlayWidth_ = 0, overlayHeight_ = 0;
};

constexpr const char* kHelpText =
    "mode13 - keys of the window\n"
    "Pause       pause / go on\n"
    "F7 / F8     volume down / up\n"
    "F12         screenshot (PNG)\n"
    "F9          flash-safe mode on / off\n"
    "Page Down   the next scene\n"
    "Alt+Enter   full screen\n"
    "F1          this help\n"
    "other keys  go to the show";

bool Window::Open() {
  // Without a graphics card (a virtual machine, a virtual display) the picture is drawn by
  // Mesa's software renderer, whose pool of threads, one per core, wakes for every present of
  // a picture this small: two are plenty. A setting of the user's own is kept.
  setenv("LP_NUM_THREADS", "2", 0);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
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
  window_ = SDL_CreateWindow(settings_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                             height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    std::fprintf(stderr, "mode13: cannot open the window: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  windowManager_ = HasWindowManager(window_);
  safeFlashes_ = settings_.safeFlashes;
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
  text_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kTextWidth,
                            kTextHeight);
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
  if (SDL_getenv("SDL_RENDER_DRIVER")) return false;   // the user chose
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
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
    case SDL_SCANCODE_F12:
      Screenshot();
      return true;
    case SDL_SCANCODE_PAGEDOWN:
      shared_.skipScene.store(true, std::memory_order_release);
      return true;
    case SDL_SCANCODE_F9:
      safeFlashes_ = !safeFlashes_;
      shared_.safeFlashes.store(safeFlashes_, std::memory_order_relaxed);
      Say(safeFlashes_ ? "Flash-safe mode: at most 3 flashes a second" : "Flash-safe mode off", 2000);
      return true;
    default:
      return false;
  }
}

void Window::Say(const std::string& text, std::uint32_t forMs) {
  overlay_ = text;
  overlayUntil_ = forMs ? SDL_GetTicks() + forMs : 0;
  dirty_ = true;
}

void Window::DrawOverlay(int outWidth, int outHeight) {
  if (!overlay_.empty() && overlayUntil_ && SDL_TICKS_PASSED(SDL_GetTicks(), overlayUntil_)) {
    overlay_.clear();
    overlayUntil_ = 0;
  }
  if (overlay_.empty() || !settings_.textFont) return;
  if (overlay_ != overlayDrawn_ || !overlayTexture_) {
    // White glyphs of the text font (9 x 16 cells) on a dark box with a margin of one cell.
    int columns = 0, lines = 1, column = 0;
    for (char c : overlay_) {
      if (c == '\n') {
        ++lines;
        column = 0;
      } else {
        columns = std::max(columns, ++column);
      }
    }
    overlayWidth_ = (columns + 2) * 9;
    overlayHeight_ = (lines + 1) * 16;
    std::vector<std::uint32_t> argb(std::size_t(overlayWidth_ * overlayHeight_), 0xE0000000u);
    int x0 = 9, y0 = 8;
    for (char c : overlay_) {
      if (c == '\n') {
        x0 = 9;
        y0 += 16;
        continue;
      }
      const std::uint8_t* glyph = settings_.textFont + 16 * static_cast<std::uint8_t>(c);
      for (int r = 0; r < 16; ++r)
        for (int b = 0; b < 8; ++b)
          if (glyph[r] & (0x80 >> b)) argb[std::size_t((y0 + r) * overlayWidth_ + x0 + b)] = 0xFFFFFFFFu;
      x0 += 9;
    }
    if (overlayTexture_) SDL_DestroyTexture(overlayTexture_);
    overlayTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, overlayWidth_,
                                        overlayHeight_);
    if (!overlayTexture_) return;
    SDL_SetTextureBlendMode(overlayTexture_, SDL_BLENDMODE_BLEND);
    SDL_UpdateTexture(overlayTexture_, nullptr, argb.data(), overlayWidth_ * 4);
    overlayDrawn_ = overlay_;
  }
  // Twice the font's size from 640 pixels of width on, in the top left corner.
  const int k = outWidth >= 640 && outHeight >= 480 ? 2 : 1;
  const SDL_Rect where{8 * k, 8 * k, overlayWidth_ * k, overlayHeight_ * k};
  SDL_RenderCopy(renderer_, overlayTexture_, nullptr, &where);
}

// The picture on the screen now as PNG files in the current folder: the exact one (320 x 200,
// or 720 x 400 in text mode, with its pixel aspect) and a 4:3 enlargement to 1600 x 1200.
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
      std::memcpy(&big[(std::size_t(y) * kBigWidth + std::size_t(x)) * 3],
                  &rgb[(std::size_t(y * height / kBigHeight) * std::size_t(width) + std::size_t(x * width / kBigWidth)) * 3], 3);
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", std::localtime(&now));
  std::string name = std::string("mode13-") + stamp;
  for (int n = 2; std::ifstream(name + ".png").good(); ++n) name = std::string("mode13-") + stamp + "-" + std::to_string(n);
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

void Window::Handle(const SDL_Event& event) {
  if (event.type == shared_.wakeEvent) {
    shared_.wakePending.store(false, std::memory_order_release);
    return;
  }
  switch (event.type) {
    case SDL_QUIT:
      closing_ = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: closing_ = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: held_.clear(); break;   // no key stays held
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
      if (OwnKey(key)) break;
      // Held keys repeat into the buffer, as the keyboard's typematic repeat does.
      if (const auto word = BiosKeyWord(HostKeyOf(key), modifiers)) shared_.keys.Push(*word);
      break;
    }
    case SDL_KEYUP:
      held_.erase(event.key.keysym.scancode);
      break;
    default:
      break;
  }
}

void Window::Present() {
  const Frame& frame = *shown_;
  int outWidth = 0, outHeight = 0;
  SDL_GetRendererOutputSize(renderer_, &outWidth, &outHeight);
  if (frame.mode == 0x13 || !targets_) {
    Compose(frame, true, nullptr, outWidth, outHeight);
    DrawOverlay(outWidth, outHeight);
    SDL_RenderPresent(renderer_);
    return;
  }
  // Text mode: the screen is composed once without the cursor and kept; while only the
  // cursor blinks, each refresh is that picture and the cursor's bar over it.
  if (!composed_ || !composedValid_ || composedWidth_ != outWidth || composedHeight_ != outHeight ||
      !SameUnderCursor(frame, *composedFrame_)) {
    if (!composed_ || composedWidth_ != outWidth || composedHeight_ != outHeight) {
      if (composed_) SDL_DestroyTexture(composed_);
      composed_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, outWidth,
                                    outHeight);
      composedWidth_ = outWidth;
      composedHeight_ = outHeight;
      if (composed_) SDL_SetTextureBlendMode(composed_, SDL_BLENDMODE_NONE);
    }
    if (!composed_) {
      Compose(frame, true, nullptr, outWidth, outHeight);
      DrawOverlay(outWidth, outHeight);
    SDL_RenderPresent(renderer_);
      return;
    }
    Compose(frame, false, composed_, outWidth, outHeight);
    *composedFrame_ = frame;
    composedValid_ = true;
    composedContent_ =
        TextContentRect(frame, settings_.textFont, LayoutFor(outWidth, outHeight, kTextWidth, kTextHeight));
  }
  // A software renderer spends most of a refresh on copying a texture to the whole window;
  // clearing is far cheaper, so only the part that is not black is copied over a clear
  // (the same picture: the rest of the composed screen is black).
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (composedContent_.width > 0 && composedContent_.height > 0) {
    const SDL_Rect part{composedContent_.x, composedContent_.y, composedContent_.width, composedContent_.height};
    SDL_RenderCopy(renderer_, composed_, &part, &part);
  }
  if (CursorShown(frame)) {
    const Rect r = CursorRect(frame, LayoutFor(outWidth, outHeight, kTextWidth, kTextHeight));
    const std::uint32_t colour = CursorColour(frame);
    SDL_SetRenderDrawColor(renderer_, Uint8(colour >> 16), Uint8(colour >> 8), Uint8(colour), 255);
    const SDL_Rect bar{r.x, r.y, r.width, r.height};
    SDL_RenderFillRect(renderer_, &bar);
  }
  DrawOverlay(outWidth, outHeight);
    SDL_RenderPresent(renderer_);
}

void Window::Compose(const Frame& frame, bool withCursor, SDL_Texture* target, int outWidth, int outHeight) {
  const int width = PictureWidth(frame), height = PictureHeight(frame);
  SDL_Texture* source = frame.mode == 0x13 ? mode13_ : text_;
  if (frame.mode == 0x13) RenderMode13(frame, pixels_.data());
  else RenderText(frame, settings_.textFont, pixels_.data(), withCursor);

  const Layout layout = LayoutFor(outWidth, outHeight, width, height);
  const SDL_Rect destination{layout.x, layout.y, layout.width, layout.height};
  // When the picture fills the rectangle exactly nearest-neighbour alone is right; when it is
  // not enlarged at all smoothing alone is; only in between is there a sharp step first.
  const bool exact = layout.sharpWidth == layout.width && layout.sharpHeight == layout.height;
  const bool unscaled = layout.sharpWidth == width && layout.sharpHeight == height;
  using Scaling = live::WindowOptions::Scaling;
  const bool nearest = settings_.scaling == Scaling::kNearest || (settings_.scaling == Scaling::kSharp && exact);
  const bool sharpStep = settings_.scaling == Scaling::kSharp && !exact && !unscaled;
  SDL_Texture* last = source;
  // The texture between the picture and the window: (re)made at the size given.
  auto between = [this](int w, int h, SDL_ScaleMode mode) {
    if (!sharp_ || sharpWidth_ != w || sharpHeight_ != h) {
      if (sharp_) SDL_DestroyTexture(sharp_);
      sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
      sharpWidth_ = w;
      sharpHeight_ = h;
      if (sharp_) SDL_SetTextureBlendMode(sharp_, SDL_BLENDMODE_NONE);
    }
    if (sharp_) SDL_SetTextureScaleMode(sharp_, mode);
    return sharp_ != nullptr;
  };
  // Drawn in software: the whole scaling here, into a texture of the rectangle's size that
  // the renderer then only copies. Otherwise only the nearest-neighbour step to the whole
  // multiple is done here (ScaleSharp with an exact layout), and the renderer smooths that
  // to the final size in its one pass.
  const bool scaledHere = scalesItself_ ? settings_.scaling == Scaling::kSharp && !nearest : sharpStep;
  if (scaledHere) {
    const Layout step = scalesItself_ ? layout
                                      : Layout{0, 0, layout.sharpWidth, layout.sharpHeight, layout.sharpWidth,
                                               layout.sharpHeight};
    void* locked = nullptr;
    int pitch = 0;
    if (between(step.width, step.height, scalesItself_ ? SDL_ScaleModeNearest : SDL_ScaleModeLinear) &&
        SDL_LockTexture(sharp_, nullptr, &locked, &pitch) == 0) {
      ScaleSharp(pixels_.data(), width, height, step, sharpScaling_, static_cast<std::uint32_t*>(locked),
                 std::size_t(pitch));
      SDL_UnlockTexture(sharp_);
      last = sharp_;
    }
  }
  if (last == source) {
    SDL_UpdateTexture(source, nullptr, pixels_.data(), width * 4);
    SDL_SetTextureScaleMode(source, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
  }
  SDL_SetRenderTarget(renderer_, target);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, last, nullptr, &destination);
  SDL_SetRenderTarget(renderer_, nullptr);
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
    if (dirty_ && haveFrame_)
      timeout = std::max(1, int(lastPresent_ + PresentIntervalMs() - SDL_GetTicks()));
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
      *shown_ = shared_.frames.Front();
      haveFrame_ = true;
      dirty_ = true;
    }
    if (overlayUntil_ && SDL_TICKS_PASSED(SDL_GetTicks(), overlayUntil_)) dirty_ = true;   // a message ends
    if (dirty_ && haveFrame_ && !SDL_TICKS_PASSED(SDL_GetTicks(), lastPresent_ + PresentIntervalMs())) continue;
    if (dirty_ && haveFrame_) {
      dirty_ = false;
      lastPresent_ = SDL_GetTicks();
      Present();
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

}  // namespace

int RunInWindow(const WindowSettings& settings, const std::function<void()>& program) {
  if (!settings.textFont) {
    std::fprintf(stderr, "mode13: no text-mode font was given to the window\n");
    return 1;
  }
  auto shared = std::make_unique<Shared>();
  int exitCode = 1;
  {
    Window window(settings, *shared);
    if (!window.Open()) {
      SDL_Quit();
      return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    const std::string noSound = shared->audio.Open();
    if (!noSound.empty()) std::fprintf(stderr, "mode13: no sound: %s; the show runs silent.\n", noSound.c_str());
    shared->audio.SetVolume(settings.volumePercent);

    std::thread cpu([&settings, &program, &shared] {
      Shared& s = *shared;
      int code = 1;
      try {
        RealtimeBackend backend(s, settings.dataFolder, settings.lastScene);
        Machine machine(backend, settings.machine);
        backend.Prepare(machine, settings.typedAtStart);
        if (!settings.startScene.empty()) backend.RunAheadTo(settings.startScene, 0);
        code = machine.Run(program);
      } catch (const ProgramEnded& ended) {
        code = ended.exitCode;
      } catch (const std::exception& error) {
        std::fprintf(stderr, "mode13: %s\n", error.what());
      }
      s.exitCode.store(code);
      s.ended.store(true, std::memory_order_release);
      s.WakeWindow();
    });
    exitCode = window.Run(cpu);
    shared->audio.Close();
  }
  SDL_Quit();
  return exitCode;
}

}  // namespace pc::realtime
