// The real-time back end: the picture it shows, where it goes in the window, the BIOS key
// words of window keys, the sound queue's fill policy, the queues between threads, and a
// whole run in a window on SDL's dummy drivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <memory>
#include <thread>

#include "gfx/font.h"
#include "platform/pc.h"
#include "platform/backends/window/audio_out.h"
#include "platform/host/bios_keys.h"
#include "control/startup.h"
#include "music/player.h"
#include "platform/pc/keyboard.h"
#include "platform/backends/window/frame_exchange.h"
#include "platform/backends/window/host_clock_backend.h"
#include "platform/pc/cards/sound_cards.h"
#include "platform/backends/virtual/virtual_backend.h"
#include "platform/host/picture.h"
#include "platform/backends/window/realtime_backend.h"
#include "platform/backends/window/spsc_ring.h"
#include "platform/backends/window/cpu_side.h"
#include "platform/backends/window/shared.h"
#include "platform/backends/window/window.h"
#include "platform/host/host_keys.h"

namespace {

using namespace pc;
using namespace pc::realtime;

std::unique_ptr<pc::Frame> TextFrame() {
  auto frame = std::make_unique<pc::Frame>();
  frame->mode = 3;
  for (auto& cell : frame->text) cell = 0x0720;
  // The mode 3 DAC's text colours: 0 black, 1 blue, 7 light grey, 63 white.
  std::memset(frame->palette, 0, sizeof frame->palette);
  auto set = [&](int i, int r, int g, int b) {
    frame->palette[3 * i] = std::uint8_t(r);
    frame->palette[3 * i + 1] = std::uint8_t(g);
    frame->palette[3 * i + 2] = std::uint8_t(b);
  };
  set(1, 0, 0, 42);
  set(7, 42, 42, 42);
  set(63, 63, 63, 63);
  frame->cursorVisible = true;
  frame->cursorColumn = 79;
  frame->cursorRow = 24;
  return frame;
}

constexpr std::uint32_t kBlack = 0xFF000000, kGrey = 0xFFAAAAAA, kBlue = 0xFF0000AA, kWhite = 0xFFFFFFFF;

bool Bit(std::uint8_t code, int line, int dot) { return Font8x16[16 * code + line] & (0x80 >> dot); }

TEST(RealtimePicture, HostColoursScaleSixBitsToEight) {
  const std::uint8_t palette[] = {0, 42, 63, 21, 1, 64 + 2};
  EXPECT_EQ(HostColour(palette, 0), 0xFF00AAFFu);
  EXPECT_EQ(HostColour(palette, 1), 0xFF550408u);  // only six bits of each component count
}

TEST(RealtimePicture, TextCellsAreNineBySixteenWithTheVgaNinthColumn) {
  auto frame = TextFrame();
  frame->text[0] = 0x0700 | 'A';
  frame->text[1] = 0x0700 | 0xC4;  // line graphics: the ninth column repeats the eighth
  frame->text[2] = 0x1F00 | 0xDB;  // white on blue; the full block is line graphics too
  frame->text[3] = 0x1F00 | 0xB2;  // a shade outside C0h-DFh: the ninth column is background
  std::vector<std::uint32_t> pixels(kTextWidth * kTextHeight);
  RenderText(*frame, Font8x16, pixels.data());
  for (int line = 0; line < 16; ++line) {
    for (int dot = 0; dot < 8; ++dot)
      EXPECT_EQ(pixels[line * kTextWidth + dot], Bit('A', line, dot) ? kGrey : kBlack) << line << "," << dot;
    EXPECT_EQ(pixels[line * kTextWidth + 8], kBlack);
    EXPECT_EQ(pixels[line * kTextWidth + 9 + 8], Bit(0xC4, line, 7) ? kGrey : kBlack) << line;
    EXPECT_EQ(pixels[line * kTextWidth + 18 + 7], kWhite);
    EXPECT_EQ(pixels[line * kTextWidth + 18 + 8], kWhite);
    EXPECT_EQ(pixels[line * kTextWidth + 27 + 8], kBlue);
  }
}

TEST(RealtimePicture, CursorAndBlinkFollowTheFrameCount) {
  auto frame = TextFrame();
  frame->text[0] = 0x8700 | 0xDB;  // blinking
  std::vector<std::uint32_t> pixels(kTextWidth * kTextHeight);
  const int cursorTop = 24 * 16 * kTextWidth + 79 * 9;
  struct Case {
    std::uint64_t number;
    bool cursor, text;
  } cases[] = {{0, true, true},   {7, true, true},    {8, false, true},
               {16, true, false}, {24, false, false}, {32, true, true}};
  for (const Case& c : cases) {
    frame->number = c.number;
    RenderText(*frame, Font8x16, pixels.data());
    for (int line = 0; line < 16; ++line)
      for (int dot = 0; dot < 9; ++dot) {
        const bool under = line == 13 || line == 14;
        EXPECT_EQ(pixels[cursorTop + line * kTextWidth + dot], c.cursor && under ? kGrey : kBlack)
            << "frame " << c.number << " line " << line;
      }
    EXPECT_EQ(pixels[kTextWidth * 5 + 3], c.text ? kGrey : kBlack) << "frame " << c.number;
  }
  frame->cursorVisible = false;
  frame->number = 0;
  RenderText(*frame, Font8x16, pixels.data());
  EXPECT_EQ(pixels[cursorTop + 13 * kTextWidth], kBlack);
}

TEST(RealtimePicture, SameLookIgnoresBlinkPhasesOnlyInMode13h) {
  auto a = TextFrame(), b = TextFrame();
  b->number = 3;
  EXPECT_TRUE(LooksTheSame(*a, *b));
  b->number = 8;  // the cursor went off
  EXPECT_FALSE(LooksTheSame(*a, *b));
  a->mode = b->mode = 0x13;
  std::memset(a->pixels, 5, sizeof a->pixels);
  std::memset(b->pixels, 5, sizeof b->pixels);
  EXPECT_TRUE(LooksTheSame(*a, *b));
  b->pixels[63999] = 6;
  EXPECT_FALSE(LooksTheSame(*a, *b));
}

TEST(RealtimeLayout, FourThreeLetterboxedWithIntegerSharpStep) {
  struct Case {
    int windowW, windowH, pictureW, pictureH;
    Layout expected;
  } cases[] = {
      {960, 720, 320, 200, {0, 0, 960, 720, 960, 600}},
      {1280, 960, 320, 200, {0, 0, 1280, 960, 1280, 800}},
      {1000, 500, 320, 200, {166, 0, 667, 500, 640, 400}},  // wide: bars left and right
      {300, 1000, 320, 200, {0, 387, 300, 225, 320, 200}},  // tall: bars above and below; never below 1x
      {1920, 1080, 320, 200, {240, 0, 1440, 1080, 1280, 1000}},
      {960, 720, 720, 400, {0, 0, 960, 720, 720, 400}},  // text mode 3
      {1920, 1080, 720, 400, {240, 0, 1440, 1080, 1440, 800}},
      {0, 0, 320, 200, {0, 0, 1, 1, 320, 200}},  // a minimised window
  };
  for (const Case& c : cases) {
    const Layout l = LayoutFor(c.windowW, c.windowH, c.pictureW, c.pictureH);
    EXPECT_EQ(l.x, c.expected.x) << c.windowW << "x" << c.windowH;
    EXPECT_EQ(l.y, c.expected.y) << c.windowW << "x" << c.windowH;
    EXPECT_EQ(l.width, c.expected.width) << c.windowW << "x" << c.windowH;
    EXPECT_EQ(l.height, c.expected.height) << c.windowW << "x" << c.windowH;
    EXPECT_EQ(l.sharpWidth, c.expected.sharpWidth) << c.windowW << "x" << c.windowH;
    EXPECT_EQ(l.sharpHeight, c.expected.sharpHeight) << c.windowW << "x" << c.windowH;
  }
}

TEST(RealtimeLayout, CursorBarScalesWithThePicture) {
  auto frame = TextFrame();
  frame->cursorColumn = 0;
  frame->cursorRow = 3;
  // 720 x 400 shown at 960 x 720 (bars none): the bar of scan lines 13-14 of row 3.
  const Rect r = CursorRect(*frame, LayoutFor(960, 720, kTextWidth, kTextHeight));
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.width, 12);
  EXPECT_EQ(r.y, (3 * 16 + 13) * 720 / 400);
  EXPECT_EQ(r.y + r.height, (3 * 16 + 15) * 720 / 400);
  // Only the blink phase of the cursor differs: the picture under it is the same.
  auto later = TextFrame();
  later->cursorColumn = 0;
  later->cursorRow = 3;
  later->number = 8;
  EXPECT_FALSE(LooksTheSame(*frame, *later));
  EXPECT_TRUE(SameUnderCursor(*frame, *later));
  // The blink phase of text counts only where a cell blinks.
  later->number = 16;
  EXPECT_TRUE(SameUnderCursor(*frame, *later));
  frame->text[5] = later->text[5] = 0x8741;
  EXPECT_FALSE(SameUnderCursor(*frame, *later));
}

