// "auvod.pcx", the title: a gold dial ring around the screen centre over a violet dusk with a
// grid floor, "MODE" in condensed steel chrome on its left and a large "13" on its right.
//
// The opening sweep draws on this picture with its own palette in force: the hand in colours
// 0, 4, 8 .. 236 from a dot on the radius-60 quarter circle to the centre (160, 100), the
// dots in 125, the top radius in 255, and it erases with colour 0. So the multiples of 4 are
// a fire ramp from black through red and orange to white, 125 is a bright cyan and 255 white,
// and the dial face inside the ring is a mid-dark steel on which both the hand and the black
// fan it leaves behind read clearly. The picture itself uses the other entries, and the fire
// ramp only for the ring, away from the hand.
#include <cmath>

#include "data/art/pictures.h"

namespace art {
namespace {

constexpr int kDotColour = 125;
constexpr int kRadiusColour = 255;
constexpr double kCentreX = 160, kCentreY = 100;
constexpr double kRingInner = 65, kRingOuter = 77;
constexpr int kHorizon = 150;

struct Stroke {
  double ax, ay, bx, by;
};

// The letters on a 10 x 16 grid, as strokes: angular, chamfered shapes.
const std::vector<Stroke>& Letter(char c) {
  static const std::vector<Stroke> kM = {{0, 16, 0, 0}, {0, 0, 5, 10}, {5, 10, 10, 0}, {10, 0, 10, 16}};
  static const std::vector<Stroke> kO = {{2, 0, 8, 0},   {8, 0, 10, 2},  {10, 2, 10, 14}, {10, 14, 8, 16},
                                         {8, 16, 2, 16}, {2, 16, 0, 14}, {0, 14, 0, 2},   {0, 2, 2, 0}};
  static const std::vector<Stroke> kD = {{0, 0, 0, 16},   {0, 0, 7, 0},    {7, 0, 10, 3},
                                         {10, 3, 10, 13}, {10, 13, 7, 16}, {7, 16, 0, 16}};
  static const std::vector<Stroke> kE = {{0, 0, 0, 16}, {0, 0, 10, 0}, {0, 8, 7, 8}, {0, 16, 10, 16}};
  static const std::vector<Stroke> k1 = {{5, 0, 5, 16}, {5, 0, 1.5, 3.5}, {1.5, 16, 8.5, 16}};
  static const std::vector<Stroke> k3 = {{0, 0, 8, 0},   {8, 0, 10, 2},    {10, 2, 10, 6},  {10, 6, 8, 8}, {8, 8, 3, 8},
                                         {8, 8, 10, 10}, {10, 10, 10, 14}, {10, 14, 8, 16}, {8, 16, 0, 16}};
  switch (c) {
    case 'M': return kM;
    case 'O': return kO;
    case 'D': return kD;
    case 'E': return kE;
    case '1': return k1;
    default: return k3;
  }
}

struct Word {
  const char* text;
  double left, top, unitX, unitY, gap;
};

// Distance from (x, y) to the strokes of a word, in pixels.
double WordDistance(const Word& w, double x, double y) {
  double best = 1e9;
  double left = w.left;
  for (const char* c = w.text; *c; ++c) {
    for (const Stroke& s : Letter(*c))
      best = std::fmin(best, SegmentDistance(x, y, left + s.ax * w.unitX, w.top + s.ay * w.unitY, left + s.bx * w.unitX,
                                             w.top + s.by * w.unitY));
    left += 10 * w.unitX + w.gap;
  }
  return best;
}

}  // namespace

Picture MakeAuvod() {
  Picture pic{Image(320, 200), Palette{}};
  Palette& pal = pic.palette;

  // The hand's fire ramp on 0, 4 .. 236, then white-hot 240 .. 252.
  const std::vector<int> fire = Entries(0, 4, 64);
  PaintRamp(pal, Entries(0, 4, 60),
            Ramp{{{0, 0, 0}, {22, 2, 6}, {44, 8, 4}, {60, 26, 4}, {63, 44, 10}, {63, 58, 28}, {63, 63, 54}}});
  for (int e = 240; e <= 252; e += 4) pal[e] = Rgb{63, 63, std::uint8_t(56 + (e - 240) / 2)};
  // Dusk sky on 4k + 1 (125 excepted), steel chrome on 4k + 2, the floor on 4k + 3 (255 excepted).
  const std::vector<int> sky = Entries(1, 4, 64, {kDotColour});
  const std::vector<int> steel = Entries(2, 4, 64);
  const std::vector<int> floor = Entries(3, 4, 64, {kRadiusColour});
  PaintRamp(pal, sky,
            Ramp{{{0, 0, 5}, {4, 2, 14}, {12, 4, 26}, {26, 6, 34}, {44, 10, 36}, {58, 26, 34}, {63, 44, 38}}});
  PaintRamp(pal, steel, Ramp{{{1, 2, 6}, {8, 12, 22}, {18, 26, 40}, {34, 44, 56}, {50, 58, 63}, {63, 63, 63}}});
  PaintRamp(pal, floor, Ramp{{{0, 0, 2}, {4, 1, 10}, {12, 3, 24}, {24, 8, 40}, {34, 30, 58}, {52, 60, 63}}});
  pal[kDotColour] = Rgb{20, 63, 63};
  pal[kRadiusColour] = Rgb{63, 63, 63};

  const Word mode{"MODE", 7, 79, 1.5, 2.6, 3.5};
  const Word thirteen{"13", 249, 79, 2.6, 2.6, 6};
  constexpr double kStrokeHalf = 2.4;

  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double dx = px - kCentreX, dy = py - kCentreY;
      const double r = std::sqrt(dx * dx + dy * dy);
      std::uint8_t colour;

      // Background: the sky glows towards the horizon behind the dial; below it a grid floor
      // runs into the distance.
      if (y < kHorizon) {
        const double t = double(y) / kHorizon;
        const double gx = (px - kCentreX) / 150.0, gy = (kHorizon - py) / 70.0;
        const double glow = std::exp(-(gx * gx + gy * gy) * 1.4);
        colour = Shade(sky, 0.08 + 0.45 * t * t + 0.5 * glow * t, x, y);
      } else {
        const double depth = 24.0 / (py - kHorizon);  // distance along the floor
        const double u = (px - kCentreX) * depth / 24.0;
        const double across = std::fabs(u / 1.2 - std::floor(u / 1.2 + 0.5)) * 1.2;
        const double along = std::fabs(depth / 2.0 - std::floor(depth / 2.0 + 0.5)) * 2.0;
        // Line coverage from the floor's footprint of one pixel, across and along.
        // Lines closer together than a few pixels fade out instead of beating against the
        // pixel grid.
        const double acrossPx = depth / 24.0, alongPx = depth * depth / 24.0;
        const double line =
            std::fmax(Clamp(1.0 - across / acrossPx) * Smooth(0.3, 0.1, acrossPx) * Smooth(11, 22, py - kHorizon),
                      Clamp(1.0 - along / alongPx) * Smooth(0.45, 0.2, alongPx));
        const double fog = std::exp(-depth * 0.06);
        const double base = 0.12 + 0.35 * (1.0 - fog);
        colour = Shade(floor, base + Clamp(line) * (0.55 * fog + 0.3), x, y);
      }

      // The title's drop shadow on the background.
      const double shadowM = WordDistance(mode, px - 3, py - 3), shadowT = WordDistance(thirteen, px - 3, py - 3);
      if (std::fmin(shadowM, shadowT) < kStrokeHalf + 0.5 && r > kRingOuter + 2) colour = sky[2];

      // The dial: a gold ring lit from the upper left, the face inside in dark steel.
      if (r < kRingOuter + 3 && r >= kRingOuter) colour = floor[1];  // a dark rim around the ring
      if (r < kRingOuter && r >= kRingInner) {
        const double s = (r - (kRingInner + kRingOuter) / 2) / ((kRingOuter - kRingInner) / 2);
        const double h = std::sqrt(Clamp(1 - s * s));
        const double nx = s * dx / r, ny = s * dy / r, nz = h;
        const double lx = -0.55, ly = -0.65, lz = 0.52;
        const double diffuse = Clamp(nx * lx + ny * ly + nz * lz);
        const double specular = std::pow(Clamp(2 * diffuse * nz - lz), 12.0);
        colour = Shade(fire, 0.30 + 0.50 * diffuse + 0.35 * specular, x, y);
      } else if (r < kRingInner) {
        // Face: a soft light from the upper left, two fine grooves, hour marks outside the
        // quarter that the sweep uses.
        const double light = 0.30 - 0.06 * ((dx + dy) / kRingInner) - 0.05 * (r / kRingInner);
        double t = light;
        if (std::fabs(r - 44) < 0.7 || std::fabs(r - 24) < 0.7) t -= 0.07;
        const double angle = std::atan2(dy, dx);  // screen angle, y downwards
        const double hour = angle / (kPi / 6);
        const bool inSweep = dx <= 0.5 && dy <= 0.5;
        if (!inSweep && r > 52 && r < 61 && std::fabs(hour - std::floor(hour + 0.5)) * (kPi / 6) * r < 1.1) t = 0.82;
        if (r < 5) t = 0;  // the hub is drawn in gold below
        colour = Shade(steel, t, x, y, 0.6);
        if (r < 5) colour = Shade(fire, 0.55 + 0.4 * Clamp(1 - (dx + dy + 5) / 10), x, y);
        if (r < 5 && r >= 4) colour = fire[14];
      }

      // The lettering: steel chrome, bright sky above a dark horizon band and a lit floor
      // below, with a bevel lit from the upper left.
      for (const Word* w : {&mode, &thirteen}) {
        const double d = WordDistance(*w, px, py);
        if (d < kStrokeHalf + 0.9) {
          const double v = (py - w->top) / (16 * w->unitY);
          double t = v < 0.52 ? 0.95 - 0.75 * Smooth(0.0, 0.52, v) : 0.3 + 0.55 * Smooth(0.52, 1.0, v);
          const double ex = WordDistance(*w, px + 1, py) - WordDistance(*w, px - 1, py);
          const double ey = WordDistance(*w, px, py + 1) - WordDistance(*w, px, py - 1);
          t += 0.18 * (-ex - ey) * Clamp(d / kStrokeHalf);
          colour = d < kStrokeHalf ? Shade(steel, t, x, y, 0.5) : floor[2];  // a dark outline
        }
      }
      pic.image.at(x, y) = colour;
    }
  }
  return pic;
}

}  // namespace art
