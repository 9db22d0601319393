// mode13-icon: the program's icon, drawn from the show's own texture: the built mess.tga
// (256 x 256 through its palette) taken every fourth pixel into a 64 x 64 PNG.
//
//   mode13-icon TEXTURE.tga ICON.png
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host/png_writer.h"
#include "tools/program_args.h"

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "Usage: mode13-icon TEXTURE.tga ICON.png\n"
      "Draws the 64 x 64 icon of mode13 from the show's texture.\n";
  const std::vector<std::string> args = tools::PlainArguments(argc, argv, "mode13-icon", kUsage);
  if (args.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::ifstream in(args[0], std::ios::binary);
  const std::vector<unsigned char> tga((std::istreambuf_iterator<char>(in)), {});
  // Our texture: an 18-byte header, a colour map of 256 entries of blue, green, red, then
  // 256 x 256 colour indices.
  constexpr std::size_t kPixels = 18 + 768;
  if (tga.size() < kPixels + 65536 || tga[1] != 1) {
    std::fprintf(stderr, "mode13-icon: %s: not the show's texture\n", args[0].c_str());
    return 1;
  }
  std::vector<std::uint8_t> rgb(64 * 64 * 3);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const unsigned index = tga[kPixels + std::size_t(y * 4) * 256 + std::size_t(x * 4)];
      for (int c = 0; c < 3; ++c) rgb[std::size_t(y * 64 + x) * 3 + std::size_t(c)] = tga[18 + index * 3 + 2 - c];
    }
  std::string error;
  if (!WritePng(args[1], rgb.data(), 64, 64, error, false)) {
    std::fprintf(stderr, "mode13-icon: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
