// shown_frames.h: which of the frames the VGA scans out reach the screen (or the recording),
// the one path every program's picture takes: the window's, the page's and the capture's.
// In the flash-safe mode the flash guard judges each mode 13h frame first (flash_guard.h): a
// frame that would make a flash too many is not shown, and the last one let through stays. A
// frame that looks the same as the one on the screen (a waiting screen, 70 times a second)
// changes nothing, so a window need not draw it again.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/host/flash_guard.h"
#include "platform/pc/frame.h"

namespace pc {

class ShownFrames {
 public:
  explicit ShownFrames(bool safeFlashes = false) : safeFlashes_(safeFlashes) {}

  // The flash-safe mode on or off (F9). The guard starts afresh either way: the frames it
  // judged before were shown under the other rule.
  void SetSafeFlashes(bool on) {
    safeFlashes_ = on;
    guard_ = FlashGuard{};
  }
  bool SafeFlashes() const { return safeFlashes_; }

  // The next frame scanned out, in machine-time order. True when the picture on the screen
  // changes: Shown() is then the new one.
  bool Offer(const Frame& frame);
  // The picture on the screen: the last frame let through (valid once HaveShown()).
  const Frame& Shown() const { return *shown_; }
  bool HaveShown() const { return haveShown_; }
  // Frames the guard has held back since the mode was last set.
  std::uint64_t Held() const { return guard_.Held(); }

 private:
  bool safeFlashes_;
  FlashGuard guard_;
  std::unique_ptr<Frame> shown_ = std::make_unique<Frame>();
  bool haveShown_ = false;
};

}  // namespace pc
