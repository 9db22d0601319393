// art.h: the kit of the picture makers: indexed images, designed palettes built from colour
// ramps, ordered dithering, shape helpers, and writers for PCX, TGA and PPM previews.
//
// Everything is computed per pixel in double precision and quantised at the end; the makers
// use no random numbers, so the same sources give the same bytes on every build.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace art {

// A colour as the VGA DAC holds it: six bits per component.
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};
using Palette = std::array<Rgb, 256>;

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // row-major colour indices
  Image() = default;
  Image(int w, int h, std::uint8_t fill = 0) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
  std::uint8_t& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
  std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// ---- Arithmetic ----------------------------------------------------------------------------
inline double Clamp(double v, double lo = 0.0, double hi = 1.0) { return v < lo ? lo : (v > hi ? hi : v); }
inline double Mix(double a, double b, double t) { return a + (b - a) * t; }
inline double Smooth(double e0, double e1, double v) {
  const double t = Clamp((v - e0) / (e1 - e0));
  return t * t * (3.0 - 2.0 * t);
}
constexpr double kPi = 3.14159265358979323846;

// The 8 x 8 ordered-dither threshold at (x, y), in [0, 1).
double Bayer(int x, int y);

// ---- Palettes --------------------------------------------------------------------------------
// A colour ramp through key colours (6-bit components as doubles) spaced evenly.
struct Ramp {
  std::vector<std::array<double, 3>> keys;
  Rgb At(double t) const;  // t in [0, 1]
};

// Writes the ramp into the given palette entries, the first entry at t = 0, the last at 1.
void PaintRamp(Palette& palette, const std::vector<int>& entries, const Ramp& ramp);
// The entry of `entries` for shade t in [0, 1], dithered at (x, y) between the two nearest
// entries by `dither` (0 none, 1 a full step).
std::uint8_t Shade(const std::vector<int>& entries, double t, int x, int y, double dither = 1.0);
// Entries first, first + step, ... (count of them), leaving out those in `skip`.
std::vector<int> Entries(int first, int step, int count, std::vector<int> skip = {});

// The perceived brightness of a colour, 0 to 63.
double Brightness(Rgb c);

// ---- Shapes ----------------------------------------------------------------------------------
// Distance from (px, py) to the segment (ax, ay)-(bx, by).
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by);

// ---- Files -----------------------------------------------------------------------------------
// The file bytes, built in memory; `WriteFile` writes them under a temporary name and renames,
// so that a failed run leaves no half-written file. It reports failures on standard error and
// returns false.
std::vector<std::uint8_t> EncodePcx(const Image& image, const Palette& palette);
std::vector<std::uint8_t> EncodeTga(const Image& image, const Palette& palette);
std::vector<std::uint8_t> EncodePpm(const Image& image, const Palette& palette);
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// 6-bit component to the 8-bit value stored in the files: 63 becomes 255, and shifting the
// stored value right by 2 gives the 6-bit value back.
inline std::uint8_t To8Bit(std::uint8_t v6) { return std::uint8_t((v6 * 255 + 31) / 63); }

}  // namespace art
