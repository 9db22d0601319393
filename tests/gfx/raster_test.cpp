// The raster primitives, on a plain 64 KB target filled with a marker colour.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "gfx/loaders.h"
#include "gfx/raster.h"

namespace {

constexpr std::uint8_t kBackground = 0xEE;

struct Target {
  Target() : bytes(65536, kBackground) {}
  Segment segment() { return bytes.data(); }
  std::uint8_t at(int x, int y) const { return bytes[static_cast<std::uint16_t>(x + 320 * y)]; }
  // Every written pixel as (x, y) on the 320-wide picture.
  std::set<std::pair<int, int>> Written() const {
    std::set<std::pair<int, int>> pixels;
    for (int i = 0; i < 65536; ++i)
      if (bytes[i] != kBackground) pixels.insert({i % 320, i / 320});
    return pixels;
  }
  std::vector<std::uint8_t> bytes;
};

std::set<std::pair<int, int>> Row(int y, int xFrom, int xTo) {
  std::set<std::pair<int, int>> pixels;
  for (int x = std::min(xFrom, xTo); x <= std::max(xFrom, xTo); ++x) pixels.insert({x, y});
  return pixels;
}

std::set<std::pair<int, int>> Column(int x, int yFrom, int yTo) {
  std::set<std::pair<int, int>> pixels;
  for (int y = yFrom; y <= yTo; ++y) pixels.insert({x, y});
  return pixels;
}

TEST(PutPixel, WritesAtTheOffsetTakenModulo65536) {
  Target t;
  PutPixel(10, 20, 7, t.segment());
  EXPECT_EQ(t.bytes[10 + 320 * 20], 7);
  PutPixel(320, 0, 8, t.segment());  // past the right edge: the next row's first pixel
  EXPECT_EQ(t.at(0, 1), 8);
  PutPixel(0, 205, 9, t.segment());  // 65,600 wraps to offset 64
  EXPECT_EQ(t.bytes[64], 9);
  PutPixel(-1, 0, 10, t.segment());  // offset -1 is 65,535
  EXPECT_EQ(t.bytes[65535], 10);
}

TEST(DrawLine, WritesTheLongLengthFromTheStartAndLeavesTheEndOut) {
  struct Case {
    int x1, y1, x2, y2;
    std::set<std::pair<int, int>> pixels;
  };
  const Case cases[] = {
      {10, 10, 10, 10, {{10, 10}}},  // zero length: the one pixel
      {0, 0, 10, 0, Row(0, 0, 9)},   // rightwards: x 0..9
      {10, 0, 0, 0, Row(0, 10, 1)},  // leftwards: x 10 down to 1
      {5, 5, 5, 9, Column(5, 5, 8)},
      {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},  // |dx| = |dy|: an exact diagonal
      {4, 0, 0, 4, {{4, 0}, {3, 1}, {2, 2}, {1, 3}}},
      // E starts at 4 div 2 = 2; after pixel 0 it reaches exactly m = 4: a diagonal step.
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
  };
  for (const Case& c : cases) {
    Target t;
    DrawLine(c.x1, c.y1, c.x2, c.y2, 3, t.segment());
    EXPECT_EQ(t.Written(), c.pixels) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
  }
}

// The square-root table as the data maker writes it: byte n is the rounded root of n.
void FillSqrtTable() {
  for (std::uint32_t n = 0; n < kSqrtTableBytes; ++n) {
    std::uint32_t r = 0;
    while ((r + 1) * (r + 1) <= n) ++r;
    SqrtTable[n] = static_cast<std::uint8_t>(n - r * r > r ? r + 1 : r);
  }
}

TEST(DrawShadedLine, ColoursRiseByFourTimesTheStepFromTheStart) {
  FillSqrtTable();
  Target t;
  DrawShadedLine(100, 100, 160, 100, t.segment());  // 60 long: step 1, colours 0..236
  EXPECT_EQ(t.Written().size(), 60u);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(t.at(100 + i, 100), 4 * i) << i;
  EXPECT_EQ(t.at(160, 100), kBackground);

  Target twenty;  // 20 long: step 3, colours 0..228
  DrawShadedLine(50, 50, 50, 30, twenty.segment());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(twenty.at(50, 50 - i), 12 * i) << i;

  Target diagonal;  // 3-4-5 times 12: 36, 48 -> 60 long
  DrawShadedLine(160, 100, 124, 52, diagonal.segment());
  EXPECT_EQ(diagonal.at(160, 100), 0);
  EXPECT_EQ(diagonal.Written().size(), 48u);  // the long length, step 1
  EXPECT_EQ(diagonal.at(125, 53), 4 * 47);
}

TEST(DrawShadedLine, LongAndEmptyLinesStepByFourAndWrap) {
  FillSqrtTable();
  Target t;
  DrawShadedLine(0, 0, 100, 0, t.segment());  // 100 long: 64 div 100 = 0, so step 1
  for (int i = 0; i < 100; ++i) EXPECT_EQ(t.at(i, 0), (4 * i) % 256) << i;
  Target point;
  DrawShadedLine(7, 7, 7, 7, point.segment());  // length 0: step 1, one pixel of colour 0
  EXPECT_EQ(point.at(7, 7), 0);
  // 256 and 8: q = 65,600 is taken modulo 65,536, so the table is asked for 64: length 8,
  // step 8, colours 0, 32, 64, ...
  Target wrapped;
  DrawShadedLine(0, 0, 256, 8, wrapped.segment());
  EXPECT_EQ(wrapped.at(0, 0), 0);
  EXPECT_EQ(wrapped.at(1, 0), 32);
  EXPECT_EQ(wrapped.at(2, 0), 64);
  // 150 and 50: q = 25,000 lies past the table's end, read as its last entry: step 1.
  Target past;
  DrawShadedLine(0, 0, 150, 50, past.segment());
  EXPECT_EQ(past.at(1, 0), 4);
}

TEST(DrawClippedLine, RejectsClipsAndWritesBothEnds) {
  struct Case {
    const char* what;
    int x1, y1, x2, y2;
    std::set<std::pair<int, int>> pixels;
  };
  std::set<std::pair<int, int>> diagonal;
  for (int i = 0; i < 200; ++i) diagonal.insert({i, i});
  const Case cases[] = {
      {"left end off", -10, 100, 10, 100, Row(100, 0, 10)},
      {"both ends off, crossing", 5, -10, 5, 300, {}},
      {"both x outside", -5, 10, 400, 20, {}},
      {"x1 and y2 outside", -5, 10, 20, 250, {}},
      {"y1 and x2 outside", 10, -5, 330, 20, {}},
      {"far end below", 100, 100, 100, 300, Column(100, 100, 199)},
      {"first end off, exchanged", 100, 300, 100, 100, Column(100, 100, 199)},
      {"exact diagonal", 0, 0, 199, 199, diagonal},
      {"reversed diagonal", 199, 199, 0, 0, diagonal},
      {"single pixel", 7, 8, 7, 8, {{7, 8}}},
      {"horizontal past the right", 300, 5, 400, 5, Row(5, 300, 319)},
  };
  for (const Case& c : cases) {
    Target t;
    DrawClippedLine(c.x1, c.y1, c.x2, c.y2, 4, t.segment());
    EXPECT_EQ(t.Written(), c.pixels) << c.what;
  }
}

TEST(DrawClippedLine, ClipsAgainstTheTopThenTheLeftWithTruncatedQuotients) {
  // (10, 10) to (-20, -50): the top edge gives X2 = 10 + (10 * -30) div 60 = 5, Y2 = 0.
  Target t;
  DrawClippedLine(10, 10, -20, -50, 4, t.segment());
  const auto written = t.Written();
  EXPECT_EQ(written.size(), 11u);
  EXPECT_TRUE(written.count({10, 10}));
  EXPECT_TRUE(written.count({5, 0}));
  for (const auto& [x, y] : written) EXPECT_TRUE(x >= 5 && x <= 10 && y >= 0 && y <= 10);
}

TEST(DrawClippedLine, SteppingFollowsTheHalfStartedFraction) {
  // x-major, 3 rows over 6 columns: S = 3 * 65536 div 6 = 0x8000, F from 0x8000 carries
  // on every second addition, starting with the first.
  Target t;
  DrawClippedLine(0, 0, 6, 3, 4, t.segment());
  EXPECT_EQ(t.Written(), (std::set<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}}));
  Target up;  // row step upwards
  DrawClippedLine(0, 10, 4, 8, 4, up.segment());
  EXPECT_EQ(up.Written(), (std::set<std::pair<int, int>>{{0, 10}, {1, 9}, {2, 9}, {3, 8}, {4, 8}}));
  Target steep;  // y-major, column step to the left
  DrawClippedLine(10, 0, 8, 4, 4, steep.segment());
  EXPECT_EQ(steep.Written(), (std::set<std::pair<int, int>>{{10, 0}, {9, 1}, {9, 2}, {8, 3}, {8, 4}}));
}

