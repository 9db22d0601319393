// The end scroller: the closing text, its strip and the sprite beside it.
#include "scenes/end_scroller.h"

#include "control/scene_loop.h"
#include "gfx/display.h"

const char ScrollText[kScrollTextLength + 1] = "";
const char* ScrollSource = ScrollText;
const std::uint8_t* ScrollFont = nullptr;
ScrollPosition ScrollPos = {0, 0x80};
std::uint8_t ScrollGlyphRow = 0;

void StartScroller() {
  ScrollSource = ScrollText;
  ScrollPos = {0, 0x80};
  ScrollGlyphRow = 0;
}

void ScrollStep(std::uint8_t& spriteTick) { (void)spriteTick; }

void EndScroller() {
  std::uint8_t spriteTick = 0;
  do {
    WaitRetrace();
    ScrollStep(spriteTick);
  } while (!SceneOverOnKey());
}
