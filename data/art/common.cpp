// The show's fixed palettes, as the scenes set them, and the square-root table.
#include "data/art/pictures.h"

namespace art {

Palette TexturePalette() {
  // Entries 255 down to 207: (red = green, blue).
  static constexpr std::uint8_t kTexture[49][2] = {
      {63, 63}, {49, 51}, {51, 53}, {45, 47}, {43, 45}, {47, 49}, {49, 53},
      {43, 47}, {45, 49}, {47, 51}, {41, 45}, {39, 43}, {35, 39}, {37, 41},
      {33, 37}, {30, 35}, {28, 33}, {41, 47}, {26, 30}, {24, 28}, {39, 45},
      {37, 43}, {35, 41}, {33, 39}, {22, 26}, {20, 25}, {30, 37}, {18, 22},
      {28, 35}, {26, 33}, {16, 20}, {25, 30}, {22, 28}, {14, 18}, {20, 26},
      {18, 25}, {12, 16}, {16, 22}, {6, 8},   {10, 14}, {14, 20}, {8, 12},
      {4, 6},   {12, 18}, {10, 16}, {6, 10},  {8, 14},  {6, 12},  {4, 8}};
  Palette p{};
  for (int k = 0; k < 49; ++k) p[255 - k] = Rgb{kTexture[k][0], kTexture[k][0], kTexture[k][1]};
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
