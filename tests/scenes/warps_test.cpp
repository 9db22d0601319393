// The lookup-map warps: the three map builders at the pixels that show their wraps and seams,
// the first tunnel frame, the drift and drawer choice per row, the flashes on every sixteenth
// row, and captured frames of the four scenes.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "gfx/display.h"
#include "music/song_state.h"
#include "scenes/warps.h"
#include "tests/scenes/scene_pages.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::ScenePages;
using test::VirtualPc;

int At(int x, int y) { return y * 320 + x; }

void ResetWarpState() {
  WarpShiftRow = WarpShiftColumn = 0;
  WarpPhase = 0.0;
  WarpDrift = 0;
  FlashDone = false;
  WarpPhaseStarted = false;
}

TEST(BuildTunnelMap, ValuesAtTheWrapsSeamsAndRing) {
  ScenePages pages;
  std::fill(pages.blocks[1].begin(), pages.blocks[1].end(), 0x5A);
  std::fill(pages.blocks[2].begin(), pages.blocks[2].end(), 0xA5);
  std::fill(pages.blocks[4].begin(), pages.blocks[4].end(), 0x33);
  BuildTunnelMap();
  struct Case {
    int x, y, depth, angle;
    const char* why;
  } cases[] = {
      {259, 99, 215, 0, "plain: e = 100, angle 0"},
      {209, 99, 174, 255, "inside the ring 38..76: the angle inverted"},
      {159, 49, 174, 253, "column 159 keeps column 158's angle, taken with dx = 1"},
      {161, 98, 255, 0, "seam: dy := 0 right of the centre on row 98"},
      {1, 1, 232, 91, "16-bit sum wrapped: e = 176"},
      {318, 197, 232, 91, "16-bit sum wrapped: e = 175"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapPage1.page[At(c.x, c.y)], c.depth) << c.why;
    EXPECT_EQ(MapPage2.page[At(c.x, c.y)], c.angle) << c.why;
  }
  // The 3 x 3 centre block and the untouched border keep what they held.
  std::vector<std::pair<int, int>> kept;
  for (int y = 98; y <= 100; ++y)
    for (int x = 158; x <= 160; ++x) kept.push_back({x, y});
  for (int x = 0; x < 320; x += 7) kept.insert(kept.end(), {{x, 0}, {x, 198}, {x, 199}});
  for (int y = 0; y < 200; y += 5) kept.insert(kept.end(), {{0, y}, {319, y}});
  for (auto [x, y] : kept) {
    EXPECT_EQ(MapPage1.page[At(x, y)], 0x5A) << x << "," << y;
    EXPECT_EQ(MapPage2.page[At(x, y)], 0xA5) << x << "," << y;
  }
  EXPECT_EQ(MapPage1.page[At(157, 99)], 255 - 2048 % 256);  // next to the block: written
  for (int p = 0; p < 64000; ++p) ASSERT_EQ(Screen[p], 0) << p;
  EXPECT_EQ(Screen[64000], 0x33);
}

TEST(BuildSphereMaps, ValuesAtTheCentreTheSideAndTheWrappedCorner) {
  struct Case {
    void (*build)();
    int x, y, row, column;  // column: MapPage2's value of the pixel, stored one entry right
    const char* why;
  } cases[] = {
      {BuildSphereMap1, 159, 99, 0, 0, "centre"},
      {BuildSphereMap1, 259, 99, 0, 206, "X / Z = -1: 60 sin(-1)"},
      {BuildSphereMap1, 0, 0, 183, 60, "wrapped corner"},
      {BuildSphereMap2, 159, 149, 100, 0, "Y = 47: 100 sin(47 / 30)"},
      {BuildSphereMap2, 259, 99, 0, 232, "30 arctan(-1)"},
      {BuildSphereMap2, 0, 0, 191, 30, "wrapped corner"},
  };
  for (const Case& c : cases) {
    ScenePages pages;
    std::fill(pages.blocks[2].begin(), pages.blocks[2].end(), 0xA5);
    c.build();
    EXPECT_EQ(MapPage1.page[At(c.x, c.y)], c.row) << c.why;
    EXPECT_EQ(MapPage2.page[At(c.x, c.y) + 1], c.column) << c.why;
    EXPECT_EQ(MapPage2.page[0], 0xA5) << "entry 0 is never written";
    EXPECT_NE(MapPage2.page[64000], 0xA5) << "the last pixel lands on entry 64000";
    EXPECT_EQ(MapPage2.page[64001], 0xA5);
  }
}