// At each blink the window copies only this part of the composed screen over black, so it
// must hold every cell that is not plain black and one cell round it, in window pixels.
TEST(RealtimeLayout, TextContentRectHoldsAllButPlainBlack) {
  struct Case {
    const char* what;
    int row, column;
    std::uint16_t cell;
    std::uint32_t number;  // the frame count: blink phases
    bool greyDacZero;      // text colour 0 is not black
    int windowW, windowH;
    Rect expected;
  } cases[] = {
      {"blank screen", 0, 0, 0x0720, 0, false, 960, 720, {0, 0, 0, 0}},
      {"an empty glyph in grey", 0, 0, 0x0700, 0, false, 960, 720, {0, 0, 0, 0}},
      {"a letter in the corner", 0, 0, 0x0741, 0, false, 960, 720, {0, 0, 24, 58}},
      {"a letter mid-screen", 10, 40, 0x0741, 0, false, 960, 720, {468, 259, 36, 87}},
      {"a blue space", 10, 40, 0x1720, 0, false, 960, 720, {468, 259, 36, 87}},
      {"blinking letter, on", 10, 40, 0x8741, 0, false, 960, 720, {468, 259, 36, 87}},
      {"blinking letter, off", 10, 40, 0x8741, 16, false, 960, 720, {0, 0, 0, 0}},
      {"letterboxed, last cell", 24, 79, 0x0741, 0, false, 1000, 500, {816, 460, 17, 40}},
      {"colour 0 not black", 0, 0, 0x0720, 0, true, 1000, 500, {166, 0, 667, 500}},
  };
  for (const Case& c : cases) {
    auto frame = TextFrame();
    frame->text[c.row * 80 + c.column] = c.cell;
    frame->number = c.number;
    if (c.greyDacZero) frame->palette[0] = frame->palette[1] = frame->palette[2] = 10;
    const Rect r = TextContentRect(*frame, Font8x16, LayoutFor(c.windowW, c.windowH, kTextWidth, kTextHeight));
    if (c.expected.width == 0) {
      EXPECT_TRUE(r.width <= 0 || r.height <= 0) << c.what;
      continue;
    }
    EXPECT_EQ(r.x, c.expected.x) << c.what;
    EXPECT_EQ(r.y, c.expected.y) << c.what;
    EXPECT_EQ(r.width, c.expected.width) << c.what;
    EXPECT_EQ(r.height, c.expected.height) << c.what;
  }
}

