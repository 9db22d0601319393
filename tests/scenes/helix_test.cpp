// The point helix: its model, the colours of its segments, the zoomed and half-size chains,
// the trembling background, and the scene's reactions to the music.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gfx/display.h"
#include "gfx/trig.h"
#include "music/song_state.h"
#include "scenes/helix.h"
#include "tests/scenes/scene_pages.h"
#include "tests/scenes/song_clock.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::VirtualPc;

// The screen and the pages in plain memory, put back afterwards.
using PlainPages = test::ScenePages;

TEST(InitHelix, PointsFollowTheSpiral) {
  InitHelix();
  struct Case {
    int i;
    std::int16_t x, y, z;
  };
  for (const Case c : {Case{1, 1, -19, 1}, Case{2, 1, -17, -2}, Case{3, -1, -15, -4}, Case{54, -57, 87, -72}}) {
    SCOPED_TRACE(c.i);
    EXPECT_EQ(HelixPoints[c.i].X, c.x);
    EXPECT_EQ(HelixPoints[c.i].Y, c.y);
    EXPECT_EQ(HelixPoints[c.i].Z, c.z);
  }
  for (int i = 1; i <= kHelixPoints; ++i) EXPECT_EQ(HelixPoints[i].Y, 2 * i - 21) << i;
}

TEST(HelixColour, EverySegmentIsAGreyOfTheRampOverAWholeTurn) {
  BuildHelixTrig();
  InitHelix();
  // The three angles are always equal in the scene. Only points 2 to 52 start a segment;
  // point 53 reaches lower (-68) but never gives a colour.
  int low = 1000, high = -1000, low53 = 1000;
  for (std::uint16_t a = 0; a < 360; ++a) {
    RotateHelix(a, a, a);
    for (int k = 2; k <= 52; ++k) {
      low = std::min<int>(low, HelixRotated[k].Y);
      high = std::max<int>(high, HelixRotated[k].Y);
    }
    low53 = std::min<int>(low53, HelixRotated[53].Y);
  }
  EXPECT_EQ(low, -62);
  EXPECT_EQ(high, 80);
  EXPECT_EQ(low53, -68);
  EXPECT_EQ(HelixColour(std::int16_t(low)), 7);
  EXPECT_EQ(HelixColour(std::int16_t(high)), 63);
  // Division toward zero: -4 and 4 both give 31.
  EXPECT_EQ(HelixColour(-4), 31);
  EXPECT_EQ(HelixColour(4), 31);
  EXPECT_EQ(HelixColour(-5), 29);
}

TEST(DrawHelix, OnlyTheFirstEndOfASegmentIsDividedByTheZoom) {
  // Every point projects to (100, 40): each full-size segment runs from (124, 40 / zoom) to
  // (124, 40); each half-size one is the single pixel ((100 - 60) div 2, 40 div 2).
  struct Case {
    double zoom;
    int top, bottom;  // rows lit in column 124
  };
  for (const Case c : {Case{1.0, 40, 40}, Case{0.8, 40, 50}, Case{1.25, 32, 40}, Case{1.3, 31, 40}}) {
    SCOPED_TRACE(c.zoom);
    PlainPages pages;
    for (int i = 1; i <= kHelixPoints; ++i) {
      HelixScreen[i] = {100, 40};
      HelixRotated[i] = {0, 0, 0};
    }
    HelixZoom = c.zoom;
    DrawHelix();
    std::vector<int> lit;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (pages.screen[y * 320 + x] != 0) {
          EXPECT_EQ(pages.screen[y * 320 + x], 31);
          if (x == 124) lit.push_back(y);
          else EXPECT_TRUE(x == 20 && y == 20) << x << "," << y;
        }
    ASSERT_FALSE(lit.empty());
    EXPECT_EQ(lit.front(), c.top);
    EXPECT_EQ(lit.back(), c.bottom);
    EXPECT_EQ(int(lit.size()), c.bottom - c.top + 1);
    EXPECT_NE(pages.screen[20 * 320 + 20], 0);
  }
  ResetHelixState();
}

