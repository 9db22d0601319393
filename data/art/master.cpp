// "master.pcx", behind the point helix: a lake at dusk between mountain ridges, the sun low on
// the left, the sky and the hills darkening to the right.
//
// During the helix scene entries 0..63 are a grey ramp and only 64..255 keep the picture's
// colours, so the picture uses 64..255 alone. The helix turns in greys on the right around
// (244, 80) and at half size in the upper left: both places are dark night sky, and the light
// of the picture (the sun and its glitter on the water) lies low and left of the centre.
#include <cmath>

#include "data/art/pictures.h"

namespace art {
namespace {

constexpr double kHorizon = 132;
constexpr double kSunX = 104, kSunY = 99, kSunRadius = 12;

const std::vector<int> kSky = Entries(64, 1, 64);
const std::vector<int> kFar = Entries(128, 1, 16);
const std::vector<int> kMid = Entries(144, 1, 16);
const std::vector<int> kNear = Entries(160, 1, 16);
const std::vector<int> kWater = Entries(176, 1, 48);
const std::vector<int> kSun = Entries(224, 1, 32);

// Ridge heights: a few sines per layer, so the shapes are broad and calm.
double Ridge(int layer, double x) {
  switch (layer) {
    case 0: return 104 - 10 * std::sin(x * 0.021 + 1.0) - 5 * std::sin(x * 0.057 + 0.3) - 2 * std::sin(x * 0.13);
    case 1:
      return 116 - 14 * std::sin(x * 0.016 + 2.2) * Smooth(40, 200, x) - 4 * std::sin(x * 0.071 + 1.7) -
             1.5 * std::sin(x * 0.19 + 0.4);
    default: return 127 - 30 * Smooth(190, 320, x) - 3 * std::sin(x * 0.09 + 0.8) - 1.2 * std::sin(x * 0.23);
  }
}

// The scene above the water at (x, y): the palette entry, with y < kHorizon.
std::uint8_t Above(double x, double y, int px, int py) {
  const double sx = (x - kSunX) / 120.0, sy = (y - kSunY) / 60.0;
  const double glow = std::exp(-(sx * sx + sy * sy) * 2.2);
  const double dusk = 0.05 + 0.55 * std::pow(y / kHorizon, 2.2);  // brighter towards the horizon
  const double right = 0.35 * Smooth(150, 320, x);                // and darker to the right
  const std::vector<int>* ramp = &kSky;
  double t = Clamp(dusk + 0.5 * glow - right * (1 - glow));
  for (int layer = 0; layer < 3; ++layer) {
    const double top = Ridge(layer, x);
    if (y < top) continue;
    const double slope = Ridge(layer, x + 1) - Ridge(layer, x - 1);  // > 0: the face looks left
    const double rim = std::exp(-(y - top) / 2.5);                   // the lit edge of the ridge
    const double haze = Smooth(top, kHorizon, y);
    const double sunSide = Clamp(1.0 - std::fabs(x - kSunX) / 160.0);
    if (layer == 0) ramp = &kFar, t = 0.35 + 0.4 * sunSide + 0.25 * rim - 0.2 * right + 0.15 * haze;
    if (layer == 1)
      ramp = &kMid, t = 0.25 + 0.3 * Clamp(slope) * sunSide + 0.35 * rim * sunSide - 0.2 * right + 0.2 * haze;
    if (layer == 2) ramp = &kNear, t = 0.2 + 0.25 * rim * sunSide + 0.15 * Clamp(slope) - 0.2 * right;
  }
  const double sd = std::hypot(x - kSunX, (y - kSunY) * 1.1);
  if (ramp == &kSky && sd < kSunRadius) return Shade(kSun, 0.55 + 0.45 * (1 - sd / kSunRadius), px, py);
  return Shade(*ramp, t, px, py, 0.8);
}

}  // namespace

Picture MakeMaster() {
  Picture pic{Image(320, 200), Palette{}};
  Palette& pal = pic.palette;
  PaintRamp(
      pal, kSky,
      Ramp{{{1, 1, 6}, {4, 3, 14}, {12, 5, 24}, {28, 8, 28}, {46, 14, 22}, {58, 30, 12}, {63, 50, 26}, {63, 60, 44}}});
  PaintRamp(pal, kFar, Ramp{{{12, 6, 20}, {28, 12, 30}, {48, 22, 34}, {58, 36, 36}}});
  PaintRamp(pal, kMid, Ramp{{{4, 3, 10}, {12, 6, 18}, {28, 10, 22}, {50, 22, 18}}});
  PaintRamp(pal, kNear, Ramp{{{0, 0, 2}, {3, 2, 7}, {8, 5, 12}, {30, 14, 12}}});
  PaintRamp(pal, kWater,
            Ramp{{{0, 1, 4}, {3, 4, 12}, {10, 8, 22}, {26, 12, 26}, {46, 20, 20}, {60, 38, 14}, {63, 58, 36}}});
  PaintRamp(pal, kSun, Ramp{{{56, 30, 8}, {63, 44, 14}, {63, 56, 30}, {63, 63, 52}}});

  Palette lookup = pal;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (y < kHorizon) {
        pic.image.at(x, y) = Above(x + 0.5, y + 0.5, x, y);
        continue;
      }
      // The water mirrors the scene, rippled more strongly towards the viewer, darker and
      // bluer, with the sun's glitter in broken lines beneath it.
      const double below = y + 0.5 - kHorizon;
      const double ripple = std::sin(below * 1.7 + std::sin(x * 0.05) * 2.0) * (0.4 + below * 0.05);
      const double mirrorY = Clamp(kHorizon - below * 0.9, 0, kHorizon - 1);
      const double reflected = Brightness(lookup[Above(x + 0.5 + ripple, mirrorY, x, y)]) / 63.0;
      const double fade = 1.0 - 0.45 * Smooth(0, 68, below);
      double t = 0.08 + 0.75 * reflected * fade - 0.12 * Smooth(180, 320, x);
      const double width = 10 + below * 0.9;
      const double column = std::exp(-std::pow((x + 0.5 - kSunX) / width, 2.0));
      const double sparkle =
          Smooth(0.55, 0.95,
                 std::sin(below * 1.3 + std::sin(x * 0.53 + below * 0.21) * 1.6) * std::sin(x * 0.11 + below * 0.4));
      t += column * sparkle * (0.75 - 0.4 * Smooth(0, 68, below));
      pic.image.at(x, y) = Shade(kWater, t, x, y, 0.8);
    }
  }
  for (int i = 0; i < 64; ++i) pal[i] = Rgb{};  // unused: the grey ramp replaces them
  return pic;
}

}  // namespace art
