// show_fixture.h: a data folder for whole-show runs: small pictures, texture, sprites and
// square-root table of our own, and two fixture modules: "demomod.mod" with the eighteen
// positions the script follows, and a short looping "brutal.mod".
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/process_folder.h"

namespace test {

using Bytes = std::vector<std::uint8_t>;

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A 320 x 200 PCX: 128 header bytes, rows of runs (colour `base` + row), the 768-byte palette.
inline Bytes FixturePcx(std::uint8_t base) {
  Bytes b(128, 0);
  for (int y = 0; y < 200; ++y) {
    const std::uint8_t colour = static_cast<std::uint8_t>(base + y);
    for (int left = 320; left > 0; left -= 63) {
      b.push_back(static_cast<std::uint8_t>(0xC0 | std::min(left, 63)));
      b.push_back(colour);
    }
  }
  b.push_back(12);
  for (int i = 0; i < 256; ++i) {
    b.push_back(static_cast<std::uint8_t>(i));
    b.push_back(static_cast<std::uint8_t>(255 - i));
    b.push_back(static_cast<std::uint8_t>(base + i));
  }
  return b;
}

// A four-channel module (31 samples, "M.K."): sample 1 a looped square wave, every pattern
// one note on row 0 of channel 0; `positions` orders over `patterns` patterns.
inline Bytes FixtureModule(int positions, int patterns) {
  Bytes b(20, 'f');
  for (int s = 1; s <= 31; ++s) {
    Bytes header(30, 0);
    if (s == 1) {
      header[22] = 0, header[23] = 16;  // 16 words
      header[25] = 48;                  // volume
      header[26] = 0, header[27] = 0;   // loop start
      header[28] = 0, header[29] = 16;  // loop length: the whole sample
    }
    b.insert(b.end(), header.begin(), header.end());
  }
  b.push_back(static_cast<std::uint8_t>(positions));
  b.push_back(127);
  for (int i = 0; i < 128; ++i) b.push_back(static_cast<std::uint8_t>(i < positions ? i % patterns : 0));
  for (char c : std::string("M.K.")) b.push_back(static_cast<std::uint8_t>(c));
  for (int p = 0; p < patterns; ++p) {
    Bytes pattern(1024, 0);
    const std::uint16_t period = static_cast<std::uint16_t>(428 - 20 * p);
    pattern[0] = static_cast<std::uint8_t>(period >> 8);  // sample 1: high nibble 0
    pattern[1] = static_cast<std::uint8_t>(period & 0xFF);
    pattern[2] = 0x10;  // sample 1, no effect
    b.insert(b.end(), pattern.begin(), pattern.end());
  }
  for (int i = 0; i < 32; ++i) b.push_back(i < 16 ? 0x40 : 0xC0);
  return b;
}

// Writes the whole data folder under the build folder (the test process's own) and returns it.
inline std::string MakeShowFolder(const std::string& name) {
  const std::filesystem::path folder = ProcessFolder(std::filesystem::path(MODE13_BINARY_DIR) / "show-fixtures", name);
  Bytes sqrt(16386);
  for (std::size_t n = 0; n < sqrt.size(); ++n) sqrt[n] = static_cast<std::uint8_t>(std::lround(std::sqrt(double(n))));
  WriteFile(folder / "squaroot.tbl", sqrt);
  Bytes tga(18 + 768, 0);
  for (int i = 0; i < 65536; ++i) tga.push_back(static_cast<std::uint8_t>((i >> 8) ^ (i & 0xFF)));
  WriteFile(folder / "mess.tga", tga);
  WriteFile(folder / "zen1.pcx", FixturePcx(10));
  WriteFile(folder / "master.pcx", FixturePcx(20));
  WriteFile(folder / "auvod.pcx", FixturePcx(30));
  WriteFile(folder / "never.pcx", FixturePcx(40));
  const char* sprites[] = {"diemdzi.spr", "diemdzi1.spr", "diemdzi2.spr", "diemdzi3.spr"};
  for (int k = 0; k < 4; ++k) {
    Bytes frame(6237);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>((i + k) % 5 == 0 ? 0 : 200 + k);
    WriteFile(folder / sprites[k], frame);
  }
  WriteFile(folder / "demomod.mod", FixtureModule(18, 4));
  WriteFile(folder / "brutal.mod", FixtureModule(3, 3));
  return folder.string();
}

}  // namespace test
