// The end scroller: its text, the column order across the end of the text, space columns,
// the scroll of the strip, the sprite's frames and box, the key rule, and a captured frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/display.h"
#include "gfx/font.h"
#include "gfx/loaders.h"
#include "platform/pc.h"
#include "scenes/end_scroller.h"
#include "tests/scenes/scene_pages.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::ScenePages;
using test::VirtualPc;

std::uint8_t& Pixel(int x, int y) { return Screen[y * 320 + x]; }

// The 16 pixels a glyph column gives: 200 for a set bit, 0 for a clear one.
std::vector<int> GlyphColumn(char ch, int column) {
  std::vector<int> pixels;
  for (int r = 0; r < 16; ++r) pixels.push_back(Font8x16[16 * std::uint8_t(ch) + r] & (0x80 >> column) ? 200 : 0);
  return pixels;
}

std::vector<int> ScreenColumn(int x) {
  std::vector<int> pixels;
  for (int y = 100; y < 116; ++y) pixels.push_back(Pixel(x, y));
  return pixels;
}

// Our own four sprite frames: frame k a disc of colour 10 + k, transparent around it and on
// its whole border (so the uncleared border shows what lay there).
struct TestSprites {
  std::vector<std::uint8_t> frames[4];
  std::uint8_t* saved[4];
  TestSprites() {
    for (int k = 0; k < 4; ++k) {
      saved[k] = SpriteFrames[k];
      frames[k].assign(kSpriteFrameBytes, 0);
      for (int y = 0; y < kSpriteRows; ++y)
        for (int x = 0; x < kSpriteWidth; ++x) {
          const int dx = x - 40, dy = y - 38;
          if (dx * dx + dy * dy < 36 * 36)
            frames[k][y * kSpriteWidth + x] = std::uint8_t(10 + k + (dx > 4 * k - 8 ? 4 : 0));
        }
      SpriteFrames[k] = frames[k].data();
    }
  }
  ~TestSprites() {
    for (int k = 0; k < 4; ++k) SpriteFrames[k] = saved[k];
  }
};

TEST(ScrollText, IsOneLineOf2100PrintableCharactersEndingIn8Spaces) {
  EXPECT_EQ(std::strlen(ScrollText), 2100u);
  for (int i = 0; i < 2100; ++i) {
    EXPECT_GE(ScrollText[i], 32) << i;
    EXPECT_LE(ScrollText[i], 122) << i;
  }
  EXPECT_EQ(std::string(ScrollText + 2092), std::string(8, ' '));
  EXPECT_NE(ScrollText[2091], ' ') << "the text runs up to its last 8 spaces";
}

TEST(ScrollStep, ColumnOrderAcrossTheEndOfTheText) {
  ScenePages pages;
  TestSprites sprites;
  std::string text(2100, '.');
  text[2099] = 'W';
  text[0] = 'M';
  text[1] = 'x';
  StartScroller();
  ScrollSource = text.c_str();
  ScrollPos = {2099, 0x01};
  SpriteTick = 0;
  ScrollStep();
  EXPECT_EQ(ScreenColumn(223), GlyphColumn('W', 7)) << "the last column of character 2099";
  EXPECT_EQ(ScrollPos.index, 2100);
  EXPECT_EQ(ScrollPos.mask, 0x80);
  ScrollStep();
  EXPECT_EQ(ScreenColumn(223), GlyphColumn('M', 0)) << "then the first column of character 0";
  EXPECT_EQ(ScreenColumn(222), GlyphColumn('W', 7));
  EXPECT_EQ(ScrollPos.index, 0);
  EXPECT_EQ(ScrollPos.mask, 0x40);
  // Seven more steps finish 'M', one more starts 'x': no gap between characters.
  for (int i = 0; i < 8; ++i) ScrollStep();
  for (int c = 0; c < 8; ++c) EXPECT_EQ(ScreenColumn(215 + c), GlyphColumn('M', c)) << c;
  EXPECT_EQ(ScreenColumn(223), GlyphColumn('x', 0));
  EXPECT_EQ(ScrollPos.index, 1);
  EXPECT_EQ(ScrollPos.mask, 0x40);
}

