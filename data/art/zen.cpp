// "zen1.pcx": a raked sand garden seen from above, three stones with rings raked around them,
// straight furrows elsewhere, lit from the upper left.
//
// The starfield shows it in its own colours for a moment, then smears it under the grey ramp
// (entry i = grey i), and the cube flashes it into its smear under the same ramp. So the
// picture uses entries 1..63 only, in one ramp whose brightness rises with the index as the
// grey ramp's does: under the greys it keeps its shape and its light.
#include <cmath>

#include "data/art/pictures.h"

namespace art {
namespace {

struct Stone {
  double x, y, radius, phase;
};
constexpr Stone kStones[3] = {{86, 118, 24, 0.4}, {214, 64, 17, 2.1}, {262, 150, 11, 4.0}};
constexpr double kFurrow = 5.0;  // pixels from ridge to ridge

double StoneEdge(const Stone& s, double angle) {
  return s.radius * (1 + 0.09 * std::sin(3 * angle + s.phase) + 0.05 * std::sin(5 * angle + 2 * s.phase));
}

// How far (x, y) lies inside stone s, as a fraction of its radius (> 0 inside).
double Inside(const Stone& s, double x, double y) {
  const double dx = x - s.x, dy = (y - s.y) * 1.15;
  return 1.0 - std::hypot(dx, dy) / StoneEdge(s, std::atan2(dy, dx));
}

}  // namespace

Picture MakeZen() {
  Picture pic{Image(320, 200), Palette{}};
  const std::vector<int> ramp = Entries(1, 1, 63);
  PaintRamp(pic.palette, ramp, Ramp{{{1, 2, 2}, {10, 12, 10}, {24, 26, 21}, {40, 40, 33}, {54, 52, 44}, {63, 61, 54}}});
  const double lx = -0.6, ly = -0.8;  // light from the upper left

  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      // Furrows: straight rows, bent into rings around each stone out to a few furrows.
      double phase = py / kFurrow, gx = 0, gy = 1;
      for (const Stone& s : kStones) {
        const double d = std::hypot(px - s.x, (py - s.y) * 1.15);
        const double reach = s.radius + 6 * kFurrow;
        if (d < reach) {
          phase = (d - s.radius) / kFurrow;
          gx = (px - s.x) / d, gy = (py - s.y) / d;
        }
      }
      const double wave = std::sin(2 * kPi * phase);
      const double facing = -(gx * lx + gy * ly);  // slope of the furrow towards the light
      double t = 0.58 + 0.16 * wave * facing + 0.05 * std::cos(2 * kPi * phase);
      // A soft light falls over the garden from the upper left.
      t += 0.12 * (1.0 - (px / 320.0 + py / 200.0)) -
           0.1 * Smooth(0.6, 1.0, std::hypot(px / 160 - 1, py / 100 - 1) / 1.3);
      // Each stone's shadow lies to the lower right; the stone itself is dark, rounded and lit.
      for (const Stone& s : kStones) {
        const double shadow = Inside(s, px - 6, py - 5);
        if (shadow > -0.15) t -= 0.22 * Smooth(-0.15, 0.15, shadow);
        const double in = Inside(s, px, py);
        if (in > 0) {
          const double nx = (px - s.x) / s.radius, ny = (py - s.y) / s.radius;
          const double nz = std::sqrt(Clamp(1 - nx * nx - ny * ny, 0.05, 1));
          const double light = Clamp(-0.6 * nx - 0.7 * ny + 0.45 * nz);
          t = 0.10 + 0.38 * light + 0.16 * std::pow(light, 8) + 0.03 * std::sin(px * 0.7 + py * 0.4);
          if (in < 0.08) t *= 0.7;  // a dark line where the stone meets the sand
        }
      }
      pic.image.at(x, y) = Shade(ramp, t, x, y, 0.7);
    }
  }
  return pic;
}

}  // namespace art
