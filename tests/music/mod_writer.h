// mod_writer.h: small MOD files for the music tests, written byte by byte as a tracker
// saves them (big-endian words, 4-byte cells of period, sample and effect).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/process_folder.h"

namespace test {

using Bytes = std::vector<std::uint8_t>;

struct ModSample {
  std::vector<std::int8_t> data;
  int lengthWords = -1;  // -1: data.size() / 2
  std::uint8_t finetune = 0;
  std::uint8_t volume = 64;
  std::uint16_t loopStart = 0;   // as stored: words (31 samples) or bytes (15 samples)
  std::uint16_t loopLength = 1;  // as stored; 1 word is "no loop"
};

struct ModWriter {
  std::string mark = "M.K.";  // "" writes the 15-sample layout
  std::string title = "test module";
  char titlePad = '\0';  // what fills the title's 20 bytes after it (trackers differ)
  std::vector<ModSample> samples = std::vector<ModSample>(31);
  std::vector<std::uint8_t> orders = {0};
  int songLength = -1;  // -1: orders.size()
  std::vector<std::array<std::uint8_t, 1024>> patterns;
  std::size_t truncateBy = 0;  // bytes cut from the end of the file

  ModWriter() {
    patterns.resize(1);
    patterns[0].fill(0);
  }

  int SampleSlots() const { return mark.empty() ? 15 : 31; }

  // One cell: period 0 for no note, sample 0 for none.
  void Cell(int pattern, int row, int ch, std::uint16_t period, std::uint8_t sample, std::uint8_t effect = 0,
            std::uint8_t param = 0) {
    while (int(patterns.size()) <= pattern) {
      patterns.emplace_back();
      patterns.back().fill(0);
    }
    std::uint8_t* c = &patterns[pattern][16 * row + 4 * ch];
    c[0] = static_cast<std::uint8_t>((sample & 0x10) | ((period >> 8) & 0x0F));
    c[1] = static_cast<std::uint8_t>(period & 0xFF);
    c[2] = static_cast<std::uint8_t>(((sample & 0x0F) << 4) | (effect & 0x0F));
    c[3] = param;
  }

  static void Word(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
  }

  Bytes Build() const {
    Bytes b;
    std::string padded = title;
    padded.resize(20, titlePad);
    b.insert(b.end(), padded.begin(), padded.end());
    for (int i = 0; i < SampleSlots(); ++i) {
      const ModSample& s = samples[i];
      std::string name = "sample " + std::to_string(i + 1);
      name.resize(22, '\0');
      b.insert(b.end(), name.begin(), name.end());
      Word(b, s.lengthWords >= 0 ? unsigned(s.lengthWords) : unsigned(s.data.size() / 2));
      b.push_back(s.finetune);
      b.push_back(s.volume);
      Word(b, s.loopStart);
      Word(b, s.loopLength);
    }
    b.push_back(static_cast<std::uint8_t>(songLength >= 0 ? songLength : int(orders.size())));
    b.push_back(127);
    for (int i = 0; i < 128; ++i) b.push_back(i < int(orders.size()) ? orders[i] : 0);
    if (!mark.empty()) b.insert(b.end(), mark.begin(), mark.end());
    int count = 0;
    for (int i = 0; i < 128; ++i) count = std::max(count, (i < int(orders.size()) ? orders[i] : 0) + 1);
    for (int p = 0; p < count; ++p) {
      if (p < int(patterns.size())) b.insert(b.end(), patterns[p].begin(), patterns[p].end());
      else b.insert(b.end(), 1024, 0);
    }
    for (int i = 0; i < SampleSlots(); ++i)
      for (std::int8_t v : samples[i].data) b.push_back(static_cast<std::uint8_t>(v));
    b.resize(b.size() - std::min(truncateBy, b.size()));
    return b;
  }

  // Writes the module into a folder of its own under the build folder; returns the folder.
  // The folder is the test process's own (CTest runs tests side by side) and is removed when
  // the process ends.
  std::string WriteTo(const std::string& folderName, const std::string& fileName = "test.mod") const {
    const auto folder = ProcessFolder(std::filesystem::path(MODE13_BINARY_DIR) / "music-fixtures", folderName);
    const Bytes bytes = Build();
    std::ofstream(folder / fileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return folder.string();
  }
};

// A sample of `bytes` bytes of a square wave of `period` bytes, amplitude `level`.
inline std::vector<std::int8_t> Square(std::size_t bytes, std::size_t period = 32, int level = 100) {
  std::vector<std::int8_t> d(bytes);
  for (std::size_t i = 0; i < bytes; ++i) d[i] = static_cast<std::int8_t>((i % period) < period / 2 ? level : -level);
  return d;
}

}  // namespace test
