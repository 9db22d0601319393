// Previews: each picture under each palette the show gives it, with a sketch of what the
// scene draws over it (the sweep's dots, radius, hand and fan; grey helix lines; the
// scroller's text colour and the sprite in its box).
#include "data/art/previews.h"

#include <cmath>
#include <cstdlib>

namespace art {
namespace {

// The show's error-term line: max(|dx|, |dy|) pixels from (x1, y1), the end point left out;
// `colour(i)` gives the colour of pixel i.
template <typename Colour>
void Line(Image& image, int x1, int y1, int x2, int y2, Colour colour) {
  const int dx = x2 - x1, dy = y2 - y1;
  const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
  const int adx = std::abs(dx), ady = std::abs(dy);
  const bool xMajor = adx > ady;
  const int m = xMajor ? adx : ady, n = xMajor ? ady : adx;
  int e = m / 2, x = x1, y = y1;
  for (int i = 0; i < (m > 0 ? m : 1); ++i) {
    if (x >= 0 && x < image.width && y >= 0 && y < image.height) image.at(x, y) = colour(i);
    e += n;
    if (e < m) {
      x += xMajor ? sx : 0;
      y += xMajor ? 0 : sy;
    } else {
      e -= m;
      x += sx;
      y += sy;
    }
  }
}

Image Tiled(const Image& tile, int across, int down) {
  Image out(tile.width * across, tile.height * down);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) out.at(x, y) = tile.at(x % tile.width, y % tile.height);
  return out;
}

}  // namespace

bool WritePreviews(const std::string& folder, const Picture& auvod, const Picture& master, const Picture& zen,
                   const Picture& texture, const Picture& never, const std::array<Image, 4>& sprites) {
  bool ok = true;
  auto write = [&](const char* name, const Image& image, const Palette& palette) {
    ok = WriteFile(folder + "/" + name + ".ppm", EncodePpm(image, palette)) && ok;
  };

  write("auvod", auvod.image, auvod.palette);
  {  // The sweep at its eleventh step: ten hands erased, the eleventh drawn in its gradient.
    Image sweep = auvod.image;
    int dots[16][2];
    for (int k = 0; k < 16; ++k) {
      const double a = k * 1.57 / 15;
      dots[k][0] = 160 - int(std::nearbyint(60 * std::cos(a)));
      dots[k][1] = 100 - int(std::nearbyint(60 * std::sin(a)));
      sweep.at(dots[k][0], dots[k][1]) = 125;
    }
    Line(sweep, 160, 100, 160, 40, [](int) { return std::uint8_t(255); });
    for (int k = 0; k <= 10; ++k) {
      sweep.at(dots[k][0], dots[k][1]) = 0;
      if (k < 10) {
        Line(sweep, dots[k][0], dots[k][1], 160, 100, [](int) { return std::uint8_t(0); });
      } else {
        Line(sweep, dots[k][0], dots[k][1], 160, 100, [](int i) { return std::uint8_t(4 * i); });
      }
    }
    write("auvod-sweep", sweep, auvod.palette);
  }

  write("master-own", master.image, master.palette);
  {  // Under the helix scene's palette, with grey segments where the two helices turn.
    Image helix = master.image;
    for (int k = 0; k < 40; ++k) {
      const double a = k * 0.45, b = (k + 1) * 0.45;
      const std::uint8_t grey = std::uint8_t(7 + (k * 56) / 39);
      auto point = [](double t, double cx, double cy, double s) {
        return std::array<int, 2>{int(cx + s * 50 * std::cos(t)), int(cy - s * 80 + s * 4 * t)};
      };
      for (double s : {1.0, 0.5}) {
        const double cx = s == 1.0 ? 244 : 92, cy = s == 1.0 ? 80 : 40;
        const auto p = point(a, cx, cy + 80 * s, s), q = point(b, cx, cy + 80 * s, s);
        Line(helix, p[0], p[1], q[0], q[1], [&](int) { return grey; });
      }
    }
    write("master-helix", helix, UnderGreyRamp(master.palette));
  }

  {
    Palette starfield = zen.palette;  // the zen palette, texture colours and black entry 0
    const Palette tex = TexturePalette();
    for (int i = 207; i < 256; ++i) starfield[i] = tex[i];
    starfield[0] = Rgb{};
    write("zen-own", zen.image, starfield);
    write("zen-grey", zen.image, UnderGreyRamp(BlueWhiteRamp()));
    write("zen-bluewhite", zen.image, BlueWhiteRamp());
  }

  write("mess", texture.image, texture.palette);
  write("mess-tiled", Tiled(texture.image, 2, 2), texture.palette);

  {  // The end: a run of text colour in the strip and the first sprite frame in its box.
    Image end = never.image;
    for (int x = 4; x < 220; ++x)
      for (int y = 102; y < 114; ++y)
        if ((x / 2) % 5 != 0 && ((x / 9) % 7 != 6) && ((y - 102) % 11 != 10 || x % 3 == 0))
          end.at(x, y) = kNeverTextColour;
    for (int y = 82; y < 156; ++y)
      for (int x = 234; x < 313; ++x) end.at(x, y) = 0;
    for (int y = 0; y < 76; ++y)
      for (int x = 0; x < 81; ++x)
        if (sprites[0].at(x, y)) end.at(233 + x, 82 + y) = sprites[0].at(x, y);
    write("never-own", never.image, never.palette);
    write("never-scroller", end, never.palette);

    Image strip(4 * 85, 77, 0);
    for (int k = 0; k < 4; ++k)
      for (int y = 0; y < 77; ++y)
        for (int x = 0; x < 81; ++x) strip.at(k * 85 + x, y) = sprites[k].at(x, y);
    write("sprites", strip, never.palette);
  }
  return ok;
}

}  // namespace art
