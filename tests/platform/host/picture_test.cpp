// The window's own sharp scaling (used where SDL draws in software): it must give what the
// two steps it stands for give, a nearest-neighbour enlargement to the whole multiple and a
// linear smoothing of that to the rectangle, on every shape of window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/host/picture.h"

namespace {

using pc::Layout;

// A picture whose neighbouring pixels all differ: any misplaced tap shows.
std::vector<std::uint32_t> Pattern(int width, int height) {
  std::vector<std::uint32_t> p(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
          0xFF000000u | std::uint32_t((x * 37 + y * 11) & 0xFF) << 16 | std::uint32_t((x * 5 + y * 71) & 0xFF) << 8 |
          std::uint32_t((x ^ y) * 13 & 0xFF);
  return p;
}

// The two steps done the slow way: the enlarged picture built whole, then sampled at each
// output pixel's centre with bilinear weights (edges held).
std::uint32_t Reference(const std::vector<std::uint32_t>& p, int width, int height, const Layout& l, int x, int y) {
  const int kx = l.sharpWidth / width, ky = l.sharpHeight / height;
  auto sharp = [&](int sx, int sy) {
    sx = std::clamp(sx, 0, l.sharpWidth - 1);
    sy = std::clamp(sy, 0, l.sharpHeight - 1);
    return p[std::size_t(sy / ky) * std::size_t(width) + std::size_t(sx / kx)];
  };
  const double fx = std::clamp((x + 0.5) * l.sharpWidth / l.width - 0.5, 0.0, double(l.sharpWidth - 1));
  const double fy = std::clamp((y + 0.5) * l.sharpHeight / l.height - 0.5, 0.0, double(l.sharpHeight - 1));
  const int x0 = int(fx), y0 = int(fy);
  const double ax = fx - x0, ay = fy - y0;
  std::uint32_t out = 0xFF000000u;
  for (int shift : {0, 8, 16}) {
    auto c = [&](int sx, int sy) { return double((sharp(sx, sy) >> shift) & 0xFF); };
    const double top = c(x0, y0) * (1 - ax) + c(x0 + 1, y0) * ax;
    const double bottom = c(x0, y0 + 1) * (1 - ax) + c(x0 + 1, y0 + 1) * ax;
    out |= std::uint32_t(std::lround(top * (1 - ay) + bottom * ay)) << shift;
  }
  return out;
}

TEST(SharpScaling, GivesTheEnlargementSmoothedOnEveryShapeOfWindow) {
  struct Case {
    const char* name;
    int pictureW, pictureH, windowW, windowH;
  };
  const Case cases[] = {
      {"mode 13h, 1280 x 960: whole columns, rows blended", 320, 200, 1280, 960},
      {"mode 13h, 1000 x 750: both blended", 320, 200, 1000, 750},
      {"mode 13h, exact 3 x: copies only", 320, 200, 960, 600},
      {"text mode in 1280 x 1024, letterboxed", 720, 400, 1280, 1024},
      {"smaller than the picture", 320, 200, 300, 225},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint32_t> picture = Pattern(c.pictureW, c.pictureH);
    const Layout l = pc::LayoutFor(c.windowW, c.windowH, c.pictureW, c.pictureH);
    const std::size_t pitch = std::size_t(l.width) * 4 + 64;  // rows apart, as a texture's are
    std::vector<std::uint32_t> out(pitch / 4 * std::size_t(l.height), 0);
    pc::SharpScaling scaling;
    for (int pass = 0; pass < 2; ++pass) {  // the second reuses the kept taps
      pc::ScaleSharp(picture.data(), c.pictureW, c.pictureH, l, scaling, out.data(), pitch);
      int worst = 0;
      for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) {
          const std::uint32_t got = out[std::size_t(y) * (pitch / 4) + std::size_t(x)];
          const std::uint32_t want = Reference(picture, c.pictureW, c.pictureH, l, x, y);
          ASSERT_EQ(got >> 24, 0xFFu) << c.name;
          for (int shift : {0, 8, 16})
            worst = std::max(worst, std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)));
        }
      // Weights in 1/256 and each of the two blends rounded down: up to three levels from the
      // exact blend; a wrong tap would be tens of levels off in this pattern.
      EXPECT_LE(worst, 3) << c.name << " (pass " << pass << ")";
    }
  }
}

TEST(SharpScaling, AnExactMultipleIsThePixelsRepeated) {
  const std::vector<std::uint32_t> picture = Pattern(320, 200);
  const Layout exact{0, 0, 960, 600, 960, 600};
  std::vector<std::uint32_t> out(960 * 600);
  pc::SharpScaling scaling;
  pc::ScaleSharp(picture.data(), 320, 200, exact, scaling, out.data(), 960 * 4);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 960; ++x)
      ASSERT_EQ(out[std::size_t(y) * 960 + std::size_t(x)], picture[std::size_t(y / 3) * 320 + std::size_t(x / 3)])
          << x << "," << y;
}

}  // namespace
