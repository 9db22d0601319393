#include "platform/host/shown_frames.h"

#include "platform/host/picture.h"

namespace pc {

bool ShownFrames::Offer(const Frame& frame) {
  // Text mode (the dialog) makes no flashes: the guard judges mode 13h pictures alone.
  if (safeFlashes_ && frame.mode == 0x13 && !guard_.Admit(frame)) return false;
  if (haveShown_ && LooksTheSame(frame, *shown_)) return false;
  *shown_ = frame;
  haveShown_ = true;
  return true;
}

}  // namespace pc
