// The show's fixed palettes, as the scenes set them, and the square-root table.
#include "data/art/pictures.h"
#include "gfx/texture_colours.h"

namespace art {

Palette TexturePalette() {
  Palette p{};
  for (int k = 0; k < kTextureColourCount; ++k)
    p[255 - k] = Rgb{kTextureColours[k][0], kTextureColours[k][0], kTextureColours[k][1]};
  return p;
}

Palette UnderGreyRamp(Palette palette) {
  for (int i = 0; i < 64; ++i) palette[i] = Rgb{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
  return palette;
}

Palette BlueWhiteRamp() {
  Palette p{};
  for (int i = 0; i <= 20; ++i) p[i] = Rgb{std::uint8_t(i), std::uint8_t(i), std::uint8_t(3 * i)};
  for (int i = 20; i <= 40; ++i) p[i] = Rgb{std::uint8_t(i - 20), std::uint8_t(3 * (i - 20)), 63};
  for (int i = 40; i <= 55; ++i) p[i] = Rgb{std::uint8_t(3 * (i - 40)), 63, 63};
  for (int i = 56; i <= 255; ++i) p[i] = Rgb{63, 63, 63};
  return p;
}

std::vector<std::uint8_t> MakeSqrtTable() {
  // Byte n is the square root of n rounded to the nearest integer (n is never a half-way
  // case: r * r + r < n < (r + 1) * (r + 1) rounds up).
  std::vector<std::uint8_t> table(16386);
  std::uint32_t r = 0;
  for (std::uint32_t n = 0; n < table.size(); ++n) {
    while ((r + 1) * (r + 1) <= n) ++r;
    table[n] = std::uint8_t(n - r * r > r ? r + 1 : r);
  }
  return table;
}

}  // namespace art