TEST(RealtimeSound, FillKeeperPrimesThenHoldsTheTarget) {
  FillKeeper keeper(1000, 100);
  EXPECT_FALSE(keeper.Playing(0));
  EXPECT_FALSE(keeper.Playing(999));
  EXPECT_TRUE(keeper.Playing(1000));
  EXPECT_TRUE(keeper.Playing(10));  // once primed it plays what there is
  // At the target nothing is changed; well above it frames are dropped, well below repeated,
  // one per callback.
  FillKeeper steady(1000, 100);
  ASSERT_TRUE(steady.Playing(1000));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(steady.Adjustment(1000 + (i % 2 ? 60 : -60)), 0);
  int drops = 0, repeats = 0;
  for (int i = 0; i < 200; ++i) drops += steady.Adjustment(1400) < 0;
  EXPECT_GT(drops, 100);
  FillKeeper low(1000, 100);
  ASSERT_TRUE(low.Playing(1000));
  for (int i = 0; i < 200; ++i) repeats += low.Adjustment(600) > 0;
  EXPECT_GT(repeats, 100);
  // After an underrun it fills up to the target again before playing.
  low.Underrun();
  EXPECT_FALSE(low.Playing(500));
  // A machine that catches up after a stall: what is far beyond the target goes at once.
  FillKeeper late(1000, 100);
  ASSERT_TRUE(late.Playing(1000));
  EXPECT_GE(late.Adjustment(2100), -1) << "up to twice the target and the slack: only the slow way";
  EXPECT_EQ(late.Adjustment(5000), -4000);
  EXPECT_EQ(late.Adjustment(1000), 0);
}

