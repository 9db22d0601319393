// DrawChar and DrawText on a 64 KB target, and the layout of Font8x16.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gfx/font.h"

namespace {

struct Target {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(65536, 0);
  Segment data() { return bytes.data(); }
  std::uint8_t at(int x, int y) const { return bytes[static_cast<std::uint16_t>(x + 320 * y)]; }
};

bool GlyphBit(std::uint8_t ch, int row, int column) { return Font8x16[16 * ch + row] & (0x80 >> column); }

TEST(DrawChar, AddsItsColourToCoveredPixels) {
  struct Case {
    std::uint8_t before, colour, times, after;
  } cases[] = {
      {0, 0, 1, 0},                      // colour 0 leaves the picture
      {17, 0, 3, 17},  {0, 63, 2, 126},  // the same text twice adds twice
      {200, 63, 1, 7},                   // 263 mod 256
      {0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    Target t;
    std::fill(t.bytes.begin(), t.bytes.end(), c.before);
    for (int i = 0; i < c.times; ++i) DrawChar('A', Font8x16, 100, 50, c.colour, t.data());
    for (int row = 0; row < 16; ++row)
      for (int column = 0; column < 8; ++column)
        EXPECT_EQ(t.at(102 + column, 51 + row), GlyphBit('A', row, column) ? c.after : c.before)
            << int(c.before) << "+" << int(c.colour) << "x" << int(c.times) << " at " << column << "," << row;
  }
}

TEST(DrawChar, CoversOnlyItsBox) {
  // The full block sets every bit, so its covered box is exactly x+2..x+9, y+1..y+16.
  Target t;
  DrawChar(219, Font8x16, 30, 40, 5, t.data());
  int covered = 0;
  for (int offset = 0; offset < 65536; ++offset)
    if (t.bytes[offset]) {
      ++covered;
      const int x = offset % 320, y = offset / 320;
      EXPECT_TRUE(x >= 32 && x <= 39 && y >= 41 && y <= 56) << x << "," << y;
    }
  EXPECT_EQ(covered, 128);
}

TEST(DrawChar, OffsetsWrapAt64K) {
  // (0, 204) is offset 65280; the glyph's lower rows land at the start of the segment.
  Target t;
  DrawChar(219, Font8x16, -2, 203, 9, t.data());
  EXPECT_EQ(t.bytes[65280], 9);
  EXPECT_EQ(t.bytes[static_cast<std::uint16_t>(65280 + 320)], 9);  // row 1 wraps to 64
  EXPECT_EQ(t.bytes[64], 9);
}

TEST(DrawText, AdvancesNinePixelsAndRunsOntoTheNextRow) {
  Target t;
  DrawText("END", Font8x16, 148, 80, 1, t.data());
  // Three cells at x 150-157, 159-166, 168-175, y 81-96; nothing else changes.
  const int firsts[] = {150, 159, 168};
  const char* text = "END";
  for (int offset = 0; offset < 65536; ++offset) {
    const int x = offset % 320, y = offset / 320;
    bool expected = false;
    for (int k = 0; k < 3; ++k)
      if (x >= firsts[k] && x < firsts[k] + 8 && y >= 81 && y <= 96)
        expected = GlyphBit(static_cast<std::uint8_t>(text[k]), y - 81, x - firsts[k]);
    ASSERT_EQ(t.bytes[offset], expected ? 1 : 0) << x << "," << y;
  }

  // A ten-character word at X = 239: its last cell starts at x = 239 + 81 + 2 = 322, which is
  // x = 2 of the next row.
  Target w;
  DrawText("WWWWWWWWWH", Font8x16, 239, 100, 7, w.data());
  for (int row = 0; row < 16; ++row)
    for (int column = 0; column < 8; ++column)
      EXPECT_EQ(w.at(2 + column, 102 + row) == 7, GlyphBit('H', row, column)) << column << "," << row;
}

TEST(DrawText, SpaceAndEmptyTextChangeNothing) {
  Target t;
  DrawText("", Font8x16, 10, 10, 63, t.data());
  DrawText("    ", Font8x16, 10, 10, 63, t.data());
  EXPECT_EQ(std::count(t.bytes.begin(), t.bytes.end(), 0), 65536);
  // The space still advances: "A A" puts the second A 18 pixels after the first.
  Target a, b;
  DrawText(" A", Font8x16, 0, 0, 1, a.data());
  DrawChar('A', Font8x16, 9, 0, 1, b.data());
  EXPECT_EQ(a.bytes, b.bytes);
}

TEST(DrawText, StopsAfter255Characters) {
  Target t;
  const std::string longText(300, '\xDB');
  DrawText(longText.c_str(), Font8x16, 0, 0, 1, t.data());
  Target u;
  DrawText(longText.substr(0, 255).c_str(), Font8x16, 0, 0, 1, u.data());
  EXPECT_EQ(t.bytes, u.bytes);
}

TEST(Font8x16, LayoutOfTheGlyphs) {
  for (int code : {0, 32, 255})
    for (int row = 0; row < 16; ++row) EXPECT_EQ(Font8x16[16 * code + row], 0) << code;
  // Letters, digits and punctuation: drawn, and inside rows 1 to 13.
  for (int code = 33; code < 127; ++code) {
    int bits = 0;
    for (int row = 0; row < 16; ++row) bits += __builtin_popcount(Font8x16[16 * code + row]);
    EXPECT_GT(bits, 0) << char(code);
    for (int row : {0, 14, 15}) EXPECT_EQ(Font8x16[16 * code + row], 0) << char(code) << " row " << row;
  }
  // Every glyph of a printable character differs from every other.
  std::set<std::string> seen;
  for (int code = 33; code < 127; ++code)
    EXPECT_TRUE(seen.insert(std::string(reinterpret_cast<const char*>(Font8x16 + 16 * code), 16)).second) << char(code);
  // Line drawing reaches the cell's edges so that boxes join: the vertical line spans all
  // 16 rows, the horizontal one all 8 columns.
  for (int row = 0; row < 16; ++row) EXPECT_NE(Font8x16[16 * 0xB3 + row], 0) << row;
  EXPECT_EQ(Font8x16[16 * 0xC4 + 7], 0xFF);
  for (int row = 0; row < 16; ++row) EXPECT_EQ(Font8x16[16 * 0xDB + row], 0xFF);
}

}  // namespace