TEST(DrawWarp, ReadsRowAndColumnFromTheirMapsAndLeavesTheBorder) {
  // Column map (MapPage1) 10 and row map (MapPage2) 20 everywhere, but 200 and 7 at
  // (100, 100); shifts of 5 rows and 250 columns, which wrap in their byte. The plain drawer
  // reads texture row 20 + 5 = 25, column 10 + 250 = 260 = 4 (and at (100, 100) row 12,
  // column 450 = 194); the transposed one swaps the maps: row 10 + 5 = 15, column 20 + 250 =
  // 270 = 14 (at (100, 100) row 205, column 257 = 1). Only those texels are set.
  ScenePages pages;
  std::fill(MapPage1.page, MapPage1.page + 65536, 10);
  std::fill(MapPage2.page, MapPage2.page + 65536, 20);
  MapPage1.page[At(100, 100)] = 200;
  MapPage2.page[At(100, 100)] = 7;
  std::fill(TexturePage.page, TexturePage.page + 65536, 0);
  TexturePage.page[25 * 256 + 4] = 0x77;
  TexturePage.page[12 * 256 + 194] = 0x55;
  TexturePage.page[15 * 256 + 14] = 0x99;
  TexturePage.page[205 * 256 + 1] = 0x66;
  WarpShiftRow = 5;
  WarpShiftColumn = 250;
  struct Case {
    bool transposed;
    std::uint8_t everywhere, atCentre;
  };
  for (const Case c : {Case{false, 0x77, 0x55}, Case{true, 0x99, 0x66}}) {
    std::fill(pages.blocks[4].begin(), pages.blocks[4].end(), 0x33);
    if (c.transposed) DrawWarpTransposed();
    else DrawWarp();
    for (auto [x, y] : std::vector<std::pair<int, int>>{{3, 2}, {316, 197}, {250, 33}, {99, 100}, {101, 100}})
      EXPECT_EQ(Screen[At(x, y)], c.everywhere) << x << "," << y << " " << c.transposed;
    EXPECT_EQ(Screen[At(100, 100)], c.atCentre) << c.transposed;
    // The border (columns 0-2 and 317-319, rows 0-1 and 198-199) is left as it was.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{2, 100}, {317, 100}, {100, 1}, {100, 198}, {0, 0}})
      EXPECT_EQ(Screen[At(x, y)], 0x33) << x << "," << y;
  }
  ResetWarpState();
}

// A warp scene in virtual time. `rows` gives SongRow per scanned-out frame (each entry a row
// and the number of frames it lasts); when the script runs out the end position is reached.
struct WarpRun {
  VirtualPc pc;
  ScenePages pages{false};
  std::vector<std::pair<int, int>> flashes;  // (row at its start, white frames)
  std::function<void(const pc::Frame&, int)> onFrame;

  void Run(std::vector<std::pair<std::uint16_t, int>> rows, std::uint16_t endPosition,
           const std::function<void()>& scene) {
    int frame = 0;
    bool white = false;
    pc.backend.onFrame = [&](const pc::Frame& f) {
      const bool isWhite = f.palette[0] == 63 && f.palette[1] == 63 && f.palette[2] == 63;
      if (isWhite && !white) flashes.push_back({SongRow, 0});
      if (isWhite) ++flashes.back().second;
      white = isWhite;
      if (onFrame) onFrame(f, frame);
    };
    pc.backend.onRetrace = [&](std::uint64_t) {
      ++frame;
      int at = frame;
      for (auto [row, frames] : rows) {
        if (at < frames) {
          SongRow = row;
          return;
        }
        at -= frames;
      }
      SongPosition = endPosition;
    };
    pc.Run([&] {
      SetMode13h();
      Screen = pc::VideoMemory();
      ResetWarpState();
      SongPosition = std::uint16_t(endPosition - 1);
      SongRow = rows.empty() ? 0 : rows.front().first;
      test::FillTestTexture(TexturePage.page);
      SetTexturePalette();
      SetColor(0, 0, 0, 0);
      WaitRetrace();  // as in the show, the scene begins just after a retrace
      frame = 0;
      scene();
      pc::Delay(2);  // the last frame's display
    });
    pc.backend.onFrame = nullptr;
    pc.backend.onRetrace = nullptr;
  }
};

TEST(WarpFlashes, EachMultipleOf16RowFlashesOnceForItsWaits) {
  const std::vector<std::pair<std::uint16_t, int>> rows = {{15, 3}, {16, 30}, {17, 4}, {32, 25},
                                                           {33, 5}, {48, 2},  {49, 3}};
  struct Case {
    const char* scene;
    std::function<void()> run;
    int waits;
  } cases[] = {
      {"tunnel", [] { TunnelWarp(false, 9); }, 9},
      {"tunnel transposed", [] { TunnelWarp(true, 10); }, 9},
      {"sphere 1", [] { SphereWarp(9, 11); }, 9},
      {"sphere 2: its first test waits 12", [] { SphereWarp(12, 12); }, 12},
  };
  const std::uint16_t ends[] = {9, 10, 11, 12};
  for (int k = 0; k < 4; ++k) {
    WarpRun run;
    run.Run(rows, ends[k], cases[k].run);
    const std::vector<std::pair<int, int>> expected = {
        {16, cases[k].waits}, {32, cases[k].waits}, {48, cases[k].waits}};
    EXPECT_EQ(run.flashes, expected) << cases[k].scene;
  }
}

