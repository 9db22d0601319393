// scene_pages.h: the four pages and a screen of plain memory for scene tests that need no
// machine, a texture of our own for the warps and the ball, and PNG output of captured frames.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/display.h"
#include "platform/pc/machine.h"

namespace test {

// Points WorkPage, MapPage1, MapPage2, TexturePage and the Screen at 64 KB blocks of its own
// and puts them back when it goes.
struct ScenePages {
  std::vector<std::uint8_t> blocks[5];
  std::vector<std::uint8_t>& work = blocks[0];
  std::vector<std::uint8_t>& screen = blocks[4];
  Segment savedScreen = Screen;
  PageBuffer saved[4] = {WorkPage, MapPage1, MapPage2, TexturePage};

  explicit ScenePages(bool withScreen = true) {
    for (auto& b : blocks) b.assign(65536, 0);
    WorkPage.page = blocks[0].data();
    MapPage1.page = blocks[1].data();
    MapPage2.page = blocks[2].data();
    TexturePage.page = blocks[3].data();
    if (withScreen) Screen = blocks[4].data();
  }
  ScenePages(const ScenePages&) = delete;
  ScenePages& operator=(const ScenePages&) = delete;
  ~ScenePages() {
    Screen = savedScreen;
    WorkPage = saved[0];
    MapPage1 = saved[1];
    MapPage2 = saved[2];
    TexturePage = saved[3];
  }
};

// A 256 x 256 tile in the texture colours 207..255: panels of 32 texels with bevelled edges
// and a diagonal weave, enough structure to see how a warp bends it.
inline void FillTestTexture(Segment texture) {
  for (int row = 0; row < 256; ++row)
    for (int column = 0; column < 256; ++column) {
      const int u = column & 31, v = row & 31;
      int shade = ((row >> 5) + (column >> 5)) & 1 ? 20 : 34;
      if (u < 2 || v < 2) shade = 48;
      else if (u > 29 || v > 29) shade = 4;
      else if (((u + v) & 7) == 0) shade += 8;
      texture[row * 256 + column] = std::uint8_t(207 + shade);
    }
}

// A mode 13h frame as an RGB PNG (stored deflate blocks: no library needed).
inline void WritePng(const std::string& path, const pc::Frame& frame) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  auto crc = [](const std::uint8_t* p, std::size_t n, std::uint32_t c = 0xFFFFFFFFu) {
    for (std::size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return c;
  };
  std::vector<std::uint8_t> raw;
  for (int y = 0; y < 200; ++y) {
    raw.push_back(0);
    for (int x = 0; x < 320; ++x) {
      const std::uint8_t* rgb = frame.palette + 3 * frame.pixels[y * 320 + x];
      for (int k = 0; k < 3; ++k) raw.push_back(std::uint8_t(rgb[k] << 2 | rgb[k] >> 4));
    }
  }
  std::vector<std::uint8_t> z = {0x78, 0x01};
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  for (std::size_t at = 0; at < raw.size(); at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(std::uint8_t(n));
    z.push_back(std::uint8_t(n >> 8));
    z.push_back(std::uint8_t(~n));
    z.push_back(std::uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
  }
  const std::uint32_t adler = b << 16 | a;
  for (int k = 3; k >= 0; --k) z.push_back(std::uint8_t(adler >> (8 * k)));
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return;
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> c(type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    const std::uint32_t n = std::uint32_t(data.size()), sum = ~crc(c.data(), c.size());
    const std::uint8_t len[4] = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    const std::uint8_t tail[4] = {std::uint8_t(sum >> 24), std::uint8_t(sum >> 16), std::uint8_t(sum >> 8),
                                  std::uint8_t(sum)};
    std::fwrite(len, 1, 4, out);
    std::fwrite(c.data(), 1, c.size(), out);
    std::fwrite(tail, 1, 4, out);
  };
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::fwrite(signature, 1, 8, out);
  chunk("IHDR", {0, 0, 1, 64, 0, 0, 0, 200, 8, 2, 0, 0, 0});
  chunk("IDAT", z);
  chunk("IEND", {});
  std::fclose(out);
}

inline std::string FramePath(const std::string& name) {
  return std::string(MODE13_BINARY_DIR) + "/frames/" + name + ".png";
}

}  // namespace test