// The card's frames to the device's rate as they come: no more waits than one input frame,
// whatever the blocks' sizes, and the sound is the straight line between input frames.
TEST(RealtimeSound, RateConverterConvertsEveryFrameAsItComes) {
  const auto left = [](std::uint32_t f) { return int(std::int16_t(f & 0xFFFF)); };
  const auto right = [](std::uint32_t f) { return int(std::int16_t(f >> 16)); };
  struct Case {
    const char* what;
    double inRateHz;
    int channels, outRateHz;
    std::vector<std::int16_t> in;
    std::vector<int> expectedLeft, expectedRight;
  };
  const std::vector<Case> cases = {
      {"equal rates: each frame one frame later",
       44100,
       1,
       44100,
       {100, -200, 300, 400},
       {100, -200, 300},
       {100, -200, 300}},
      {"twice the rate: the frames and the midpoints",
       22050,
       1,
       44100,
       {0, 1000, -1000},
       {0, 500, 1000, 0},
       {0, 500, 1000, 0}},
      {"stereo keeps its sides", 22050, 2, 44100, {0, 100, 1000, -100}, {0, 500}, {100, 0}},
      {"half the rate: every second frame", 44100, 1, 22050, {10, 20, 30, 40, 50}, {10, 30}, {10, 30}},
  };
  for (const Case& c : cases) {
    RateConverter converter;
    converter.Reset(c.inRateHz, c.channels, c.outRateHz);
    std::vector<std::uint32_t> out;
    converter.Convert(c.in.data(), c.in.size() / std::size_t(c.channels), out);
    ASSERT_EQ(out.size(), c.expectedLeft.size()) << c.what;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(left(out[i]), c.expectedLeft[i]) << c.what << ", frame " << i;
      EXPECT_EQ(right(out[i]), c.expectedRight[i]) << c.what << ", frame " << i;
    }
  }
  // The card's own rate, one second of sound in blocks of 64 frames or in one piece: the same
  // frames, 44100 of them give or take the one that waits.
  const double cardRateHz = double(pc::kTimerHz) / 54;
  std::vector<std::int16_t> second(static_cast<std::size_t>(cardRateHz));
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = std::int16_t((i * 7919) % 20000 - 10000);
  RateConverter whole, blocks;
  whole.Reset(cardRateHz, 1, 44100);
  blocks.Reset(cardRateHz, 1, 44100);
  std::vector<std::uint32_t> a, b;
  whole.Convert(second.data(), second.size(), a);
  for (std::size_t at = 0; at < second.size(); at += 64)
    blocks.Convert(second.data() + at, std::min<std::size_t>(64, second.size() - at), b);
  EXPECT_EQ(a, b);
  EXPECT_NEAR(double(a.size()), 44100.0 * double(second.size()) / cardRateHz, 2.0);
}

// Running ahead (Page Down, --scene) is virtual time: from power-on to a scene's start it
// gives the frames a recording gives, so the first frame shown live there is the recording's
// first frame of the scene (the same hash), on both cards.
class RunAhead final : public HostClockBackend {
 public:
  RunAhead() : HostClockBackend(audio_) {}
  void WaitForKey(Machine&) override { throw ProgramEnded{3}; }
  void FrameOut(const Frame& frame) override {
    if (FastForwarding()) return;
    firstLive = HashFrame(frame);
    throw ProgramEnded{0};
  }
  std::string DataFolder() const override { return MODE13_DATA_DIR; }
  std::uint64_t firstLive = 0;

