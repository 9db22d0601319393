// The rolling ball: its tables, the first frame's state, the turning points, the extreme rows
// and columns it writes, the j = 0 / j = 1 overlap on the centre line, and captured frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "control/rolling_ball.h"
#include "gfx/display.h"
#include "music/song_state.h"
#include "tests/scenes/scene_pages.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::ScenePages;
using test::VirtualPc;

TEST(BallTables, WidthRows) {
  BuildBallTables();
  const std::vector<std::int16_t> first = {60, 60, 60, 60, 60, 60, 60, 60, 59};
  for (int r = 0; r <= 8; ++r) EXPECT_EQ(BallWidth[r], first[r]) << r;
  EXPECT_EQ(BallWidth[13], 59);
  EXPECT_EQ(BallWidth[14], 58);
  EXPECT_EQ(BallWidth[59], 11);
  EXPECT_EQ(BallWidth[60], 0);
}

TEST(BallTables, LongitudeRows) {
  BuildBallTables();
  const std::vector<std::int16_t> row11 = {0, 121, 113, 106, 98, 90, 81, 72, 62, 50, 35, 0};
  for (int j = 0; j <= 11; ++j) EXPECT_EQ(BallLongitude[11][j], row11[j]) << j;
  const std::vector<std::int16_t> start60 = {0, 127, 125, 124, 123, 121};
  for (int j = 0; j <= 5; ++j) EXPECT_EQ(BallLongitude[60][j], start60[j]) << j;
  const std::vector<std::int16_t> end60 = {37, 34, 30, 26, 21, 15, 0};
  for (int j = 54; j <= 60; ++j) EXPECT_EQ(BallLongitude[60][j], end60[j - 54]) << j;
  // Half-widths 12 to 14 never occur (r = 58 gives 15, r = 59 gives 11): their rows stay 0,
  // as do row 0 and column 0 of every row.
  for (int h : {0, 12, 13, 14})
    for (int j = 0; j <= 60; ++j) EXPECT_EQ(BallLongitude[h][j], 0) << h << "," << j;
  for (int h = 0; h <= 60; ++h) EXPECT_EQ(BallLongitude[h][0], 0) << h;
}

TEST(BallTables, PathBouncesTwice) {
  BuildBallTables();
  struct Case {
    int from, to, y;
  } cases[] = {{60, 60, 140}, {106, 114, 80}, {160, 160, 140}, {206, 213, 80}, {260, 260, 140}};
  for (const Case& c : cases)
    for (int x = c.from; x <= c.to; ++x) EXPECT_EQ(BallPath[x], c.y) << x;
  EXPECT_EQ(BallPath[105], 81);
  EXPECT_EQ(BallPath[162], 136);
}

TEST(MoveBall, FirstFrameAndTheTurningPoints) {
  BuildBallTables();
  MoveBall();
  EXPECT_EQ(BallSpin, 9);
  EXPECT_EQ(BallX, 162);
  EXPECT_EQ(BallLeft, 161);
  EXPECT_EQ(BallY, 136);
  EXPECT_EQ(BallStep, 2);
  // On to the right end: at 260 (y 140) the step turns; the spin follows from the next frame.
  while (BallX != 260) MoveBall();
  EXPECT_EQ(BallY, 140);
  EXPECT_EQ(BallStep, -2);
  const std::uint16_t spin = BallSpin;
  MoveBall();
  EXPECT_EQ(BallX, 258);
  EXPECT_EQ(BallSpin, std::uint16_t(spin - 9));
  EXPECT_EQ(BallLeft, BallX - 1);
  int frames = 1;
  while (BallX != 60) {
    MoveBall();
    ++frames;
  }
  EXPECT_EQ(frames, 100);
  EXPECT_EQ(BallStep, 2);
  EXPECT_EQ(BallY, 140);
  // The spin kept falling all the way left, and wraps below 0.
  EXPECT_EQ(BallSpin, std::uint16_t(spin - 9 * 100));
}

// The pixels the ball writes, on a background of 7 with a texture of 9 (no 7 in it).
struct DrawnBall {
  std::vector<int> columns[201];  // per row 0..200, the columns written
};

DrawnBall DrawAt(std::int16_t x, std::int16_t y) {
  ScenePages pages;
  std::fill(pages.blocks[1].begin(), pages.blocks[1].end(), 7);
  std::fill(pages.blocks[3].begin(), pages.blocks[3].end(), 9);
  BallX = x;
  BallLeft = std::int16_t(x - 1);
  BallY = y;
  BallSpin = 0;
  VirtualPc pc;  // the background's offset comes from the run time's Random
  pc.Run(DrawBallPicture);
  DrawnBall drawn;
  for (int p = 0; p < 65536; ++p)
    if (WorkPage.page[p] == 9 && p / 320 <= 200) drawn.columns[p / 320].push_back(p % 320);
  return drawn;
}

