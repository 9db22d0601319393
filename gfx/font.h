// font.h: the built-in 8 x 16 font and the additive text of the graphics mode.
//
// Font8x16 holds 256 glyphs of 16 bytes, glyph k at bytes 16k to 16k + 15: byte r is row r
// (top first), bit 7 the leftmost pixel. Letters, digits and punctuation sit in rows 1 to 13;
// codes 0, 32 and 255 are empty. The text-mode screen is drawn with the same glyphs.
#pragma once

#include <cstdint>

#include "gfx/display.h"

extern const std::uint8_t (&Font8x16)[4096];

// Adds Colour (mod 256) to every pixel the glyph of Ch covers: x = X + 2 to X + 9, y = Y + 1
// to Y + 16, each at offset (x + 320 y) mod 65,536 of Target. No clipping: a glyph past the
// right edge runs on into the next row. Colour 0 leaves the picture as it was.
void DrawChar(std::uint8_t ch, const std::uint8_t* font, std::int16_t x, std::int16_t y, std::uint8_t colour,
              Segment target);
// DrawChar for each character of Text (up to 255 of them), the k-th at X + 9 (k - 1). Every
// code is drawn as its glyph; there are no line breaks and no control codes.
void DrawText(const char* text, const std::uint8_t* font, std::int16_t x, std::int16_t y, std::uint8_t colour,
              Segment target);
// The flashed words of the cube and the starfields: Text twice on the Screen in Font8x16,
// each at its own random place (x 0..239 drawn before y 0..179).
void DrawTextTwice(const char* text, std::uint8_t colour);
