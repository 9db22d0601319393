// end_scroller.h: the closing scene. A long text scrolls right to left through a strip
// 224 x 16 pixels, one glyph column per video frame, beside a four-frame sprite, until a key
// is pressed. Everything is drawn straight onto the Screen right after the retrace starts.
#pragma once

#include <cstdint>

constexpr std::uint16_t kScrollTextLength = 2100;

// The closing text: one line of printable characters (codes 32 to 122), its last 8 spaces.
extern const char ScrollText[kScrollTextLength + 1];

// Where the scroller stands: the character still being drawn and the bit of its glyph column
// still to come (bit 7 is the leftmost column).
struct ScrollPosition {
  std::uint16_t index;
  std::uint8_t mask;
};

// The scroller's state, set by the timeline before EndScroller (StartScroller does it):
extern const char* ScrollSource;        // the text scrolled, kScrollTextLength characters
extern const std::uint8_t* ScrollFont;  // 256 glyphs of 16 row bytes, bit 7 leftmost
extern ScrollPosition ScrollPos;
extern std::uint8_t ScrollGlyphRow;  // the row counter of the column being drawn
// The sprite's frame counter: 1, 2, .., 16, 1, ..; EndScroller starts it at 0.
extern std::uint8_t SpriteTick;

// Text ScrollText, font Font8x16, position character 0 with mask 0x80, row counter 0.
void StartScroller();

// Runs until a key is waiting; the key is left in the buffer.
void EndScroller();

// One step of the scroller after its retrace: scroll, new column, advance, sprite frame.
void ScrollStep();
