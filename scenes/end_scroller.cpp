// The end scroller: the closing text through its strip, one glyph column per video frame,
// and the four-frame sprite beside it.
#include "scenes/end_scroller.h"

#include <cstring>

#include "control/scene_loop.h"
#include "gfx/display.h"
#include "gfx/font.h"
#include "gfx/loaders.h"
#include "gfx/raster.h"

// The closing message and the credits, scrolled in a loop: 2100 characters, the last 8 spaces
// so that the end and the start of the text are kept apart.
const char ScrollText[kScrollTextLength + 1] =
    "                              ... and that was mode13 ... thank you for watching to the "
    "very end. You have seen a point helix, a shaded cube with its trails, a starfield of fla"
    "shing words, two tunnels, two spheres, the greetings and a ball rolling over the last wa"
    "rp, all in three hundred and twenty by two hundred pixels and two hundred and fifty six "
    "colours, paced by the vertical retrace and synced to four channels of music. Now lean ba"
    "ck: this tune plays on for as long as you like, and one key press fades it all away. ***"
    "  CREDITS  ***  Code: the mode13 crew, one procedure at a time ... Music: both modules w"
    "ritten note by note in our own tracker score, four channels, eight-bit samples synthesiz"
    "ed from sine, saw and noise ... Pictures, texture and sprite: computed pixel by pixel an"
    "d quantised to palettes of our own ... Font: eight by sixteen glyphs drawn by hand, one "
    "bit per pixel ... The machine underneath: a small PC of our own with a VGA, a timer, an "
    "interrupt controller, a Sound Blaster and a Gravis Ultrasound, so that every frame and e"
    "very sample comes out exactly as it was meant to ... ***  TECH TALK  ***  The tunnel is "
    "two lookup maps of depth and angle, the spheres project every pixel's ray onto a ball of"
    " radius one hundred and five, and the rolling ball is no model at all: each of its rows "
    "is a span that reads its texture columns from a longitude table. The starfields wrap in "
    "sixteen bits on purpose, the cube blurs its trail with an eight-bit sum, and every white"
    " flash waits for the sixteenth row of the pattern. This text is two thousand one hundred"
    " characters long and scrolls by one pixel column per frame, so one pass takes about four"
    " minutes before it starts again from the beginning. ***  A FEW WORDS  ***  Thanks to eve"
    "ryone who still keeps an old box with a sound card in the corner, to all who write down "
    "how the hardware really works, and to you for reading this far. Record it and loop it .."
    ". and remember: mode 13h is only 64000 bytes, but it is enough for a whole evening. *** "
    " mode13  ***  Press any key to leave ... see you in the next one ...        ";

static_assert(sizeof ScrollText == kScrollTextLength + 1, "the text is 2100 characters");

const char* ScrollSource = ScrollText;
const std::uint8_t* ScrollFont = Font8x16;
ScrollPosition ScrollPos = {0, 0x80};
std::uint8_t ScrollGlyphRow = 0;
std::uint8_t SpriteTick = 0;

namespace {

constexpr int kWidth = 320;
constexpr int kStripTop = 100, kStripRows = 16;
constexpr int kNewColumn = 223;  // the strip is x 0..223
constexpr std::uint8_t kTextColour = 200;

}  // namespace

void StartScroller() {
  ScrollSource = ScrollText;
  ScrollFont = Font8x16;
  ScrollPos = {0, 0x80};
  ScrollGlyphRow = 0;
}

void ScrollStep() {
  const Segment screen = Screen;
  // Scroll: x 1..223 move one place left; x 223 keeps its value until the new column lands.
  for (int y = kStripTop; y < kStripTop + kStripRows; ++y)
    std::memmove(screen + y * kWidth, screen + y * kWidth + 1, kNewColumn);

  // The new column: the masked bit of each glyph row of the current character.
  if (ScrollPos.index >= kScrollTextLength) ScrollPos.index = 0;
  const std::uint8_t* glyph = ScrollFont + 16 * std::uint8_t(ScrollSource[ScrollPos.index]);
  for (ScrollGlyphRow = 0; ScrollGlyphRow < kStripRows; ++ScrollGlyphRow)
    screen[(kStripTop + ScrollGlyphRow) * kWidth + kNewColumn] =
        (glyph[ScrollGlyphRow] & ScrollPos.mask) ? kTextColour : 0;

  // Eight columns a character, the next character's first column right after the last.
  ScrollPos.mask = std::uint8_t(ScrollPos.mask >> 1);
  if (ScrollPos.mask == 0) {
    ScrollPos.mask = 0x80;
    ++ScrollPos.index;
  }

  // The sprite: a new frame every fourth video frame, the whole turn every sixteenth. The box
  // cleared is two columns and two rows smaller than the sprite's, so transparent pixels on
  // its border show what was there before.
  SpriteTick = std::uint8_t(SpriteTick + 1);
  if (SpriteTick == 17) SpriteTick = 1;
  if (SpriteTick % 4 == 0) {
    ClearBox(234, 82, 79, 74, screen);
    PutSprite(233, 82, kSpriteWidth, 76, SpriteFrames[SpriteTick / 4 - 1], screen);
  }
}

void EndScroller() {
  SpriteTick = 0;
  do {
    WaitRetrace();
    ScrollStep();
  } while (!SceneOverOnKey());
}
