// The opening sweep over the title picture.
#include "control/opening_sweep.h"

#include <cmath>

#include "control/services.h"
#include "gfx/display.h"
#include "gfx/raster.h"
#include "gfx/trig.h"

namespace {

constexpr std::uint8_t kDotColour = 125;
constexpr std::uint8_t kHandColour = 255;  // the top radius and the hand's first drawing
constexpr std::uint8_t kErased = 0;

// The nearest integer, halves to even (the default rounding mode).

}  // namespace

SweepDot SweepDotAt(int k) {
  // Counted from k rather than stepped, so the last angle is exactly 1.57: a little less
  // than a quarter turn, which still rounds onto the top radius.
  const double angle = k * 1.57 / 15;
  return {static_cast<std::int16_t>(kSweepCentreX - RoundHalfEven(60 * std::cos(angle))),
          static_cast<std::int16_t>(kSweepCentreY - RoundHalfEven(60 * std::sin(angle)))};
}

void OpeningSweep() {
  for (int k = 0; k < kSweepSteps; ++k) {
    const SweepDot dot = SweepDotAt(k);
    PutPixel(dot.X, dot.Y, kDotColour, Screen);
  }
  DrawLine(kSweepCentreX, kSweepCentreY, kSweepCentreX, kSweepCentreY - 60, kHandColour, Screen);

  for (int k = 0; k < kSweepSteps; ++k) {
    const SweepDot dot = SweepDotAt(k);
    WaitRetrace();
    DrawLine(dot.X, dot.Y, kSweepCentreX, kSweepCentreY, kHandColour, Screen);
    PutPixel(dot.X, dot.Y, kErased, Screen);
    // The hand: colours rising from the dot towards the centre, over the line just drawn.
    // DrawLine never writes its end point, so no hand reaches the centre pixel, which keeps
    // the top radius's colour until the timeline clears the screen.
    DrawShadedLine(dot.X, dot.Y, kSweepCentreX, kSweepCentreY, Screen);
    DelayMs(1000);
    DrawLine(dot.X, dot.Y, kSweepCentreX, kSweepCentreY, kErased, Screen);
  }
}
