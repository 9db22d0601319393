#include "tools/artmake/art.h"

#include <cstdio>
#include <string>

#include "platform/host/output_file.h"

namespace art {

double Bayer(int x, int y) {
  static constexpr std::uint8_t kMatrix[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                                 {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                                 {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                                 {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  return (kMatrix[y & 7][x & 7] + 0.5) / 64.0;
}

Rgb Ramp::At(double t) const {
  t = Clamp(t);
  const double pos = t * double(keys.size() - 1);
  std::size_t i = std::size_t(pos);
  if (i >= keys.size() - 1) i = keys.size() - 2;
  const double f = pos - double(i);
  Rgb c;
  auto component = [&](int k) {
    const double v = Mix(keys[i][k], keys[i + 1][k], f);
    return std::uint8_t(Clamp(std::floor(v + 0.5), 0.0, 63.0));
  };
  c.r = component(0);
  c.g = component(1);
  c.b = component(2);
  return c;
}

void PaintRamp(Palette& palette, const std::vector<int>& entries, const Ramp& ramp) {
  const std::size_t n = entries.size();
  for (std::size_t i = 0; i < n; ++i) palette[entries[i]] = ramp.At(n > 1 ? double(i) / double(n - 1) : 0.0);
}

std::uint8_t Shade(const std::vector<int>& entries, double t, int x, int y, double dither) {
  const double pos = Clamp(t) * double(entries.size() - 1);
  double level = std::floor(pos);
  if (pos - level > 0.5 + (Bayer(x, y) - 0.5) * dither) level += 1.0;
  int i = int(level);
  if (i < 0) i = 0;
  if (i >= int(entries.size())) i = int(entries.size()) - 1;
  return std::uint8_t(entries[i]);
}

std::vector<int> Entries(int first, int step, int count, std::vector<int> skip) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) {
    const int e = first + i * step;
    bool skipped = false;
    for (int s : skip) skipped = skipped || s == e;
    if (!skipped) out.push_back(e);
  }
  return out;
}

double Brightness(Rgb c) { return 0.30 * c.r + 0.59 * c.g + 0.11 * c.b; }

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0.0;
  t = Clamp(t);
  const double ex = px - (ax + t * dx), ey = py - (ay + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

namespace {

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(std::uint8_t(v & 0xFF));
  out.push_back(std::uint8_t(v >> 8));
}

}  // namespace

std::vector<std::uint8_t> EncodePcx(const Image& image, const Palette& palette) {
  std::vector<std::uint8_t> out;
  // The 128-byte header: ZSoft, version 5 (with a 256-colour palette), run-length coding,
  // 8 bits per pixel in one plane.
  out.push_back(0x0A);
  out.push_back(5);
  out.push_back(1);
  out.push_back(8);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, unsigned(image.width - 1));
  Put16(out, unsigned(image.height - 1));
  Put16(out, 320);  // dots per inch, as paint programs of the day wrote the screen size
  Put16(out, 200);
  out.insert(out.end(), 48, 0);  // the 16-colour palette, unused at 8 bits
  out.push_back(0);
  out.push_back(1);                   // planes
  Put16(out, unsigned(image.width));  // bytes per line (even for 320)
  Put16(out, 1);                      // colour palette
  Put16(out, 0);
  Put16(out, 0);
  out.resize(128, 0);
  // Runs stay within a row, as readers expect; a colour of 0xC0 or above always goes as a run.
  for (int y = 0; y < image.height; ++y) {
    int x = 0;
    while (x < image.width) {
      const std::uint8_t v = image.at(x, y);
      int run = 1;
      while (x + run < image.width && run < 63 && image.at(x + run, y) == v) ++run;
      if (run > 1 || (v & 0xC0) == 0xC0) out.push_back(std::uint8_t(0xC0 | run));
      out.push_back(v);
      x += run;
    }
  }
  out.push_back(0x0C);
  for (const Rgb& c : palette) {
    out.push_back(To8Bit(c.r));
    out.push_back(To8Bit(c.g));
    out.push_back(To8Bit(c.b));
  }
  return out;
}

std::vector<std::uint8_t> EncodeTga(const Image& image, const Palette& palette) {
  std::vector<std::uint8_t> out;
  out.push_back(0);   // no image identification field
  out.push_back(1);   // a colour map
  out.push_back(1);   // uncompressed, colour-mapped
  Put16(out, 0);      // first colour map entry
  Put16(out, 256);    // colour map length
  out.push_back(24);  // bits per colour map entry
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, unsigned(image.width));
  Put16(out, unsigned(image.height));
  out.push_back(8);               // bits per pixel
  out.push_back(0x20);            // top-left origin: rows are stored top row first
  for (const Rgb& c : palette) {  // colour map entries are blue, green, red
    out.push_back(To8Bit(c.b));
    out.push_back(To8Bit(c.g));
    out.push_back(To8Bit(c.r));
  }
  out.insert(out.end(), image.pixels.begin(), image.pixels.end());
  return out;
}

std::vector<std::uint8_t> EncodePpm(const Image& image, const Palette& palette) {
  const std::string header = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  std::vector<std::uint8_t> out(header.begin(), header.end());
  for (std::uint8_t v : image.pixels) {
    out.push_back(To8Bit(palette[v].r));
    out.push_back(To8Bit(palette[v].g));
    out.push_back(To8Bit(palette[v].b));
  }
  return out;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Under a name of this run's own beside the file, renamed over it when whole.
  pc::OutputFile out;
  if (!out.Open(path) || std::fwrite(bytes.data(), 1, bytes.size(), out.File()) != bytes.size() || !out.Commit()) {
    std::fprintf(stderr, "mode13-artmake: %s\n",
                 out.Error().empty() ? ("cannot write " + path).c_str() : out.Error().c_str());
    return false;
  }
  return true;
}

}  // namespace art
