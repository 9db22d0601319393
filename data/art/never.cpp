// "never.pcx", the end picture, and the four frames of the turning crystal beside it.
//
// The end scroller moves its text through the strip x 0..223, y 100..115 in colour 200 on
// colour 0, and draws the sprite in the box x 233..313, y 82..157 after clearing most of it
// to colour 0. So entry 0 is black, entry 200 a bright warm white used nowhere else, and both
// places are plain colour 0 inside bevelled frames: a dark planet rises from the lower left
// into a deep blue night with a few stars, and the frames sit over it like instrument glass.
//
// The sprite is an octahedral crystal turning about its upright axis, a quarter of its
// four-fold turn over the four frames, so that the animation loops. It stays inside the
// part of the box that is cleared before every frame (columns 1..79, rows 0..73 of the
// frame); its 77th row, never shown, is empty.
#include <cmath>

#include "data/art/pictures.h"

namespace art {
namespace {

const std::vector<int> kSpace = Entries(1, 1, 63);
const std::vector<int> kPlanet = Entries(64, 1, 64);
const std::vector<int> kFrame = Entries(128, 1, 32);
const std::vector<int> kCrystal = Entries(160, 1, 40);
const std::vector<int> kStar = Entries(201, 1, 24);

struct Box {
  int left, top, right, bottom;  // inclusive
};
constexpr Box kStrip{0, 100, 223, 115};
constexpr Box kSpriteBox{233, 82, 313, 157};

bool InBox(const Box& b, int x, int y, int margin = 0) {
  return x >= b.left - margin && x <= b.right + margin && y >= b.top - margin && y <= b.bottom + margin;
}

std::uint32_t Mix32(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  return h ^ (h >> 16);
}

}  // namespace

Picture MakeNever() {
  Picture pic{Image(320, 200), Palette{}};
  Palette& pal = pic.palette;
  pal[0] = Rgb{0, 0, 0};
  PaintRamp(pal, kSpace, Ramp{{{0, 0, 3}, {1, 2, 9}, {3, 6, 18}, {8, 12, 28}, {18, 22, 40}}});
  PaintRamp(pal, kPlanet, Ramp{{{0, 0, 1}, {2, 4, 8}, {4, 12, 18}, {10, 26, 30}, {30, 48, 50}, {58, 63, 63}}});
  PaintRamp(pal, kFrame, Ramp{{{2, 2, 5}, {10, 12, 18}, {24, 28, 36}, {46, 50, 56}, {63, 63, 63}}});
  PaintRamp(pal, kCrystal, Ramp{{{4, 0, 10}, {14, 2, 30}, {34, 6, 46}, {54, 20, 56}, {62, 44, 62}, {63, 63, 63}}});
  PaintRamp(pal, kStar, Ramp{{{10, 14, 26}, {30, 36, 50}, {63, 63, 63}}});
  pal[kNeverTextColour] = Rgb{63, 60, 44};

  constexpr double kPlanetX = 40, kPlanetY = 330, kPlanetR = 250;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      // Night: darkest at the top, a faint blue haze over the planet's limb.
      const double dp = std::hypot(px - kPlanetX, py - kPlanetY);
      const double haze = std::exp(-std::fabs(dp - kPlanetR) / 14.0);
      std::uint8_t c = Shade(kSpace, 0.08 + 0.22 * (py / 200.0) + 0.55 * haze * (dp > kPlanetR), x, y, 0.7);
      // Stars: sparse, a few brighter ones, none near the strip or the box.
      const std::uint32_t h = Mix32(std::uint32_t(y * 320 + x) * 2654435761u + 17u);
      if (dp > kPlanetR + 3 && h % 331 == 0 && !InBox(kStrip, x, y, 6) && !InBox(kSpriteBox, x, y, 8))
        c = std::uint8_t(kStar[(h >> 12) % kStar.size()]);
      if (dp <= kPlanetR) {
        // The planet's night side, lit along its rim from a sun behind it to the upper right.
        const double nx = (px - kPlanetX) / kPlanetR, ny = (py - kPlanetY) / kPlanetR;
        const double rim = std::pow(Clamp(dp / kPlanetR), 30.0);
        const double towardsSun = Clamp(0.5 + 0.8 * nx - 0.3 * ny);
        const double bands = 0.04 * std::sin(py * 0.35 + 6 * std::sin(px * 0.01));
        c = Shade(kPlanet, 0.06 + 0.7 * rim * towardsSun + bands * (1 - rim), x, y, 0.8);
      }
      // The frames: a bevel two pixels out of each calm area, a dark gap, then colour 0.
      for (const Box& b : {kStrip, kSpriteBox}) {
        if (InBox(b, x, y, 4) && !InBox(b, x, y, 1)) {
          const bool outer = !InBox(b, x, y, 3);
          const bool lit = y < b.top || x < b.left;
          c = std::uint8_t(kFrame[outer ? (lit ? 26 : 10) : (lit ? 18 : 6)]);
        }
        if (InBox(b, x, y, 1)) c = 0;
      }
      pic.image.at(x, y) = c;
    }
  }
  return pic;
}

std::array<Image, 4> MakeSprites() {
  std::array<Image, 4> frames{Image(81, 77), Image(81, 77), Image(81, 77), Image(81, 77)};
  constexpr double kCx = 40, kCy = 37, kHalfWidth = 26, kHalfHeight = 35;
  const double lx = -0.5, ly = -0.6, lz = 0.62;  // light from the upper left, in front
  for (int k = 0; k < 4; ++k) {
    const double turn = k * (kPi / 2) / 4;  // a quarter turn over the loop
    const double ct = std::cos(turn), st = std::sin(turn);
    for (int y = 0; y < 74; ++y) {
      for (int x = 1; x < 80; ++x) {
        const double sx = x + 0.5 - kCx, sy = y + 0.5 - kCy;
        // Cast a ray from the viewer into the crystal |X| + |Y| + |Z| <= 1 (scaled axes),
        // turned about its upright axis; the first point inside is its front face.
        for (double sz = kHalfWidth + 1; sz > -kHalfWidth - 1; sz -= 0.25) {
          const double X = (sx * ct + sz * st) / kHalfWidth, Y = sy / kHalfHeight;
          const double Z = (-sx * st + sz * ct) / kHalfWidth;
          if (std::fabs(X) + std::fabs(Y) + std::fabs(Z) > 1) continue;
          // The face normal in the crystal's axes, turned back to the view.
          const double ox = (X >= 0 ? 1 : -1) / kHalfWidth, oy = (Y >= 0 ? 1 : -1) / kHalfHeight;
          const double oz = (Z >= 0 ? 1 : -1) / kHalfWidth;
          double nx = ox * ct - oz * st, ny = oy, nz = ox * st + oz * ct;
          const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
          nx /= len, ny /= len, nz /= len;
          const double diffuse = Clamp(nx * lx + ny * ly + nz * lz);
          const double specular = std::pow(Clamp(2 * diffuse * nz - lz), 16.0);
          // Edges between faces catch the light.
          const double ax = std::fabs(X), az = std::fabs(Z), ay = std::fabs(Y);
          const double edge = std::fmin(std::fmin(ax, az), ay) * kHalfWidth;
          double t = 0.12 + 0.6 * diffuse + 0.3 * specular + (edge < 0.9 ? 0.25 : 0.0);
          frames[k].at(x, y) = Shade(kCrystal, t, x, y, 0.6);
          break;
        }
      }
    }
  }
  return frames;
}

}  // namespace art
