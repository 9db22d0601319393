// The shaded cube: its model and first frame, the depth sort, the back-face test, the 8-bit
// smear and the scene's stamps, zen flashes and angle steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "control/startup.h"
#include "gfx/display.h"
#include "gfx/trig.h"
#include "music/song_state.h"
#include "scenes/cube.h"
#include "scenes/starfield.h"
#include "tests/scenes/scene_pages.h"
#include "tests/scenes/song_clock.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::VirtualPc;

// The screen and the pages in plain memory, put back afterwards.
using PlainPages = test::ScenePages;

void PrepareCube() {
  CubeCentreX = 160;
  CubeCentreY = 100;
  BuildCubeTrig();
  InitCube();
}

TEST(SortFaces, OrdersByFallingDepthAndKeepsEqualDepthsInFaceOrder) {
  struct Case {
    std::array<std::int16_t, 6> depth;
    std::array<std::uint8_t, 6> order;
  };
  for (const Case& c :
       {Case{{5, 3, 9, 1, 7, 2}, {3, 5, 1, 2, 6, 4}}, Case{{4, 4, 4, 4, 4, 4}, {1, 2, 3, 4, 5, 6}},
        Case{{1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}}, Case{{-200, 0, -200, 200, 0, 200}, {4, 6, 2, 5, 1, 3}}}) {
    for (int f = 1; f <= 6; ++f) FaceDepth[f] = c.depth[f - 1];
    SortFaces();
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(FaceOrder[k], c.order[k - 1]) << "place " << k;
  }
}

TEST(ShadedCube, FirstFrameDrawsFaceOneAsTheSquareAndNothingElse) {
  PrepareCube();
  PlainPages pages;
  RotateCube(0, 0, 0);
  ProjectCube();
  SortFaces();
  EXPECT_EQ(FaceWinding(1), -17956);
  // The far face and, in perspective, the four sides are all seen from behind.
  for (int f = 2; f <= 6; ++f) EXPECT_GT(FaceWinding(f), 0) << f;
  DrawCube(pages.work.data());
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= 93 && x <= 227 && y >= 33 && y <= 167;
      ASSERT_EQ(pages.work[y * 320 + x], inside ? 3 : 0) << x << "," << y;
    }
}

TEST(DrawCube, AFaceSeenEdgeOnDrawsNothing) {
  PrepareCube();
  struct Case {
    std::int16_t thirdY;  // corner 3 of face 1 (vertex 4), on or just off the first edge's line
    std::int16_t winding;
    bool drawn;
  };
  for (const Case c : {Case{50, 0, false}, Case{51, -50, true}, Case{49, 50, false}}) {
    SCOPED_TRACE(c.thirdY);
    PlainPages pages;
    CubeScreen.fill({0, 0});
    CubeScreen[1] = {100, 50};
    CubeScreen[2] = {150, 50};
    CubeScreen[4] = {200, c.thirdY};
    CubeScreen[3] = {120, 80};
    FaceOrder.fill(1);  // face 1 alone
    EXPECT_EQ(FaceWinding(1), c.winding);
    DrawCube(pages.work.data());
    EXPECT_EQ(std::count(pages.work.begin(), pages.work.end(), 3) > 0, c.drawn);
  }
}

TEST(DrawCube, AtMostThreeFacesLookTowardTheViewerAndCornersStayOnTheScreen) {
  PrepareCube();
  for (std::uint16_t ax = 0; ax < 360; ax += 10)
    for (std::uint16_t ay = 0; ay < 360; ay += 10)
      for (std::uint16_t az = 0; az < 360; az += 10) {
        RotateCube(ax, ay, az);
        ProjectCube();
        int facing = 0;
        for (int f = 1; f <= 6; ++f) facing += FaceWinding(f) < 0;
        // Opposite faces (1 and 3, 2 and 4, 5 and 6) are never both drawn.
        ASSERT_FALSE(FaceWinding(1) < 0 && FaceWinding(3) < 0);
        ASSERT_FALSE(FaceWinding(2) < 0 && FaceWinding(4) < 0);
        ASSERT_FALSE(FaceWinding(5) < 0 && FaceWinding(6) < 0);
        ASSERT_GE(facing, 1);
        ASSERT_LE(facing, 3);
        for (int v = 1; v <= 8; ++v) {
          ASSERT_GE(CubeScreen[v].X, 0);
          ASSERT_LE(CubeScreen[v].X, 319);
        }
      }
}