TEST(FillQuad, FillsInclusiveRowsKeptToTheScreen) {
  struct Case {
    const char* what;
    int x[4], y[4];
    std::set<std::pair<int, int>> pixels;
  };
  std::set<std::pair<int, int>> rectangle, top, bottom;
  for (int y = 10; y <= 30; ++y)
    for (int x = 10; x <= 20; ++x) rectangle.insert({x, y});
  for (int y = 0; y <= 5; ++y)
    for (int x = 40; x <= 50; ++x) top.insert({x, y});
  for (int y = 190; y <= 199; ++y)
    for (int x = 40; x <= 50; ++x) bottom.insert({x, y});
  const Case cases[] = {
      {"rectangle", {10, 20, 20, 10}, {10, 10, 30, 30}, rectangle},
      {"all corners on one row", {10, 50, 90, 130}, {40, 40, 40, 40}, {}},
      {"above the top", {40, 50, 50, 40}, {-30, -30, 5, 5}, top},
      {"below the bottom", {40, 50, 50, 40}, {190, 190, 260, 260}, bottom},
      {"wholly above", {40, 50, 50, 40}, {-30, -30, -5, -5}, {}},
  };
  for (const Case& c : cases) {
    Target t;
    FillQuad(c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3], 6, t.segment());
    EXPECT_EQ(t.Written(), c.pixels) << c.what;
  }
}

