// mode13-icon: the program's icon, drawn from the show's own texture: the built mess.tga
// (256 x 256 through its palette) taken every fourth pixel into a 64 x 64 PNG, or at another
// size that divides 256 (the web page's app icon is the whole texture, 256 x 256).
//
//   mode13-icon TEXTURE.tga ICON.png [SIZE]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host/png_writer.h"
#include "tools/program_args.h"

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "Usage: mode13-icon TEXTURE.tga ICON.png [SIZE]\n"
      "Draws the icon of mode13 from the show's texture: 64 x 64, or SIZE x SIZE (16, 32, 64,\n"
      "128 or 256).\n";
  const std::vector<std::string> args = tools::PlainArguments(argc, argv, "mode13-icon", kUsage);
  if (args.size() != 2 && args.size() != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const int size = args.size() == 3 ? std::atoi(args[2].c_str()) : 64;
  if (size != 16 && size != 32 && size != 64 && size != 128 && size != 256) {
    std::fprintf(stderr, "mode13-icon: the size is 16, 32, 64, 128 or 256, not \"%s\"\n", args[2].c_str());
    return 2;
  }
  const int step = 256 / size;
  std::ifstream in(args[0], std::ios::binary);
  const std::vector<unsigned char> tga((std::istreambuf_iterator<char>(in)), {});
  // Our texture: an 18-byte header, a colour map of 256 entries of blue, green, red, then
  // 256 x 256 colour indices.
  constexpr std::size_t kPixels = 18 + 768;
  if (tga.size() < kPixels + 65536 || tga[1] != 1) {
    std::fprintf(stderr, "mode13-icon: %s: not the show's texture\n", args[0].c_str());
    return 1;
  }
  std::vector<std::uint8_t> rgb(std::size_t(size) * std::size_t(size) * 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const unsigned index = tga[kPixels + std::size_t(y * step) * 256 + std::size_t(x * step)];
      for (int c = 0; c < 3; ++c) rgb[std::size_t(y * size + x) * 3 + std::size_t(c)] = tga[18 + index * 3 + 2 - c];
    }
  std::string error;
  if (!WritePng(args[1], rgb.data(), size, size, error, false)) {
    std::fprintf(stderr, "mode13-icon: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