TEST(CubeBlur, SumsFourNeighboursInEightBitsWithoutTheCentre) {
  struct Case {
    std::uint8_t left, right, up, down;
    std::uint8_t out;
  };
  const Case cases[] = {
      {66, 66, 66, 66, 3},                                              // 264 wraps to 8: 2, raised to 4, less 1
      {20, 20, 20, 20, 19}, {0, 0, 0, 0, 3},      {4, 4, 4, 4, 3},      // 4 is the floor already
      {5, 5, 5, 5, 4},      {63, 63, 63, 63, 62}, {64, 64, 64, 64, 3},  // 256 wraps to 0
      {255, 1, 0, 0, 3},    {100, 50, 0, 2, 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.left) << " " << int(c.right) << " " << int(c.up) << " " << int(c.down));
    PlainPages pages;
    const std::uint32_t p = 100 * 320 + 160;
    pages.work[p] = 200;  // takes no part
    pages.work[p - 1] = c.left;
    pages.work[p + 1] = c.right;
    pages.work[p - 320] = c.up;
    pages.work[p + 320] = c.down;
    CubeBlur();
    EXPECT_EQ(pages.screen[p], c.out);
    // Offsets wrap at 64 KB: offset 0 takes its neighbours from 65535, 1, 65216 and 320.
    PlainPages wrapped;
    wrapped.work[65535] = c.left;
    wrapped.work[1] = c.right;
    wrapped.work[65216] = c.up;
    wrapped.work[320] = c.down;
    CubeBlur();
    EXPECT_EQ(wrapped.screen[0], c.out);
  }
}

// A cube scene on a virtual PC: black screen and work page, the zen picture in MapPage1 a
// flat 100, and the song as `steps` has it.
struct CubeRun {
  VirtualPc pc;
  test::SongScript script;
  std::uint32_t retraces = 0;  // seen since the scene started

  explicit CubeRun(std::vector<test::SongStep> steps) {
    script.steps = std::move(steps);
    pc.backend.onRetrace = [this](std::uint64_t) {
      ++retraces;
      script.Retrace();
    };
  }
  void Run(std::uint16_t startAngle = 0, std::uint8_t startStep = 1) {
    pc.Run([&] {
      SetMode13h();
      AllocPage(WorkPage);
      AllocPage(MapPage1);
      PrepareCube();
      FillPage(100, MapPage1.page);
      CubeAngleX = CubeAngleY = CubeAngleZ = startAngle;
      CubeStep = startStep;
      WordIndex = 1;
      GreyRamp();
      retraces = 0;
      script.Start();
      ShadedCube();
    });
  }
};

TEST(ShadedCube, StampRowsAdvanceTheWordsAndQuickenTheNextStep) {
  struct Case {
    std::uint16_t row;
    std::uint32_t retraces;  // the row holds this long, then the song reaches position 4
    std::uint8_t wordIndex, step;
  };
  // A stamp frame waits two retraces, any other frame one: 6 retraces of row 6 are three
  // stamp frames; 26 of row 0 are thirteen, past the twelfth word and round to the second.
  for (const Case c : {Case{6, 6, 4, 6}, Case{7, 6, 1, 1}, Case{0, 26, 2, 6}, Case{58, 24, 1, 6}, Case{59, 4, 1, 1}}) {
    SCOPED_TRACE(c.row);
    CubeRun run({{c.retraces, 2, c.row}, {1, 4, 1}});
    run.Run();
    EXPECT_EQ(run.retraces, c.retraces);
    EXPECT_EQ(WordIndex, c.wordIndex);
    EXPECT_EQ(CubeStep, c.step);
  }
}

TEST(ShadedCube, EverySixteenthRowBringsTheZenPictureBackThroughTheSmear) {
  struct Case {
    std::uint16_t row;
    std::uint8_t corner;  // (0, 198): no word and no cube reach it in one frame
  };
  for (const Case c : {Case{16, 35}, Case{32, 35}, Case{17, 3}, Case{6, 3}}) {
    SCOPED_TRACE(c.row);
    CubeRun run({{1, 2, c.row}, {1, 4, 1}});
    run.Run();
    EXPECT_EQ(run.pc.machine.vga.state.memory[198 * 320], c.corner);
  }
}

TEST(ShadedCube, AnglesWrapAt360WithTheQuickStep) {
  CubeRun run({{1, 2, 1}});
  run.pc.machine.PressKey(0x3920);
  run.Run(358, 6);
  EXPECT_EQ(run.retraces, 1u);
  EXPECT_EQ(CubeAngleX, 4);   // 358 + 6
  EXPECT_EQ(CubeAngleY, 22);  // 358 + 24
  EXPECT_EQ(CubeAngleZ, 10);  // 358 + 12
  EXPECT_EQ(CubeStep, 1);     // row 1 stamps nothing
}

}  // namespace