TEST(ScrollStep, ASpaceGivesEightColumnsOfColour0AndTheStripMovesLeft) {
  ScenePages pages;
  TestSprites sprites;
  for (int y = 98; y < 118; ++y)
    for (int x = 0; x < 320; ++x) Pixel(x, y) = std::uint8_t(1 + (x * 3 + y) % 199);
  std::vector<std::uint8_t> before(Screen, Screen + 64000);
  StartScroller();
  std::string text(2100, 'A');
  text[5] = ' ';
  ScrollSource = text.c_str();
  ScrollPos = {5, 0x80};
  SpriteTick = 0;
  ScrollStep();
  for (int y = 100; y < 116; ++y)
    for (int x = 0; x < 223; ++x) ASSERT_EQ(Pixel(x, y), before[y * 320 + x + 1]) << x << "," << y;
  for (int i = 1; i < 8; ++i) ScrollStep();
  for (int x = 216; x <= 223; ++x) EXPECT_EQ(ScreenColumn(x), std::vector<int>(16, 0)) << x;
  for (int y = 100; y < 116; ++y) EXPECT_EQ(Pixel(215, y), before[y * 320 + 223]) << y;
  // Outside the strip nothing moves: the rows above and below, and x 224 on (left of the
  // sprite's box).
  for (int x = 0; x < 233; ++x) {
    EXPECT_EQ(Pixel(x, 99), before[99 * 320 + x]);
    EXPECT_EQ(Pixel(x, 116), before[116 * 320 + x]);
  }
  for (int y = 100; y < 116; ++y) EXPECT_EQ(Pixel(224, y), before[y * 320 + 224]);
}

TEST(ScrollStep, SpriteFramesEveryFourthStepOverAClearedBox) {
  ScenePages pages;
  TestSprites sprites;
  std::fill(Screen, Screen + 64000, 77);
  StartScroller();
  SpriteTick = 0;
  struct Case {
    int step, tick, frame;  // frame drawn at this step, -1 for none
  } cases[] = {{1, 1, -1},  {3, 3, -1},  {4, 4, 0},  {8, 8, 1}, {12, 12, 2},
               {16, 16, 3}, {17, 1, -1}, {20, 4, 0}, {36, 4, 0}};
  int step = 0;
  for (const Case& c : cases) {
    int drawn = -1;
    while (step < c.step) {
      ScrollStep();
      ++step;
      drawn =
          Pixel(233 + 40, 82 + 38) >= 10 && Pixel(233 + 40, 82 + 38) < 18 ? (Pixel(233 + 40, 82 + 38) - 10) % 4 : -1;
      if (step < c.step) Pixel(233 + 40, 82 + 38) = 77;  // only this step's frame counts
    }
    EXPECT_EQ(SpriteTick, c.tick) << c.step;
    EXPECT_EQ(drawn, c.frame) << c.step;
    Pixel(233 + 40, 82 + 38) = 77;
  }
  // Transparent sprite pixels: 0 inside the cleared box, the old picture on its border.
  EXPECT_EQ(Pixel(234, 82), 0);
  EXPECT_EQ(Pixel(312, 155), 0);
  for (auto [x, y] :
       std::vector<std::pair<int, int>>{{233, 82}, {233, 120}, {313, 82}, {313, 157}, {250, 156}, {250, 157}})
    EXPECT_EQ(Pixel(x, y), 77) << x << "," << y;
  EXPECT_EQ(Pixel(232, 100), 77);
  EXPECT_EQ(Pixel(250, 158), 77);
}

TEST(EndScroller, AKeyWaitingAtTheStartEndsItAfterOneFrameAndStaysWaiting) {
  VirtualPc pc;
  ScenePages pages(false);
  TestSprites sprites;
  pc.backend.ScheduleChar(0, ' ');
  bool stillWaiting = false;
  pc.Run([&] {
    SetMode13h();
    StartScroller();
    EndScroller();
    stillWaiting = pc::BiosKeyAvailable();
  });
  EXPECT_EQ(ScrollPos.index, 0);
  EXPECT_EQ(ScrollPos.mask, 0x40) << "one step";
  EXPECT_TRUE(stillWaiting);
}

TEST(EndScroller, CapturedFrame) {
  VirtualPc pc;
  ScenePages pages(false);
  TestSprites sprites;
  pc.backend.ScheduleChar(pc::TicksFromMs(8000), ' ');
  std::uint64_t hash = 0;
  pc.backend.onFrame = [&](const pc::Frame& f) {
    if (f.number == 500) {
      test::WritePng(test::FramePath("end_scroller"), f);
      hash = pc::HashFrame(f);
    }
  };
  pc.Run([&] {
    SetMode13h();
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) Screen[y * 320 + x] = std::uint8_t((y / 4 + x / 40) % 8);
    for (int i = 0; i < 8; ++i)
      SetColor(std::uint8_t(i), std::uint8_t(2 + i), std::uint8_t(i), std::uint8_t(6 + 3 * i));
    for (int i = 10; i < 18; ++i)
      SetColor(std::uint8_t(i), std::uint8_t(20 + 4 * (i - 10)), std::uint8_t(10 + 5 * (i - 10)), 12);
    SetColor(200, 63, 60, 40);
    StartScroller();
    EndScroller();
  });
  EXPECT_EQ(hash, 1536480359542755183u);  // the text on its way in, sprite frame drawn
}

}  // namespace
