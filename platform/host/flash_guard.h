// flash_guard.h: the flash-safe mode's host-side filter. It watches the pictures on their way
// to the screen (or the recording) and holds back the frames that would make more than three
// flashes in any one second, by the usual definition for general flashes: a flash is a pair of
// opposing changes of relative luminance of at least a tenth of the maximum, where the darker
// picture is below 0.8, over at least a quarter of the screen. A held-back frame is shown as
// the last frame let through; the emulated picture, and every frame that makes no flash too
// many, stay exactly as they are.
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

  // Whether `frame` may be shown after the frames let through before it. Frames come in the
  // order of their machine time.
  bool Admit(const Frame& frame);
  // Frames held back so far.
  std::uint64_t Held() const { return held_; }

 private:
  // The relative luminance (0..1) of each pixel of a mode 13h frame.
  void Luminance(const Frame& frame, std::vector<float>& out) const;

  std::vector<float> shown_, next_;  // the last frame let through, the one being judged
  bool haveShown_ = false;
  int lastDirection_ = 0;              // +1 the last big change was brighter, -1 darker
  bool pairOpen_ = false;              // a flash's first half was let through, its second not yet
  std::deque<std::uint64_t> flashes_;  // machine times of the flashes let through
  std::uint64_t held_ = 0;
};

}  // namespace pc