TEST(ShakeBackground, MovesThePictureLeftAndFeedsTheLastRowFromTheZerosAfterIt) {
  for (std::uint8_t shake : {0, 1, 4}) {
    SCOPED_TRACE(int(shake));
    PlainPages pages;
    for (std::uint32_t i = 0; i < kShownBytes; ++i) pages.work[i] = std::uint8_t(i % 251 + 1);
    HelixShake = shake;
    ShakeBackground();
    for (std::uint32_t i = 0; i < kShownBytes; ++i) ASSERT_EQ(pages.screen[i], pages.work[i + shake]) << i;
    // Row 0 ends with the start of row 1; the last row ends with `shake` zero bytes.
    if (shake > 0) {
      EXPECT_EQ(pages.screen[319], pages.work[320 + shake - 1]);
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(pages.screen[63999 - k] == 0, k < shake) << k;
  }
}

// A helix scene on a virtual PC: a black picture in WorkPage, the grey ramp, entries 64 to
// 255 black, and the song as `script` has it.
struct HelixRun {
  VirtualPc pc;
  test::SongScript script;
  bool blinked = false;        // a frame showed the negative (black turned white, white black)
  std::uint32_t retraces = 0;  // seen since the scene started

  explicit HelixRun(std::vector<test::SongStep> steps) {
    script.steps = std::move(steps);
    pc.backend.onRetrace = [this](std::uint64_t) {
      ++retraces;
      script.Retrace();
    };
    pc.backend.onFrame = [this](const pc::Frame& f) {
      if (f.palette[0] == 63 && f.palette[63 * 3] == 0) blinked = true;
    };
  }
  void Run(std::uint16_t startAngle = 0) {
    pc.Run([&] {
      SetMode13h();
      AllocPage(WorkPage);
      BuildHelixTrig();
      InitHelix();
      ResetHelixState();
      HelixAngleX = HelixAngleY = HelixAngleZ = startAngle;
      GreyRamp();
      retraces = 0;
      script.Start();
      PointHelix();
      FreePage(WorkPage);
    });
  }
  bool AllWhite() const {
    return std::all_of(std::begin(pc.machine.vga.state.dac), std::end(pc.machine.vga.state.dac),
                       [](std::uint8_t v) { return v == 63; });
  }
};

TEST(PointHelix, BlinksAndTurnsWhiteOnlyOnTheirRowsOfPositionOne) {
  struct Case {
    std::uint16_t position, row;
    bool blink, white;
  };
  for (const Case c :
       {Case{1, 47, false, false}, Case{1, 48, true, false}, Case{1, 49, false, false}, Case{1, 50, true, false},
        Case{1, 54, true, false}, Case{1, 55, false, false}, Case{1, 56, true, false}, Case{1, 62, true, false},
        Case{1, 63, false, true}, Case{0, 48, false, false}, Case{0, 63, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.position << ":" << c.row);
    HelixRun run({{8, c.position, c.row}, {1, 2, 0}});
    run.Run();
    EXPECT_EQ(run.blinked, c.blink);
    EXPECT_EQ(run.AllWhite(), c.white);
  }
}

TEST(PointHelix, AWaitingKeyStillLetsOneFrameRunAndTheAnglesWrapAt360) {
  HelixRun run({{1, 0, 0}});
  run.pc.machine.PressKey(0x3920);
  run.Run(359);
  EXPECT_EQ(run.retraces, 2u);  // one frame: two retraces
  EXPECT_EQ(HelixAngleX, 0);
  EXPECT_EQ(HelixAngleY, 0);
  EXPECT_EQ(HelixAngleZ, 0);
  EXPECT_DOUBLE_EQ(HelixZoom, 1.01);
}

TEST(PointHelix, EndsWhenTheSongReachesPositionTwo) {
  HelixRun run({{20, 1, 10}, {1, 2, 0}});
  run.Run();
  // Ten frames of two retraces: the song reaches position 2 at the last retrace of the tenth,
  // whose end test ends the scene.
  EXPECT_EQ(run.retraces, 20u);
  EXPECT_EQ(HelixAngleX, 10);
}

}  // namespace
