// The flash-safe mode's filter: at most three flashes in any second get through, frames that
// make none (a slow flash, a picture that changes little, a change over a small part of the
// screen) are never held.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "platform/host/flash_guard.h"
#include "platform/host/shown_frames.h"
#include "platform/pc/vga.h"

namespace {

// A mode 13h frame at refresh `n`: all of it colour 1 (white when `white`) on colour 0 (black),
// or only `part` of its rows.
std::unique_ptr<pc::Frame> FrameAt(int n, bool white, double part = 1.0) {
  auto f = std::make_unique<pc::Frame>();
  f->mode = 0x13;
  f->number = std::uint64_t(n);
  f->time = std::uint64_t(n) * pc::kVgaFrameTicks;
  std::memset(f->palette, 0, sizeof f->palette);
  f->palette[3] = f->palette[4] = f->palette[5] = 63;
  std::memset(f->pixels, 0, sizeof f->pixels);
  if (white) std::memset(f->pixels, 1, std::size_t(64000 * part) / 320 * 320);
  return f;
}

// How many of the frames of `seconds` are held back, the picture flipping between colour 0
// and colour 1 (`on` says which, refresh by refresh) over `part` of the screen; and the most
// changes of the picture let through in any one second (two changes make a flash).
struct Result {
  int held = 0, mostInASecond = 0;
};

Result Flicker(const std::function<bool(int)>& on, double seconds, double part = 1.0,
               const std::function<void(pc::Frame&)>& colour = {}) {
  pc::FlashGuard guard;
  Result r;
  std::vector<int> changes;  // refreshes at which the picture let through changed
  bool shownOn = false;
  const int frames = int(seconds * pc::kVgaRefreshHz);
  for (int n = 0; n < frames; ++n) {
    const auto frame = FrameAt(n, on(n), part);
    if (colour) colour(*frame);
    if (!guard.Admit(*frame)) {
      ++r.held;
      continue;
    }
    if (n > 0 && on(n) != shownOn) changes.push_back(n);
    shownOn = on(n);
  }
  for (std::size_t i = 0, j = 0; i < changes.size(); ++i) {
    while (double(changes[i] - changes[j]) >= pc::kVgaRefreshHz) ++j;
    r.mostInASecond = std::max(r.mostInASecond, int(i - j + 1));
  }
  return r;
}

std::function<bool(int)> Every(int refreshes) {
  return [refreshes](int n) { return (n / refreshes) % 2 == 1; };
}

TEST(FlashGuard, LetsAtMostThreeFlashesASecondThrough) {
  const int most = pc::FlashGuard::kChangesPerSecond;  // three flashes
  // White, then dark for more than a second, then 14 flashes a second: the flash that the slow
  // change began ends among the quick ones, and may not make a fourth in their second.
  const auto slowThenQuick = [](int n) { return n < 10 ? true : n < 100 ? false : (n / 5) % 2 == 1; };
  struct Case {
    const char* what;
    std::function<bool(int)> on;
    double part;
    bool held;    // whether any frame is held back
    int changes;  // the most changes in a second that reach the screen
  };
  const Case cases[] = {
      {"14 flashes a second (white every 5 refreshes)", Every(5), 1.0, true, most},
      {"35 a second (every other refresh)", Every(1), 1.0, true, most},
      {"a slow change, then 14 a second", slowThenQuick, 1.0, true, most},
      {"14 a second over 0.3 of the screen (more than a quarter)", Every(5), 0.3, true, most},
      {"a flash a second: nothing held", Every(35), 1.0, false, 2},
      {"three flashes a second: nothing held", Every(12), 1.0, false, most},
      {"14 a second over a fifth of the screen: not a general flash", Every(5), 0.2, false, 14},
  };
  for (const Case& c : cases) {
    const Result r = Flicker(c.on, 4.0, c.part);
    EXPECT_EQ(r.held > 0, c.held) << c.what << ": " << r.held << " held";
    if (c.held) {
      EXPECT_EQ(r.mostInASecond, c.changes) << c.what;
    } else {
      EXPECT_GE(r.mostInASecond, c.changes) << c.what;
    }
  }
}

TEST(FlashGuard, HoldsRedFlashesThatChangeTheLuminanceLittle) {
  // A dark saturated red on black changes the relative luminance by less than a tenth (no
  // general flash) but is a red flash; the same change in dark grey is neither.
  const auto red = [](pc::Frame& f) { f.palette[3] = 32, f.palette[4] = f.palette[5] = 0; };
  const auto grey = [](pc::Frame& f) { f.palette[3] = f.palette[4] = f.palette[5] = 12; };
  const Result r = Flicker(Every(5), 4.0, 1.0, red);
  EXPECT_GT(r.held, 0);
  EXPECT_EQ(r.mostInASecond, pc::FlashGuard::kChangesPerSecond);
  EXPECT_EQ(Flicker(Every(5), 4.0, 1.0, grey).held, 0);
  // A quarter of the screen in red is enough, a fifth is not.
  EXPECT_GT(Flicker(Every(5), 4.0, 0.3, red).held, 0);
  EXPECT_EQ(Flicker(Every(5), 4.0, 0.2, red).held, 0);
}

TEST(FlashGuard, SmallChangesAndBrightPicturesAreNeverHeld) {
  // Grey levels a little apart (less than a tenth of the luminance), and white against a
  // light grey (the darker above 0.8): no flash, whatever the rate.
  pc::FlashGuard guard;
  for (int n = 0; n < 300; ++n) {
    auto f = FrameAt(n, n % 2 == 1);
    const std::uint8_t dark = 40, light = 44;  // 6-bit levels
    f->palette[0] = f->palette[1] = f->palette[2] = dark;
    f->palette[3] = f->palette[4] = f->palette[5] = light;
    EXPECT_TRUE(guard.Admit(*f)) << n;
  }
  pc::FlashGuard bright;
  for (int n = 0; n < 300; ++n) {
    auto f = FrameAt(n, n % 2 == 1);
    f->palette[0] = f->palette[1] = f->palette[2] = 60;
    EXPECT_TRUE(bright.Admit(*f)) << n;
  }
  EXPECT_EQ(guard.Held() + bright.Held(), 0u);
}

}  // namespace