TEST(WarpFlashes, ARowOf0AtTheStartFlashesAtOnce) {
  WarpRun run;
  run.Run({{0, 20}, {1, 2}}, 12, [] { SphereWarp(12, 12); });
  EXPECT_EQ(run.flashes, (std::vector<std::pair<int, int>>{{0, 12}}));
}

TEST(TunnelWarp, FirstFrameIsDrawnUnshiftedThenTheWobbleStarts) {
  WarpRun run;
  std::vector<std::uint8_t> first(64000);
  run.onFrame = [&](const pc::Frame& f, int frame) {
    if (frame == 0) std::copy(f.pixels, f.pixels + 64000, first.begin());
  };
  run.Run({}, 9, [&] {
    for (int p = 0; p < 65536; ++p) {
      MapPage1.page[p] = std::uint8_t(p);
      MapPage2.page[p] = std::uint8_t(p / 320);
    }
    SongRow = 1;
    SongPosition = 9;  // one frame only
    TunnelWarp(false, 9);
    EXPECT_EQ(WarpPhase, 0.0);
    EXPECT_EQ(WarpShiftRow, 6) << "10 cos(1000) = 5.62";
    EXPECT_EQ(WarpShiftColumn, 0);
    EXPECT_EQ(WarpDrift, 8);
    TunnelWarp(false, 9);
    EXPECT_DOUBLE_EQ(WarpPhase, 0.1);
    EXPECT_EQ(WarpShiftColumn, 250) << "20 sin(0.1) = 2 less the drift's 8";
    EXPECT_EQ(WarpDrift, 16);
  });
  for (auto [x, y] : std::vector<std::pair<int, int>>{{3, 2}, {160, 100}, {316, 197}}) {
    const int p = At(x, y);
    EXPECT_EQ(first[p], TexturePage.page[std::uint8_t(p / 320) * 256 + std::uint8_t(p)]) << x << "," << y;
  }
}

TEST(WarpRows, DriftDirectionAndSphereDrawerFollowTheRow) {
  struct Case {
    std::uint16_t row;
    int drift;        // change of WarpDrift in a tunnel frame
    bool transposed;  // the sphere scene's drawer
  } cases[] = {
      {0, +8, false},  {15, +8, false}, {16, -8, true}, {31, -8, true}, {32, -8, true},
      {33, +8, false}, {47, +8, false}, {48, -8, true}, {63, -8, true},
  };
  for (const Case& c : cases) {
    WarpRun run;
    run.Run({}, 9, [&] {
      std::fill(MapPage1.page, MapPage1.page + 65536, 1);
      std::fill(MapPage2.page, MapPage2.page + 65536, 2);
      for (int p = 0; p < 65536; ++p) TexturePage.page[p] = std::uint8_t(p >> 8 ^ (p * 16));
      SongPosition = 9;
      WarpDrift = 0xFFFC;
      SongRow = c.row;
      FlashDone = true;  // no flash on rows 0, 16, 32, 48
      TunnelWarp(false, 9);
      EXPECT_EQ(WarpDrift, std::uint16_t(0xFFFC + c.drift)) << c.row;
      FlashDone = true;
      SphereWarp(9, 9);
      const int row = std::uint8_t((c.transposed ? 1 : 2) + WarpShiftRow);
      const int column = std::uint8_t((c.transposed ? 2 : 1) + WarpShiftColumn);
      EXPECT_EQ(Screen[At(100, 100)], TexturePage.page[row * 256 + column]) << c.row;
    });
  }
}

TEST(WarpScenes, CapturedFrames) {
  // One frame from the middle of each scene, on our test texture, for looking at; the frame
  // hash pins the whole run.
  struct Case {
    const char* name;
    void (*build)();
    std::function<void()> scene;
    std::uint16_t end;
    std::uint64_t hash;
  } cases[] = {
      {"warp_tunnel", BuildTunnelMap, [] { TunnelWarp(false, 9); }, 9, 17108227214887352035u},
      {"warp_tunnel_transposed", BuildTunnelMap, [] { TunnelWarp(true, 10); }, 10, 3988657925420756165u},
      {"warp_sphere1", BuildSphereMap1, [] { SphereWarp(9, 11); }, 11, 12823283423563647951u},
      {"warp_sphere2", BuildSphereMap2, [] { SphereWarp(12, 12); }, 12, 12530914104238108424u},
  };
  for (const Case& c : cases) {
    WarpRun run;
    run.onFrame = [&](const pc::Frame& f, int frame) {
      if (frame == 40) test::WritePng(test::FramePath(c.name), f);
    };
    run.Run({{1, 30}, {20, 30}}, c.end, [&] {
      c.build();
      c.scene();
    });
    EXPECT_EQ(run.pc.backend.frameHash, c.hash) << c.name;
  }
}

}  // namespace