 private:
  AudioOut audio_;  // never opened: the sound goes nowhere
};

// One card a test: each test runs in a process of its own, and two shows stopped in the
// middle are all one process takes (the player's state of a show stopped mid-way is not
// meant to start a third).
class RealtimeRunAhead : public ::testing::TestWithParam<char> {};

TEST_P(RealtimeRunAhead, LandsOnTheSceneFirstFrameOfARecording) {
  {
    const char card = GetParam();
    const std::string scene = "tunnel-warp";
    // The recording: virtual time, the dialog answered at power-on.
    std::uint64_t recorded = 0;
    {
      VirtualBackend backend(MODE13_DATA_DIR);
      Machine machine(backend);
      bool inScene = false;
      machine.traceListener = [&](const char* event, const char* name, std::int32_t, std::int32_t) {
        if (std::strcmp(event, "scene-start") == 0 && name == scene) inScene = true;
      };
      backend.onFrame = [&](const Frame& frame) {
        if (!inScene) return;
        recorded = HashFrame(frame);
        throw ProgramEnded{0};
      };
      machine.PressKey(KeyWordForChar(card));
      machine.PressKey(KeyWordForChar('2'));
      EXPECT_EQ(machine.Run(WithSoundCards(Mode13Main)), 0);
      machine.Run([] { StopPlayback(); });  // stopped in the middle: the player's state goes
    }
    // Running ahead to the same scene, then live.
    RunAhead backend;
    Machine machine(backend);
    machine.traceListener = [&](const char* event, const char* name, std::int32_t, std::int32_t) {
      if (std::strcmp(event, "scene-start") == 0 && name == scene) backend.EndFastForward(machine.Now());
    };
    machine.PressKey(KeyWordForChar(card));
    machine.PressKey(KeyWordForChar('2'));
    backend.StartFastForward();
    EXPECT_EQ(machine.Run(WithSoundCards(Mode13Main)), 0);
    machine.Run([] { StopPlayback(); });
    EXPECT_NE(recorded, 0u);
    EXPECT_EQ(backend.firstLive, recorded) << "card " << card;
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, RealtimeRunAhead, ::testing::Values('1', '2'),
                         [](const ::testing::TestParamInfo<char>& info) {
                           return std::string(info.param == '1' ? "SoundBlaster" : "Gravis");
                         });

TEST(RealtimeQueues, RingKeepsOrderAcrossThreads) {
  SpscRing<std::uint32_t> ring(100);
  EXPECT_EQ(ring.Capacity(), 100u);
  constexpr std::uint32_t kCount = 200000;
  std::thread producer([&] {
    for (std::uint32_t i = 0; i < kCount;)
      if (ring.Push(i)) ++i;
      else std::this_thread::yield();
  });
  std::uint32_t expected = 0;
  while (expected < kCount) {
    std::uint32_t value;
    if (ring.Pop(value)) {
      ASSERT_EQ(value, expected);
      ++expected;
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  EXPECT_EQ(ring.Size(), 0u);
  for (std::uint32_t i = 0; i < 100; ++i) EXPECT_TRUE(ring.Push(i));
  EXPECT_FALSE(ring.Push(100));  // full: the element is refused
  EXPECT_EQ(ring.Size(), 100u);
}

TEST(RealtimeQueues, FrameExchangeGivesTheNewestFrame) {
  FrameExchange exchange;
  auto frame = std::make_unique<pc::Frame>();
  EXPECT_FALSE(exchange.TakeNewest());
  for (std::uint64_t n = 1; n <= 3; ++n) {
    frame->number = n;
    exchange.Publish(*frame);
  }
  ASSERT_TRUE(exchange.TakeNewest());
  EXPECT_EQ(exchange.Front().number, 3u);
  EXPECT_FALSE(exchange.TakeNewest());
  std::thread producer([&] {
    auto f = std::make_unique<pc::Frame>();
    for (std::uint64_t n = 4; n <= 2000; ++n) {
      f->number = n;
      std::memset(f->pixels, int(n & 0xFF), sizeof f->pixels);
      exchange.Publish(*f);
    }
  });
  std::uint64_t last = 3;
  while (last < 2000) {
    if (!exchange.TakeNewest()) continue;
    const pc::Frame& got = exchange.Front();
    ASSERT_GT(got.number, last);
    ASSERT_EQ(got.pixels[12345], std::uint8_t(got.number & 0xFF));  // never a torn frame
    last = got.number;
  }
  producer.join();
}

// A whole run on SDL's dummy video and audio drivers: the program runs on its own thread in
// real time, its exit code comes back, and the emulated PC's clock follows the host's.
TEST(RealtimeWindow, RunsTheProgramInRealTime) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  WindowSettings settings;
  settings.textFont = Font8x16;
  std::uint32_t ticksBefore = 0, ticksAfter = 0;
  std::uint64_t heardLate = 0;
  const auto start = std::chrono::steady_clock::now();
  const int code = RunInWindow(settings, [&] {
    pc::ConsoleWriteLine("hello");
    ticksBefore = pc::BiosTickCount();
    pc::Delay(300);
    ticksAfter = pc::BiosTickCount();
    pc::Machine& machine = pc::CurrentMachine();
    heardLate = machine.Now() - machine.backend().HeardTime(machine.Now());
    pc::Halt(7);
  });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(code, 7);
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
  // 300 ms is about 5.5 BIOS ticks of 18.2 Hz.
  EXPECT_GE(ticksAfter - ticksBefore, 5u);
  EXPECT_LE(ticksAfter - ticksBefore, 7u);
  EXPECT_EQ(heardLate, 0u);  // no sound made: what is heard is now
}

TEST(RealtimeWindow, NoFontIsAClearError) {
  WindowSettings settings;
  EXPECT_EQ(RunInWindow(settings, [] {}), 1);
}

}  // namespace

namespace {

// The window's own keys as a user meets them: a Window on SDL's dummy drivers, key events as
// the display server sends them, the window's loop run until it has taken them; then what
// the CPU thread would see (Shared) and what the window says over the picture.
class RealtimeWindowKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    settings.textFont = Font8x16;
  }
  void TearDown() override {
    window.reset();
    SDL_Quit();
  }
  void Open() {
    window = std::make_unique<Window>(settings, shared);
    ASSERT_TRUE(window->Open());
  }
  // Presses and lets go of `key` (with Alt held, when asked), and runs the window's loop until
  // it has taken the events.
  void Press(SDL_Scancode key, bool alt = false) {
    auto send = [](Uint32 type, SDL_Scancode code) {
      SDL_Event event{};
      event.type = type;
      event.key.keysym.scancode = code;
      event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      SDL_PushEvent(&event);
    };
    if (alt) send(SDL_KEYDOWN, SDL_SCANCODE_LALT);
    send(SDL_KEYDOWN, key);
    send(SDL_KEYUP, key);
    if (alt) send(SDL_KEYUP, SDL_SCANCODE_LALT);
    shared.ended.store(false);
    std::thread cpu([this] {
      while (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      shared.ended.store(true, std::memory_order_release);
      shared.WakeWindow();
    });
    window->Run(cpu);
  }
  // The keys that reached the show, as BIOS words.
  std::vector<std::uint16_t> ShowKeys() {
    std::vector<std::uint16_t> words;
    for (std::uint16_t word; shared.keys.Pop(word);) words.push_back(word);
    return words;
  }

  WindowSettings settings;
  Shared shared;
  std::unique_ptr<Window> window;
};

TEST_F(RealtimeWindowKeys, PauseHelpAndTheFlashSafeModeToggleAndSaySo) {
  Open();
  Press(SDL_SCANCODE_PAUSE);
  EXPECT_TRUE(shared.paused.load());
  EXPECT_EQ(window->Saying(), kPausedText);
  EXPECT_FALSE(window->SayingForAMoment());
  Press(SDL_SCANCODE_F1);
  EXPECT_EQ(window->Saying(), HelpText());
  Press(SDL_SCANCODE_F1);
  EXPECT_EQ(window->Saying(), kPausedText) << "the help gone, the pause is said again";
  Press(SDL_SCANCODE_PAUSE);
  EXPECT_FALSE(shared.paused.load());
  EXPECT_EQ(window->Saying(), "");
  for (const bool on : {true, false}) {
    Press(SDL_SCANCODE_F9);
    EXPECT_EQ(shared.safeFlashes.load(), on);
    EXPECT_EQ(window->Saying(), FlashSafeText(on));
    EXPECT_TRUE(window->SayingForAMoment());
  }
  EXPECT_TRUE(ShowKeys().empty()) << "the window's own keys never reach the show";
}

TEST_F(RealtimeWindowKeys, F7TurnsTheVolumeDownAndF8UpByTenthsWithinTheirEnds) {
  settings.volumePercent = 50;
  Open();
  shared.audio.SetVolume(50);
  struct Step {
    SDL_Scancode key;
    int expected;
  } steps[] = {{SDL_SCANCODE_F7, 40}, {SDL_SCANCODE_F8, 50}, {SDL_SCANCODE_F8, 60},  {SDL_SCANCODE_F8, 70},
               {SDL_SCANCODE_F8, 80}, {SDL_SCANCODE_F8, 90}, {SDL_SCANCODE_F8, 100}, {SDL_SCANCODE_F8, 100}};
  for (const Step& step : steps) {
    Press(step.key);
    EXPECT_EQ(shared.audio.Volume(), step.expected);
    EXPECT_EQ(window->Saying(), VolumeText(step.expected));
    EXPECT_TRUE(window->SayingForAMoment());
  }
  for (int i = 0; i < 11; ++i) Press(SDL_SCANCODE_F7);
  EXPECT_EQ(shared.audio.Volume(), 0);
  EXPECT_EQ(window->Saying(), VolumeText(0));
  EXPECT_TRUE(ShowKeys().empty());
}

TEST_F(RealtimeWindowKeys, SceneKeysAskTheCpuThreadAndTheLandingIsNamed) {
  Open();
  Press(SDL_SCANCODE_PAGEDOWN);
  EXPECT_TRUE(shared.skipScene.exchange(false));
  EXPECT_FALSE(shared.previousScene.load());
  Press(SDL_SCANCODE_PAGEUP);
  EXPECT_TRUE(shared.previousScene.exchange(false));
  EXPECT_FALSE(shared.skipScene.load());
  EXPECT_TRUE(ShowKeys().empty());
  // A run ahead landed: the scene's name, for a moment.
  {
    std::lock_guard<std::mutex> lock(shared.sceneMutex);
    shared.sceneName = "tunnel-warp";
  }
  shared.sceneLanded.store(true);
  Press(SDL_SCANCODE_LSHIFT);
  EXPECT_EQ(window->Saying(), "Scene: tunnel-warp");
  EXPECT_TRUE(window->SayingForAMoment());
}

TEST_F(RealtimeWindowKeys, OtherKeysReachTheShowButFullScreenAndModifiersAlone) {
  Open();
  Press(SDL_SCANCODE_F11);
  Press(SDL_SCANCODE_RETURN, true);  // Alt+Enter
  Press(SDL_SCANCODE_LSHIFT);
  Press(SDL_SCANCODE_LCTRL);
  EXPECT_TRUE(ShowKeys().empty());
  Press(SDL_SCANCODE_A);
  Press(SDL_SCANCODE_RETURN);
  Press(SDL_SCANCODE_ESCAPE);
  const std::vector<std::uint16_t> expected = {*BiosKeyWord(HostKey::kA, {}), *BiosKeyWord(HostKey::kReturn, {}),
                                               *BiosKeyWord(HostKey::kEscape, {})};
  EXPECT_EQ(ShowKeys(), expected);
  EXPECT_EQ(window->Saying(), "");
}

// Started without the dialog's answers: the warning stands over the dialog until the first
// key, which takes it away and does nothing else (the dialog would take a '1').
TEST_F(RealtimeWindowKeys, TheWarningGoesWithTheFirstKeyAlone) {
  settings.warnAtStart = true;
  Open();
  EXPECT_EQ(window->Saying(), kWarningText);
  Press(SDL_SCANCODE_LSHIFT);
  EXPECT_EQ(window->Saying(), kWarningText) << "a modifier alone is not a key";
  Press(SDL_SCANCODE_1);
  EXPECT_EQ(window->Saying(), "");
  EXPECT_TRUE(ShowKeys().empty());
  Press(SDL_SCANCODE_1);
  EXPECT_EQ(ShowKeys().size(), 1u);
}

// F12: the exact picture and its 4:3 enlargement in the current folder, said over the picture
// (nothing before the first picture).
TEST_F(RealtimeWindowKeys, F12WritesTheScreenshotsAndSaysWhere) {
  Open();
  const std::string folder = MODE13_BINARY_DIR "/window-keys-screenshot";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  Press(SDL_SCANCODE_F12);
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "no picture yet, nothing to write";
  auto frame = std::make_unique<pc::Frame>();
  frame->mode = 0x13;
  std::memset(frame->pixels, 7, sizeof frame->pixels);
  shared.frames.Publish(*frame);
  Press(SDL_SCANCODE_LSHIFT);  // the window takes the picture after the events of its turn
  Press(SDL_SCANCODE_F12);
  std::filesystem::current_path(before);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());  // "NAME-4x3.png" before "NAME.png"
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1].rfind("mode13-", 0), 0u);
  EXPECT_EQ(names[0], names[1].substr(0, names[1].size() - 4) + "-4x3.png");
  EXPECT_EQ(window->Saying(), "Screenshot " + names[1]);
  EXPECT_TRUE(window->SayingForAMoment());
  std::filesystem::remove_all(folder);
}

