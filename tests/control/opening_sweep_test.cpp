// The opening sweep, watched on the frames the VGA scans out.
#include <gtest/gtest.h>

#include <vector>

#include "control/opening_sweep.h"
#include "gfx/display.h"
#include "platform/pc/machine.h"
#include "tests/support/virtual_pc.h"

namespace {

constexpr std::uint8_t kPicture = 77;  // a flat stand-in for the title picture

std::uint8_t Pixel(const pc::Frame& frame, int x, int y) { return frame.pixels[x + 320 * y]; }

TEST(OpeningSweep, SixteenDotsOnTheQuarterCircle) {
  const int expected[kSweepSteps][2] = {{100, 100}, {100, 94}, {101, 88}, {103, 81}, {105, 76}, {108, 70},
                                        {111, 65},  {115, 60}, {120, 55}, {125, 51}, {130, 48}, {136, 45},
                                        {141, 43},  {147, 41}, {154, 40}, {160, 40}};
  for (int k = 0; k < kSweepSteps; ++k) {
    EXPECT_EQ(SweepDotAt(k).X, expected[k][0]) << k;
    EXPECT_EQ(SweepDotAt(k).Y, expected[k][1]) << k;
  }
}

TEST(OpeningSweep, OnScreenTheHandSweepsAndLeavesOnlyTheCentre) {
  test::VirtualPc pc;
  std::uint64_t start = 0, end = 0;
  // The first frame of the scene (shown at its first retrace wait), one frame from the
  // middle of each one-second hold, and the last frame.
  std::vector<pc::Frame> middles;
  pc::Frame first{}, last{};
  bool haveFirst = false;
  pc.backend.onFrame = [&](const pc::Frame& frame) {
    if (frame.mode != 0x13 || start == 0) return;
    if (!haveFirst) first = frame, haveFirst = true;
    const std::size_t k = middles.size();
    // Step k holds from about k * (1 s + one frame) on; half a second in is well inside.
    if (k < kSweepSteps && frame.time >= start + pc::TicksFromMs(k * 1007 + 500)) middles.push_back(frame);
    last = frame;
  };
  pc.Run([&] {
    SetMode13h();
    FillPage(kPicture, Screen);
    WaitRetrace();  // the scene starts in a vertical blank, as after the title's loading
    start = pc.machine.Now();
    OpeningSweep();
    end = pc.machine.Now();
    WaitRetrace();  // scan out what the scene left
    pc::Delay(2);
  });

  // Sixteen one-second holds and their retrace waits: a little over 16 seconds.
  const double seconds = pc::SecondsFromTicks(end - start);
  EXPECT_GT(seconds, 16.0);
  EXPECT_LT(seconds, 16.0 + 16 * 0.015);

  // Before the first step: the sixteen dots and the top radius, its ends (160, 40) (a dot)
  // and the centre.
  ASSERT_TRUE(haveFirst);
  for (int k = 0; k < kSweepSteps; ++k) {
    const SweepDot dot = SweepDotAt(k);
    EXPECT_EQ(Pixel(first, dot.X, dot.Y), 125) << k;
  }
  for (int y = 41; y <= 100; ++y) EXPECT_EQ(Pixel(first, 160, y), 255) << y;

  // During step k: the dots before it erased, the ones after it waiting, the hand's
  // gradient rising from the dot (colour 0) towards the centre, which stays 255.
  ASSERT_EQ(middles.size(), std::size_t(kSweepSteps));
  for (int k = 0; k < kSweepSteps; ++k) {
    const pc::Frame& frame = middles[k];
    for (int j = 0; j < kSweepSteps; ++j) {
      const SweepDot dot = SweepDotAt(j);
      EXPECT_EQ(Pixel(frame, dot.X, dot.Y), j <= k ? 0 : 125) << "step " << k << " dot " << j;
    }
    EXPECT_EQ(Pixel(frame, 160, 100), 255) << k;
  }
  EXPECT_EQ(Pixel(middles[0], 101, 100), 4);  // the first hand, along the row
  EXPECT_EQ(Pixel(middles[0], 159, 100), 236);
  EXPECT_EQ(Pixel(middles[15], 160, 41), 4);  // the last hand, on the top radius
  EXPECT_EQ(Pixel(middles[15], 160, 99), 236);

  // At the end: every hand erased to colour 0, the top radius with the last one, the centre
  // pixel untouched in the radius's colour, the rest of the picture as it was.
  EXPECT_EQ(Pixel(last, 160, 100), 255);
  for (int y = 40; y < 100; ++y) EXPECT_EQ(Pixel(last, 160, y), 0) << y;
  for (int x = 100; x < 160; ++x) EXPECT_EQ(Pixel(last, x, 100), 0) << x;
  EXPECT_EQ(Pixel(last, 200, 100), kPicture);
  EXPECT_EQ(Pixel(last, 100, 40), kPicture);
  int cut = 0;
  for (int i = 0; i < 64000; ++i) cut += last.pixels[i] == 0;
  EXPECT_GT(cut, 16 * 50);
  EXPECT_LT(cut, 16 * 60);
}

}  // namespace