TEST(DrawBallPicture, ExtremeRowsAndColumns) {
  BuildBallTables();
  struct Case {
    std::int16_t x, y;
    int top, bottom, left, right;
  } cases[] = {
      {60, 140, 80, 200, 0, 119},     // left turning point, on the floor: bottom row 200
      {260, 140, 80, 200, 200, 319},  // right turning point
      {110, 80, 20, 140, 50, 169},    // top of a bounce: top row 20
  };
  for (const Case& c : cases) {
    const DrawnBall drawn = DrawAt(c.x, c.y);
    int top = -1, bottom = -1;
    for (int row = 0; row <= 200; ++row)
      if (!drawn.columns[row].empty()) {
        if (top < 0) top = row;
        bottom = row;
      }
    EXPECT_EQ(top, c.top) << c.x;
    EXPECT_EQ(bottom, c.bottom) << c.x;
    const std::vector<int>& centre = drawn.columns[c.y];
    EXPECT_EQ(centre.front(), c.left) << c.x;
    EXPECT_EQ(centre.back(), c.right) << c.x;
    EXPECT_EQ(int(centre.size()), 120) << c.x;
    // Top and bottom rows: half-width 0, the two centre pixels only.
    EXPECT_EQ(drawn.columns[c.top], (std::vector<int>{c.x - 1, c.x})) << c.x;
    EXPECT_EQ(drawn.columns[c.bottom], (std::vector<int>{c.x - 1, c.x})) << c.x;
  }
}

TEST(DrawBallPicture, CentreLineKeepsTheValuesOfJ1AndSpinTurnsTheTexture) {
  BuildBallTables();
  ScenePages pages;
  for (int p = 0; p < 65536; ++p) TexturePage.page[p] = std::uint8_t(p * 37 + (p >> 8) * 11);
  BallLeft = 159;
  BallY = 100;
  BallSpin = 0xFFF0;  // wraps: offsets taken modulo 65,536
  VirtualPc pc;
  pc.Run(DrawBallPicture);
  const Segment t = TexturePage.page;
  auto texel = [&](int offset) { return t[std::uint16_t(offset + 0xFFF0)]; };
  struct Case {
    int x, y, offset;
  } cases[] = {
      {160, 100 - 5, 256 * 5 + BallLongitude[BallWidth[5]][1]},  // BallLeft + j, j = 1
      {159, 100 - 5, 256 * 5 - BallLongitude[BallWidth[5]][1]},  // BallLeft - j + 1, j = 1
      {160, 100 + 5, -256 * 5 + BallLongitude[BallWidth[5]][1]},
      {159, 100 + 5, -256 * 5 - BallLongitude[BallWidth[5]][1]},
      {159 + 30, 100 - 20, 256 * 20 + BallLongitude[BallWidth[20]][30]},
      {159 - 30 + 1, 100 + 20, -256 * 20 - BallLongitude[BallWidth[20]][30]},
      {159, 40, 256 * 60},  // top row, offset 0
  };
  for (const Case& c : cases) EXPECT_EQ(WorkPage.page[c.y * 320 + c.x], texel(c.offset)) << c.x << "," << c.y;
}

TEST(RollingBall, RunsToPosition17Row62AndShowsTheBallFromTheSecondFrame) {
  VirtualPc pc;
  ScenePages pages(false);
  int frame = 0;
  std::uint64_t hash = 0;
  pc.backend.onRetrace = [&](std::uint64_t) {
    ++frame;
    if (frame == 100) SongPosition = 17;
    if (frame == 150) SongRow = 61;
    if (frame == 161) SongRow = 62;
  };
  pc.backend.onFrame = [&](const pc::Frame& f) {
    if (frame == 120) {
      test::WritePng(test::FramePath("rolling_ball"), f);
      hash = pc::HashFrame(f);
    }
  };
  pc.Run([&] {
    SetMode13h();
    Screen = pc::VideoMemory();
    SongPosition = 16;
    SongRow = 0;
    test::FillTestTexture(TexturePage.page);
    for (int p = 0; p < 64000; ++p) MapPage1.page[p] = std::uint8_t(207 + (p % 320 + p / 320) % 49);
    SetTexturePalette();
    BuildBallTables();
    RollingBall();
  });
  EXPECT_EQ(frame, 162);                  // two retraces a frame: 81 frames
  EXPECT_EQ(BallX, 260 - 2 * (81 - 50));  // 50 frames to the right end, 31 back
  EXPECT_EQ(hash, 6068917172267333179u);  // frame 120: the ball over the trembling picture
}

}  // namespace