TEST(FillQuad, ASlantedEdgeWalksInNinePointSevenFixedPoint) {
  // A triangle (a repeated corner): the edge (0, 0)-(10, 3) steps 1280 div 3 = 426 per row,
  // so its rows reach x 0, 3, 6 and 9 (426 * 3 = 1278, just short of 10 * 128); the
  // horizontal edge along row 3 contributes nothing.
  Target t;
  FillQuad(0, 0, 10, 3, 0, 3, 0, 3, 6, t.segment());
  std::set<std::pair<int, int>> expected;
  const int right[] = {0, 3, 6, 9};
  for (int y = 0; y <= 3; ++y)
    for (int x = 0; x <= right[y]; ++x) expected.insert({x, y});
  EXPECT_EQ(t.Written(), expected);
}

TEST(ScanEdge, RowsOutsideTheTableAreWalkedButNotEntered) {
  raster::EdgeTable table;
  raster::ResetEdgeTable(table);
  EXPECT_EQ(table[0].MinX, 32000);
  EXPECT_EQ(table[199].MaxX, -32000);
  raster::ScanEdge(100, -10, 100, 5, table);
  for (int y = 0; y <= 5; ++y) EXPECT_EQ(table[y].MinX, 100);
  EXPECT_EQ(table[6].MinX, 32000);
  raster::ScanEdge(0, 7, 300, 7, table);  // horizontal: nothing
  EXPECT_EQ(table[7].MinX, 32000);
}

TEST(FillSpan, AnEmptySpanDrawsNothing) {
  Target t;
  raster::FillSpan(32000, -32000, 5, 1, t.segment());
  raster::FillSpan(11, 10, 5, 1, t.segment());
  EXPECT_TRUE(t.Written().empty());
  raster::FillSpan(10, 10, 5, 1, t.segment());
  EXPECT_EQ(t.Written(), (std::set<std::pair<int, int>>{{10, 5}}));
}

TEST(PutSprite, SkipsZeroBytesAndMovesToTheNextRowOfTheBox) {
  const std::vector<std::uint8_t> zeros(81 * 77, 0);
  Target t;
  PutSprite(100, 50, 81, 77, zeros.data(), t.segment());
  EXPECT_TRUE(t.Written().empty());

  const std::uint8_t source[] = {1, 0, 2, 0, 3, 0};
  Target s;
  PutSprite(318, 10, 3, 2, source, s.segment());  // runs past x = 319 onto the next row
  EXPECT_EQ(s.at(318, 10), 1);
  EXPECT_EQ(s.at(319, 10), kBackground);
  EXPECT_EQ(s.at(0, 11), 2);  // x = 320 is the next row's first pixel
  EXPECT_EQ(s.at(319, 11), 3);
  EXPECT_EQ(s.Written().size(), 3u);
}

TEST(ClearBox, ClearsExactlyTheBox) {
  Target t;
  ClearBox(234, 82, 79, 74, t.segment());
  std::set<std::pair<int, int>> box;
  for (int y = 82; y <= 155; ++y)
    for (int x = 234; x <= 312; ++x) box.insert({x, y});
  EXPECT_EQ(t.Written(), box);
  for (const auto& [x, y] : box) ASSERT_EQ(t.at(x, y), 0);
}

}  // namespace
