// The built-in font and the additive text. The glyphs are kept as pictures (font8x16_glyphs.inc,
// '#' a set pixel, '.' a clear one, eight columns by sixteen rows) and turned into the 4096-byte
// table at compile time; a picture of the wrong size or with other characters does not compile.
#include "gfx/font.h"

#include <cstddef>

#include "platform/pc.h"

namespace {

struct GlyphPicture {
  std::uint8_t code;
  const char* rows;  // 16 rows of 8 characters, top row first
};

constexpr GlyphPicture kGlyphs[] = {
#include "gfx/font8x16_glyphs.inc"
};

struct FontTable {
  std::uint8_t bytes[4096];
};

constexpr FontTable BuildFont() {
  FontTable font{};
  bool drawn[256] = {};
  for (const GlyphPicture& glyph : kGlyphs) {
    if (drawn[glyph.code]) throw "a code has two glyph pictures";
    drawn[glyph.code] = true;
    const char* p = glyph.rows;
    for (int row = 0; row < 16; ++row) {
      std::uint8_t bits = 0;
      for (int column = 0; column < 8; ++column, ++p) {
        if (*p == '#') bits = static_cast<std::uint8_t>(bits | (0x80 >> column));
        else if (*p != '.') throw "a glyph picture is shorter than 8 x 16 or holds other characters";
      }
      font.bytes[glyph.code * 16 + row] = bits;
    }
    if (*p != '\0') throw "a glyph picture is longer than 8 x 16";
  }
  return font;
}

constexpr FontTable kFont = BuildFont();
static_assert(kFont.bytes[0] == 0 && kFont.bytes[32 * 16 + 7] == 0, "codes 0 and 32 are empty");

}  // namespace

const std::uint8_t (&Font8x16)[4096] = kFont.bytes;

void DrawChar(std::uint8_t ch, const std::uint8_t* font, std::int16_t x, std::int16_t y, std::uint8_t colour,
              Segment target) {
  const std::uint8_t* glyph = font + 16 * ch;
  // The first covered pixel is (X + 2, Y + 1); offsets are 16-bit, so everything wraps mod 64 KB.
  const std::uint16_t origin = static_cast<std::uint16_t>(x + 2 + 320 * (y + 1));
  for (int row = 0; row < 16; ++row) {
    const std::uint8_t bits = glyph[row];
    const std::uint16_t line = static_cast<std::uint16_t>(origin + 320 * row);
    for (int column = 0; column < 8; ++column)
      if (bits & (0x80 >> column)) {
        std::uint8_t& pixel = PixelAt(target, static_cast<std::uint16_t>(line + column));
        pixel = static_cast<std::uint8_t>(pixel + colour);
      }
  }
}

void DrawTextTwice(const char* text, std::uint8_t colour) {
  for (int n = 0; n < 2; ++n) {
    const auto x = static_cast<std::int16_t>(pc::Random(240));
    const auto y = static_cast<std::int16_t>(pc::Random(180));
    DrawText(text, Font8x16, x, y, colour, Screen);
  }
}

void DrawText(const char* text, const std::uint8_t* font, std::int16_t x, std::int16_t y, std::uint8_t colour,
              Segment target) {
  // A Pascal string holds at most 255 characters.
  for (int k = 0; k < 255 && text[k] != '\0'; ++k)
    DrawChar(static_cast<std::uint8_t>(text[k]), font, static_cast<std::int16_t>(x + 9 * k), y, colour, target);
}