// The song position the scenes draw by looks ahead by the picture's delay to the screen, but
// never past the sound made.
TEST(RealtimeHeardTime, LooksAheadByThePicturesDelayNeverPastTheSoundMade) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Shared shared;
  ASSERT_EQ(shared.audio.Open(), "");
  RealtimeBackend backend(shared, MODE13_DATA_DIR, {});
  // A second of sound made, from machine time 0.
  std::vector<std::int16_t> samples(441 * 2);
  pc::SoundBlock block{};
  block.samples = samples.data();
  block.frames = 441;
  block.channels = 2;
  block.rateHz = 44100;
  for (int i = 0; i < 100; ++i) {
    block.time = std::uint64_t(i) * pc::kTimerHz / 100;
    backend.SoundOut(block);
  }
  const std::uint64_t now = pc::kTimerHz;
  shared.pictureDelayNs.store(0);
  const std::uint64_t heard = backend.HeardTime(now);
  ASSERT_LT(heard, now) << "the queued sound is heard later";
  shared.pictureDelayNs.store(std::int64_t(now - heard) * 1000000000 / std::int64_t(pc::kTimerHz) / 2);
  EXPECT_GT(backend.HeardTime(now), heard);
  EXPECT_LT(backend.HeardTime(now), now);
  shared.pictureDelayNs.store(10'000'000'000);  // ten seconds: far more than is queued
  EXPECT_EQ(backend.HeardTime(now), now);
  shared.audio.Close();
  SDL_Quit();
}

}  // namespace

namespace {

// Pause: the host's clock as the machine sees it stands still while paused, and goes on from
// where it stopped (the picture, the music and the song position with it).
class PausedClock final : public HostClockBackend {
 public:
  PausedClock() : HostClockBackend(audio_) {}
  std::uint64_t Clock() { return HostTicks(); }
  void WaitForKey(Machine&) override {}
  void FrameOut(const Frame&) override {}
  std::string DataFolder() const override { return "."; }

 private:
  AudioOut audio_;
};

TEST(RealtimePause, MachineTimeStandsStillWhilePausedAndGoesOnFromThere) {
  PausedClock clock;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  clock.SetPaused(true);
  EXPECT_TRUE(clock.Paused());
  const std::uint64_t at = clock.Clock();
  EXPECT_GE(at, pc::TicksFromMs(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(clock.Clock(), at) << "paused";
  clock.SetPaused(false);
  const std::uint64_t after = clock.Clock();
  EXPECT_GE(after, at);
  EXPECT_LT(after - at, pc::TicksFromMs(100)) << "the paused time is not made up";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(clock.Clock(), after) << "going on";
}

}  // namespace
