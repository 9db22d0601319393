// "mess.tga", the warp texture: a 4 x 4 tiling of 64-pixel machine panels (riveted plates,
// circuit boards, round hatches and vent grilles), bevelled and lit from the upper left.
//
// The warps read it through 8-bit row and column offsets, so it wraps modulo 256 both ways:
// every shape lies on the 64-pixel panel grid, which divides 256, and the picture is seamless.
// The scenes show it with the colours SetTexturePalette gives entries 207..255, which are not
// in brightness order: each pixel is the entry whose colour is nearest the brightness wanted.
#include <cmath>
#include <cstdint>

#include "data/art/pictures.h"

namespace art {
namespace {

constexpr int kPanel = 64;

// A fixed mixing of the cell numbers, to vary the circuit traces from cell to cell.
std::uint32_t CellHash(int a, int b) {
  std::uint32_t h = std::uint32_t(a) * 73856093u ^ std::uint32_t(b) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return h ^ (h >> 15);
}

// A round bump of radius r at distance d, lit from the upper left: brightness change.
double Bump(double dx, double dy, double r, double height) {
  const double d = std::hypot(dx, dy);
  if (d >= r) return 0;
  const double nz = std::sqrt(1 - (d / r) * (d / r));
  return height * ((-dx - dy) / (r * 1.41) * 0.9 + nz * 0.4 - 0.2);
}

double PanelBrightness(int kind, double u, double v, int panelX, int panelY) {
  const double edge = std::fmin(std::fmin(u, kPanel - u), std::fmin(v, kPanel - v));
  double b = 0.46;
  switch (kind) {
    case 0: {  // riveted plate with a pressed groove across
      b = 0.52 - 0.08 * (u + v) / (2 * kPanel);
      const double groove = std::fabs(v - 32);
      if (groove < 3) b += groove < 1.5 ? -0.18 : 0.10;
      for (double cx : {7.0, 57.0})
        for (double cy : {7.0, 57.0}) b += Bump(u - cx, v - cy, 3.2, 0.5);
      break;
    }
    case 1: {  // circuit board: traces on an 8-pixel grid with pads where they turn
      b = 0.22;
      const int cx = int(u) / 8, cy = int(v) / 8;
      const double fu = std::fmod(u, 8.0), fv = std::fmod(v, 8.0);
      const std::uint32_t h = CellHash(panelX * 8 + cx, panelY * 8 + cy);
      const bool across = (h & 3) != 0 && cx < 7, down = ((h >> 2) & 3) == 0 && cy < 7;
      const bool trace = (across && fv > 3 && fv < 5 && fu > 4) || (down && fu > 3 && fu < 5 && fv > 4) ||
                         ((across || down) && std::hypot(fu - 4, fv - 4) < 1.6);
      if (trace) b = 0.62;
      if (((h >> 5) & 7) == 0 && cx > 0 && cx < 7 && cy > 0 && cy < 7) {  // a chip
        if (fu > 1 && fu < 7 && fv > 1 && fv < 7) b = 0.12 + 0.05 * ((fu < 2) + (fv < 2));
      }
      break;
    }
    case 2: {  // a round hatch: raised ring, bolts, a dark centre
      const double d = std::hypot(u - 32, v - 32);
      b = 0.40;
      if (d < 26 && d > 20) b = 0.5 + 0.35 * (-(u - 32) - (v - 32)) / (d * 1.41) * std::sin((d - 20) / 6 * kPi);
      if (d <= 20) b = 0.30 + 0.12 * Smooth(20, 6, d) - 0.1 * std::cos(d * 0.9) * Smooth(16, 4, d);
      if (d < 4) b = 0.08;
      for (int k = 0; k < 8; ++k) {
        const double a = k * kPi / 4;
        b += Bump(u - 32 - 23 * std::cos(a), v - 32 - 23 * std::sin(a), 2.2, 0.45);
      }
      break;
    }
    default: {  // vent grille: slanted slots in a plate
      b = 0.48;
      if (u > 8 && u < 56 && v > 8 && v < 56) {
        const double slot = std::fmod(v + 200, 6.0);
        b = slot < 2.5 ? 0.07 : (slot < 3.5 ? 0.75 : 0.42 - 0.05 * (slot - 3.5));
      }
      break;
    }
  }
  // The panel's bevel: bright on the top and left edges, dark on the bottom and right, and a
  // black seam between panels.
  if (edge < 4) {
    const bool lit = (u < 4 && u <= v && u <= kPanel - v) || (v < 4 && v < u && v <= kPanel - u);
    b = lit ? 0.78 - 0.05 * edge : 0.20 + 0.03 * edge;
  }
  if (edge < 1) b = 0.02;
  return Clamp(b);
}

}  // namespace

Picture MakeTexture() {
  Picture pic{Image(256, 256), TexturePalette()};
  static constexpr int kKinds[4][4] = {{0, 1, 2, 3}, {2, 3, 0, 1}, {1, 0, 3, 0}, {3, 2, 1, 2}};
  double brightness[256];
  for (int e = 207; e <= 255; ++e) brightness[e] = Brightness(pic.palette[e]) / 63.0;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const int px = x / kPanel, py = y / kPanel;
      const double wanted = PanelBrightness(kKinds[py][px], x % kPanel + 0.5, y % kPanel + 0.5, px, py);
      // The entry nearest in brightness, the wanted value dithered by a fraction of the
      // palette's steps so that flat gradients break into a fine pattern, not bands.
      const double target = 0.07 + 0.86 * wanted + (Bayer(x, y) - 0.5) * 0.025;
      int best = 207;
      for (int e = 208; e <= 255; ++e)
        if (std::fabs(brightness[e] - target) < std::fabs(brightness[best] - target)) best = e;
      pic.image.at(x, y) = std::uint8_t(best);
    }
  }
  return pic;
}

}  // namespace art
