// heard_time.h: which machine time the loudspeaker plays now, from the sound the machine has
// made and how much of it waits between the card and the speaker. Shared by the window's
// sound and the web page's, so that the song position the scenes read is the one heard on
// either (see Backend::HeardTime).
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/pc/frame.h"

namespace pc {

class HeardClock {
 public:
  // A card that has made no sound for this long is not playing: what is heard is "now".
  static constexpr std::uint64_t kSilentAfterTicks = kTimerHz / 10;

  // Every block the card makes, as it is made.
  void Made(const SoundBlock& block) {
    if (!block.frames || block.rateHz <= 0) return;
    lastEnd_ = block.time + static_cast<std::uint64_t>(double(block.frames) * double(kTimerHz) / block.rateHz);
    anySound_ = true;
  }
  // Whether the card is playing at machine time `now` (has made sound lately).
  bool Playing(std::uint64_t now) const { return anySound_ && now <= lastEnd_ + kSilentAfterTicks; }
  // The machine time heard at `now`, when `behindTicks` of sound lie between the last frame
  // made and the loudspeaker.
  std::uint64_t HeardTime(std::uint64_t now, std::uint64_t behindTicks) const {
    if (!Playing(now)) return now;
    const std::uint64_t end = std::min(now, lastEnd_);
    return end > behindTicks ? end - behindTicks : 0;
  }

 private:
  std::uint64_t lastEnd_ = 0;  // machine time just after the last frame made
  bool anySound_ = false;
};

}  // namespace pc