// The one path of the picture to the screen: a held-back frame leaves the last one let
// through on the screen, a repeat changes nothing, F9 starts the guard afresh, and the dialog
// in text mode is never judged.
TEST(ShownFrames, ShowsWhatTheGuardLetsThroughOnce) {
  pc::ShownFrames screen(true);
  int changes = 0, held = 0;
  // Black and white every refresh for a second: the guard holds most of them back.
  for (int n = 0; n < 70; ++n) {
    const auto frame = FrameAt(n, n % 2 == 1);
    const bool changed = screen.Offer(*frame);
    changes += changed;
    if (changed) {
      EXPECT_EQ(screen.Shown().number, frame->number);
      EXPECT_EQ(screen.Shown().pixels[0], frame->pixels[0]) << n;
    }
  }
  held = int(screen.Held());
  EXPECT_GT(held, 25);
  EXPECT_LE(changes, 2 * pc::FlashGuard::kFlashesPerSecond + 1);
  // The same picture again changes nothing; turning the mode off lets every change through.
  const bool white = screen.Shown().pixels[0] == 1;
  EXPECT_FALSE(screen.Offer(*FrameAt(70, white)));
  screen.SetSafeFlashes(false);
  EXPECT_EQ(screen.Held(), 0u);
  for (int n = 71; n < 80; ++n) EXPECT_TRUE(screen.Offer(*FrameAt(n, n % 2 == 1))) << n;
  // Text mode passes unjudged, even in the flash-safe mode right after a flash.
  screen.SetSafeFlashes(true);
  auto text = std::make_unique<pc::Frame>();
  text->mode = 3;
  std::memset(text->pixels, 1, sizeof text->pixels);
  std::memset(text->text, 0, sizeof text->text);
  std::memset(text->palette, 0, sizeof text->palette);
  for (int n = 0; n < 6; ++n) {
    screen.Offer(*FrameAt(80 + 2 * n, n % 2 == 0));
    text->text[0] = std::uint16_t(n + 1);
    EXPECT_TRUE(screen.Offer(*text)) << n;
  }
}

// The frames a run ahead skips (Page Down) never reach the screen, so they take no time from
// the guard's second: pictures shown one refresh apart, however far apart in the machine's
// frames, are judged as the refreshes they are on the screen.
TEST(ShownFrames, ARunAheadTakesNoTimeFromTheGuardsSecond) {
  pc::ShownFrames screen(true);
  std::vector<int> changes;  // the refreshes of the screen at which its picture changed
  for (int n = 0; n < 4 * 70; ++n)
    if (screen.Offer(*FrameAt(n * 5000, n % 2 == 1)) && n > 0) changes.push_back(n);
  int most = 0;
  for (std::size_t i = 0, j = 0; i < changes.size(); ++i) {
    while (double(changes[i] - changes[j]) >= pc::kVgaRefreshHz) ++j;
    most = std::max(most, int(i - j + 1));
  }
  EXPECT_EQ(most, pc::FlashGuard::kChangesPerSecond);
}
