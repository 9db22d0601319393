// flash_guard.h: the flash-safe mode's host-side filter. It watches the pictures on their way
// to the screen (or the recording) and holds back the frames that would make more than three
// flashes in any one second, by the usual definitions:
// - a general flash is a pair of opposing changes of relative luminance of at least a tenth
//   of the maximum, where the darker picture is below 0.8, over at least a quarter of the
//   screen;
// - a red flash is a pair of opposing changes to or from a saturated red (red at least 0.8 of
//   the sum of the linear components), each changing the red value (R - G - B) x 320 by more
//   than 20, over at least a quarter of the screen.
// A change counts when it goes the other way from the last change of its kind, and a flash is
// two of them, so three flashes are six changes: the guard lets at most six changes of each
// kind into any one second, however they pair, and so at most three flashes. Each pixel of
// the 320 x 200 picture is judged by its own colour. A held-back frame is shown as the last
// frame let through; the emulated picture, and every frame that makes no change too many, stay
// exactly as they are.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/pc/frame.h"

namespace pc {

class FlashGuard {
 public:
  static constexpr int kFlashesPerSecond = 3;
  static constexpr int kChangesPerSecond = 2 * kFlashesPerSecond;

  // Whether `frame` may be shown after the frames let through before it. Frames come in the
  // order they were scanned out, one a refresh of the screen; a second is the VGA's refreshes
  // of one second, counted in the frames judged (as a recording at the VGA's rate counts its
  // frames), so that the frames a run ahead never shows (Page Down) take no time here.
  bool Admit(const Frame& frame);
  // Frames held back so far.
  std::uint64_t Held() const { return held_; }

  // What one pixel's colour is to the two rules.
  struct Light {
    float luminance;  // relative luminance, 0..1
    float red;        // (R - G - B) x 320 of the linear components, 0 when negative
    bool saturated;   // a saturated red: R / (R + G + B) at least 0.8
  };

 private:
  // One rule's changes: the way the last one went and the frames of those let through.
  struct Changes {
    int lastDirection = 0;             // +1 the last change was up (brighter, redder), -1 down
    std::deque<std::uint64_t> frames;  // by the guard's count of the frames it judged
    // Whether a change at `direction` counts, and whether one more fits at frame `number`.
    bool Counts(int direction) const { return direction != 0 && direction != lastDirection; }
    bool Fits(std::uint64_t number);
    void Take(int direction, std::uint64_t number) {
      lastDirection = direction;
      frames.push_back(number);
    }
  };

  std::vector<Light> shown_, next_;  // the last frame let through, the one being judged
  bool haveShown_ = false;
  std::uint64_t judged_ = 0;  // the mode 13h frames judged so far
  Changes general_, red_;
  std::uint64_t held_ = 0;
};

}  // namespace pc
