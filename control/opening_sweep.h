// opening_sweep.h: the silent first scene, drawn straight onto the title picture on the
// Screen. Sixteen dots mark a quarter circle of radius 60 around (160, 100), from its left
// end to its top; then a hand with a rising gradient sweeps from dot to dot, one second per
// step, and leaves a fan of colour-0 lines behind. It makes no key test and changes no
// palette entry.
#pragma once

#include <cstdint>

constexpr int kSweepSteps = 16;
constexpr std::int16_t kSweepCentreX = 160, kSweepCentreY = 100;

struct SweepDot {
  std::int16_t X, Y;
};

// Dot k: (160 - R(60 cos a), 100 - R(60 sin a)) with a = k * 1.57 / 15, R rounding halves
// to even. Dot 0 is (100, 100), dot 15 (160, 40).
SweepDot SweepDotAt(int k);

// The whole scene: a little over 16 seconds.
void OpeningSweep();
