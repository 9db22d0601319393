// The show's two modules as built: the timeline contract of demomod.mod read from its bytes,
// sizes, click-free instruments, a byte-for-byte rebuild, and renders through our own player
// and through libopenmpt measured for level, clipping and the accents the scenes react to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "data/music/instruments.h"
#include "music/gus_driver.h"
#include "music/module.h"
#include "music/player.h"
#include "music/sb_mixer.h"
#include "music/sequencer.h"
#include "music/song_state.h"
#include "platform/pc/cards/sound_cards.h"
#include "tests/support/virtual_pc.h"

#ifdef MODE13_HAVE_OPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> Built(const std::string& name) {
  const std::vector<std::uint8_t> bytes = ReadFile(fs::path(MODE13_DATA_DIR) / name);
  EXPECT_GT(bytes.size(), 1084u) << name << " was not built";
  return bytes;
}

// The module file as the loader reads it (31-sample layout).
struct ModFile {
  struct Header {
    int length, finetune, volume, loopStart, loopLength;
    std::size_t dataAt;
  };
  struct Cell {
    int period, sample, effect, param;
  };
  std::string mark;
  int songLength = 0;
  std::vector<int> orders;
  std::vector<std::vector<Cell>> patterns;  // 256 cells each, row-major
  std::vector<Header> samples;
  std::size_t sampleBytes = 0;
  const std::vector<std::uint8_t>* bytes = nullptr;

  const Cell& At(int position, int row, int channel) const { return patterns[orders[position]][row * 4 + channel]; }
};

ModFile Parse(const std::vector<std::uint8_t>& b) {
  ModFile m;
  m.bytes = &b;
  auto word = [&](std::size_t at) { return (b[at] << 8) | b[at + 1]; };
  m.mark = std::string(b.begin() + 1080, b.begin() + 1084);
  m.songLength = b[950];
  int patterns = 0;
  for (int i = 0; i < 128; ++i) {
    m.orders.push_back(b[952 + i]);
    patterns = std::max(patterns, b[952 + i] + 1);
  }
  std::size_t at = 1084;
  for (int p = 0; p < patterns; ++p) {
    std::vector<ModFile::Cell> cells;
    for (int c = 0; c < 256; ++c, at += 4) {
      cells.push_back({word(at) & 0x0FFF, (b[at] & 0x10) | (b[at + 2] >> 4), b[at + 2] & 0x0F, b[at + 3]});
    }
    m.patterns.push_back(cells);
  }
  for (int s = 0; s < 31; ++s) {
    const std::size_t h = 20 + 30 * s;
    ModFile::Header header{2 * word(h + 22), b[h + 24] & 15, b[h + 25], 2 * word(h + 26), 2 * word(h + 28), at};
    at += header.length;
    m.sampleBytes += header.length;
    m.samples.push_back(header);
  }
  EXPECT_EQ(at, b.size()) << "sample data does not end the file";
  return m;
}

// The rows in the order a player steps through them (position jumps, pattern breaks and
// pattern loops followed, the highest channel's jump winning), with the time each row starts,
// until the song runs out and would start again at position 0.
struct RowVisit {
  int position, row;
  double startSeconds;
};
std::vector<RowVisit> WalkSong(const ModFile& m) {
  std::vector<RowVisit> rows;
  int speed = 6, tempo = 125, position = 0, row = 0;
  double seconds = 0;
  int loopStart[4] = {0, 0, 0, 0}, loopCount[4] = {-1, -1, -1, -1};
  while (position < m.songLength && rows.size() < 128 * 64 * 4) {
    rows.push_back({position, row, seconds});
    int nextPosition = position, nextRow = row + 1;
    for (int ch = 0; ch < 4; ++ch) {
      const ModFile::Cell& c = m.At(position, row, ch);
      const int x = c.param >> 4, y = c.param & 15;
      if (c.effect == 0xF && c.param > 0) (c.param < 32 ? speed : tempo) = c.param;
      if (c.effect == 0xB) {
        nextPosition = c.param;
        nextRow = 0;
      }
      if (c.effect == 0xD) {
        nextPosition = position + 1;
        nextRow = 10 * x + y;
      }
      if (c.effect == 0xE && x == 6) {
        if (y == 0) loopStart[ch] = row;
        else if (loopCount[ch] != 0) {
          loopCount[ch] = loopCount[ch] < 0 ? y - 1 : loopCount[ch] - 1;
          nextRow = loopStart[ch];
        } else loopCount[ch] = -1;
      }
    }
    seconds += speed * 2.5 / tempo;
    if (nextRow > 63) {
      nextRow = 0;
      nextPosition = position + 1;
    }
    if (nextPosition < position) break;  // a jump back: the song loops as written
    position = nextPosition;
    row = nextRow;
  }
  return rows;
}

TEST(DemoModule, KeepsTheTimelineTheScenesWaitFor) {
  const std::vector<std::uint8_t> bytes = Built("demomod.mod");
  ASSERT_GT(bytes.size(), 1084u);
  const ModFile m = Parse(bytes);
  EXPECT_EQ(m.mark, "M.K.");
  EXPECT_EQ(m.songLength, 18);
  const std::vector<RowVisit> rows = WalkSong(m);
  // Every row of every position, positions 0 to 17 in order: no jump skips a position or a
  // flash row, and row 62 of position 17 is played.
  ASSERT_EQ(rows.size(), 18u * 64u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].position, static_cast<int>(i / 64)) << i;
    ASSERT_EQ(rows[i].row, static_cast<int>(i % 64)) << i;
  }
  // Speed 6 at tempo 125 throughout: 7.68 s a pattern.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_NEAR(rows[i].startSeconds, i * 0.12, 1e-9) << "row " << rows[i].row << " of position " << rows[i].position;
  }
  for (int p = 0; p < 18; ++p) {
    for (int r = 0; r < 64; ++r) {
      for (int ch = 0; ch < 4; ++ch) {
        const ModFile::Cell& c = m.At(p, r, ch);
        EXPECT_FALSE(c.effect == 0xB || c.effect == 0xD || (c.effect == 0xE && (c.param >> 4) == 6) ||
                     (c.effect == 0xE && (c.param >> 4) == 0xE))
            << "a jump, break, loop or delay at position " << p << " row " << r;
      }
    }
  }
}

TEST(BrutalModule, LoopsForOneToThreeMinutes) {
  const std::vector<std::uint8_t> bytes = Built("brutal.mod");
  ASSERT_GT(bytes.size(), 1084u);
  const ModFile m = Parse(bytes);
  EXPECT_EQ(m.mark, "M.K.");
  const std::vector<RowVisit> rows = WalkSong(m);
  ASSERT_FALSE(rows.empty());
  // It plays through to its last position's last row and then starts again from position 0.
  EXPECT_EQ(rows.back().position, m.songLength - 1);
  EXPECT_EQ(rows.back().row, 63);
  const double seconds = rows.back().startSeconds + (rows.back().startSeconds - rows[rows.size() - 2].startSeconds);
  EXPECT_GE(seconds, 60.0);
  EXPECT_LE(seconds, 180.0);
}

TEST(ShowModules, AreSmallAndTheirInstrumentsLoopWithoutClicks) {
  for (const char* name : {"demomod.mod", "brutal.mod"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> bytes = Built(name);
    ASSERT_GT(bytes.size(), 1084u);
    const ModFile m = Parse(bytes);
    EXPECT_LT(bytes.size(), 256u * 1024u);
    EXPECT_LT(m.sampleBytes, 256u * 1024u);
    int used = 0;
    for (int s = 0; s < 31; ++s) {
      const ModFile::Header& h = m.samples[s];
      if (h.length == 0) continue;
      ++used;
      const std::int8_t* d = reinterpret_cast<const std::int8_t*>(bytes.data() + h.dataAt);
      EXPECT_LE(h.volume, 64);
      EXPECT_LE(static_cast<std::size_t>(h.length), kMaxSampleBytes);
      if (h.loopLength >= 4) {
        // The step across the seam is no larger than the largest step inside the loop.
        const int end = h.loopStart + h.loopLength;
        ASSERT_LE(end, h.length);
        int largest = 0;
        for (int i = h.loopStart; i + 1 < end; ++i) largest = std::max(largest, std::abs(d[i + 1] - d[i]));
        EXPECT_LE(std::abs(d[h.loopStart] - d[end - 1]), largest) << "sample " << s + 1;
      } else {
        // One-shots start on two zero bytes and fade out to (almost) nothing.
        EXPECT_EQ(d[0], 0) << "sample " << s + 1;
        EXPECT_EQ(d[1], 0) << "sample " << s + 1;
        EXPECT_LE(std::abs(d[h.length - 1]), 2) << "sample " << s + 1;
      }
    }
    EXPECT_GE(used, 8);
  }
}

// Every tonal instrument in the modules is in tune: the strongest partial of its loop is the
// fundamental of the note C-2 is meant to sound, within a few cents at the C-2 rate.
TEST(ShowModules, TonalInstrumentsAreInTune) {
  int checked = 0;
  for (const char* name : {"demomod.mod", "brutal.mod"}) {
    const std::vector<std::uint8_t> bytes = Built(name);
    ASSERT_GT(bytes.size(), 1084u);
    const ModFile m = Parse(bytes);
    for (const synth::Instrument& instrument : synth::Instruments()) {
      if (!instrument.tonal) continue;
      for (int s = 0; s < 31; ++s) {
        const std::string sampleName(bytes.begin() + 20 + 30 * s, bytes.begin() + 20 + 30 * s + 22);
        const ModFile::Header& h = m.samples[s];
        // Sample names in the modules are the score's; the scores name samples after their
        // instruments (the file "<instrument>.wav").
        if (sampleName.rfind(instrument.name, 0) != 0 || h.loopLength < 4) continue;
        if (sampleName.size() > std::strlen(instrument.name) && sampleName[std::strlen(instrument.name)] != '\0')
          continue;
        const std::int8_t* d = reinterpret_cast<const std::int8_t*>(bytes.data() + h.dataAt + h.loopStart);
        const int length = h.loopLength;
        const double expectedCycles = length * instrument.tone.baseHz / synth::kRateC2;
        int strongest = 0;
        double strongestPower = -1;
        for (int k = 1; k <= static_cast<int>(expectedCycles * 2.5) + 2; ++k) {
          double re = 0, im = 0;
          for (int i = 0; i < length; ++i) {
            const double phase = 2 * 3.14159265358979323846 * k * i / length;
            re += d[i] * std::cos(phase);
            im += d[i] * std::sin(phase);
          }
          if (re * re + im * im > strongestPower) {
            strongestPower = re * re + im * im;
            strongest = k;
          }
        }
        const double hz = strongest * synth::kRateC2 / length;
        EXPECT_NEAR(1200 * std::log2(hz / instrument.tone.baseHz), 0.0, 3.0)
            << name << " sample " << s + 1 << " (" << instrument.name << ") sounds " << hz << " Hz at C-2";
        ++checked;
      }
    }
  }
  EXPECT_GE(checked, 6);
}

// The synthesiser and the compiler run again into a folder of their own make the same bytes.
TEST(ShowModules, RebuildByteForByte) {
  const fs::path dir = fs::temp_directory_path() / ("mode13_music_rebuild_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string bin = std::string(MODE13_BINARY_DIR) + "/bin/";
  ASSERT_EQ(std::system(("'" + bin + "mode13-synth' '" + (dir / "instruments").string() + "'").c_str()), 0);
  for (const std::string name : {"demomod", "brutal"}) {
    const std::string command = "'" + bin + "mode13-modc' --samples '" + (dir / "instruments").string() + "' '" +
                                MODE13_SOURCE_DIR + "/data/music/" + name + ".score' '" +
                                (dir / (name + ".mod")).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_TRUE(ReadFile(dir / (name + ".mod")) == Built(name + ".mod")) << name;
  }
  fs::remove_all(dir);
}

// ------------------------------------------------------------------ level measurements

// A render with the (position, row) each output sample belongs to.
struct Render {
  std::vector<float> samples;              // full scale is 1.0
  std::vector<std::pair<int, int>> rowOf;  // per sample
};

// The peak of every row, by position.
using RowPeaks = std::map<int, std::vector<double>>;
RowPeaks PeaksByRow(const Render& r) {
  RowPeaks peaks;
  for (std::size_t i = 0; i < r.samples.size(); ++i) {
    auto& rows = peaks[r.rowOf[i].first];
    rows.resize(64, 0.0);
    const int row = r.rowOf[i].second;
    if (row >= 0 && row < 64) rows[row] = std::max(rows[row], static_cast<double>(std::fabs(r.samples[i])));
  }
  return peaks;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The accents of the timeline, each above the typical row around it by this much.
constexpr double kAccentRatio = 1.3;

void ExpectAccents(const RowPeaks& peaks, const std::vector<int>& positions, const std::set<int>& accentRows,
                   const char* what) {
  for (int p : positions) {
    ASSERT_TRUE(peaks.count(p)) << what << ": position " << p << " not rendered";
    const std::vector<double>& rows = peaks.at(p);
    std::vector<double> others;
    for (int r = 0; r < 64; ++r) {
      if (!accentRows.count(r)) others.push_back(rows[r]);
    }
    const double typical = Median(others);
    for (int r : accentRows) {
      EXPECT_GE(rows[r], kAccentRatio * typical) << what << ": row " << r << " of position " << p << " peaks at "
                                                 << rows[r] << ", the other rows at " << typical;
    }
  }
}

std::set<int> EveryBar(std::initializer_list<int> rows, std::initializer_list<int> extra = {}) {
  std::set<int> out(extra);
  for (int bar = 0; bar < 64; bar += 16) {
    for (int r : rows) out.insert(bar + r);
  }
  return out;
}

void ExpectDemoLevels(const Render& render, const char* player) {
  SCOPED_TRACE(player);
  double peak = 0;
  for (float s : render.samples) peak = std::max(peak, static_cast<double>(std::fabs(s)));
  EXPECT_GT(20 * std::log10(peak), -6.0);
  EXPECT_LE(peak, 1.0);
  const RowPeaks peaks = PeaksByRow(render);
  // The helix's fill (its blinks) against the rest of position 1, and the hit on row 63.
  {
    const std::vector<double>& rows = peaks.at(1);
    const double typical = Median(std::vector<double>(rows.begin(), rows.begin() + 48));
    for (int r : {48, 50, 51, 52, 53, 54, 56, 57, 58, 59, 60, 61, 62}) {
      EXPECT_GE(rows[r], kAccentRatio * typical) << "fill row " << r << " of position 1";
    }
    EXPECT_GE(rows[63], *std::max_element(rows.begin(), rows.begin() + 48)) << "the hit on row 63";
  }
  ExpectAccents(peaks, {2, 3}, EveryBar({0, 6, 10}), "cube words");
  ExpectAccents(peaks, {4, 5, 6, 7, 12, 13, 14, 15}, EveryBar({0, 6, 7, 10}, {30, 31}), "starfield flashes");
  ExpectAccents(peaks, {8, 9, 10, 11}, EveryBar({0}), "warp flashes");
  // The last chord on row 62 of position 17: the loudest moment of the last pattern.
  {
    const std::vector<double>& rows = peaks.at(17);
    EXPECT_GE(rows[62], *std::max_element(rows.begin(), rows.begin() + 62)) << "the landing on row 62";
  }
}

void ExpectBrutalLevels(const Render& render, const char* player) {
  SCOPED_TRACE(player);
  double peak = 0;
  for (float s : render.samples) peak = std::max(peak, static_cast<double>(std::fabs(s)));
  EXPECT_GT(20 * std::log10(peak), -6.0);
  EXPECT_LE(peak, 1.0);
}

// ------------------------------------------------------------------ our own player

// Plays a module on the port DAC path of our player (loader, sequencer, mixer) for `seconds`,
// one mixed byte per interrupt as the timer handler makes it.
Render RenderWithOurPlayer(const std::string& name, double seconds, std::vector<std::pair<int, int>>* rowStarts) {
  Render render;
  test::VirtualPc pc(MODE13_DATA_DIR);
  pc.Run([&] {
    ASSERT_EQ(InitSoundDevice(kDevicePortDac, kPortDacPort), 1);
    ASSERT_EQ(LoadModule(name.c_str()), 1) << LoadModuleError();
    MixRate = kShowMixRate;
    TempoBase = SamplesPerTick = kShowMixRate / 50;
    BuildStepTable();
    ResetSongState();
    ResetMixChannels();
    TickCountdown = 1;
    std::uint32_t seen = LastRowStart.rows;
    const std::size_t count = static_cast<std::size_t>(seconds * kShowMixRate);
    render.samples.reserve(count);
    render.rowOf.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (--TickCountdown == 0) {
        TickCountdown = SamplesPerTick;
        SequencerTick();
        if (LastRowStart.rows != seen) {
          seen = LastRowStart.rows;
          if (rowStarts) rowStarts->emplace_back(LastRowStart.position, LastRowStart.row);
        }
      }
      const std::uint8_t out = MixOneSample();
      render.samples.push_back((out - 128) / 128.0f);
      render.rowOf.emplace_back(LastRowStart.position, LastRowStart.row);
    }
  });
  for (const std::string& e : pc.errors) ADD_FAILURE() << e;
  return render;
}

TEST(OurPlayer, PlaysDemomodThroughTheTimeline) {
  std::vector<std::pair<int, int>> rows;
  const Render render = RenderWithOurPlayer("demomod.mod", 18 * 7.68 + 0.5, &rows);
  ASSERT_GE(rows.size(), 18u * 64u);
  for (std::size_t i = 0; i < 18u * 64u; ++i) {
    ASSERT_EQ(rows[i], std::make_pair(static_cast<int>(i / 64), static_cast<int>(i % 64))) << i;
  }
  ExpectDemoLevels(render, "our player");
}

// Two renders of the same module through our player hash the same, sample for sample.
TEST(OurPlayer, RendersBrutalTheSameEachTime) {
  auto hash = [](const Render& r) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the output values
    for (float s : r.samples) {
      h ^= static_cast<std::uint64_t>(static_cast<int>(s * 128.0f) + 128);
      h *= 1099511628211ull;
    }
    return h;
  };
  const Render first = RenderWithOurPlayer("brutal.mod", 20, nullptr);
  const Render second = RenderWithOurPlayer("brutal.mod", 20, nullptr);
  ASSERT_EQ(first.samples.size(), second.samples.size());
  EXPECT_EQ(hash(first), hash(second));
}

TEST(OurPlayer, PlaysBrutal) {
  const Render render = RenderWithOurPlayer("brutal.mod", 100, nullptr);
  ExpectBrutalLevels(render, "our player");
  // After its last position the song starts again at position 0.
  bool wrapped = false;
  for (std::size_t i = 1; i < render.rowOf.size(); ++i) {
    if (render.rowOf[i].first == 0 && render.rowOf[i - 1].first > 0) wrapped = true;
  }
  EXPECT_TRUE(wrapped);
}

// The module player program, end to end through the emulated Sound Blaster: its WAV of each
// module is loud enough, and no step between two samples is a wrap-around of the mix.
TEST(OurPlayer, ModplayRendersBothModules) {
  const fs::path dir = fs::temp_directory_path() / ("mode13_modplay_render_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const std::string name : {"demomod", "brutal"}) {
    const fs::path wav = dir / (name + ".wav");
    const std::string command = "'" + std::string(MODE13_BINARY_DIR) + "/bin/mode13-modplay' --quiet --wav '" +
                                wav.string() + "' '" + MODE13_DATA_DIR + "/" + name + ".mod'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::uint8_t> b = ReadFile(wav);
    ASSERT_GT(b.size(), 44u);
    // A plain 16-bit mono PCM file: the samples follow the "data" chunk header.
    std::size_t at = 12, dataAt = 0, dataSize = 0;
    while (at + 8 <= b.size()) {
      const std::size_t size = b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) | (std::size_t(b[at + 7]) << 24);
      if (std::string(b.begin() + at, b.begin() + at + 4) == "data") {
        dataAt = at + 8;
        dataSize = std::min(size, b.size() - dataAt);
        break;
      }
      at += 8 + size + (size & 1);
    }
    ASSERT_GT(dataSize, 0u) << name;
    double peak = 0, largestStep = 0, previous = 0;
    for (std::size_t i = 0; i + 1 < dataSize; i += 2) {
      const double v = static_cast<std::int16_t>(b[dataAt + i] | (b[dataAt + i + 1] << 8)) / 32768.0;
      peak = std::max(peak, std::fabs(v));
      if (i > 0) largestStep = std::max(largestStep, std::fabs(v - previous));
      previous = v;
    }
    EXPECT_GT(20 * std::log10(peak), -6.0) << name;
    EXPECT_LT(largestStep, 1.0) << name;
  }
  fs::remove_all(dir);
}

// Both modules fit the Gravis Ultrasound's card memory, loaded one after the other as the
// show loads them (the second over the first from address 16 on).
TEST(OurPlayer, LoadsBothModulesOntoTheGravisCard) {
  test::VirtualPc pc(MODE13_DATA_DIR);
  pc::SoundCards cards(pc.machine);
  pc.Run([&] {
    for (const char* name : {"demomod.mod", "brutal.mod"}) {
      ASSERT_EQ(InitSoundDevice(kDeviceGravis, 0x240), 1);
      ASSERT_EQ(LoadModule(name), 1) << name << ": " << LoadModuleError();
      EXPECT_LT(CardNextFree, 256u * 1024u) << name;
    }
  });
  for (const std::string& e : pc.errors) ADD_FAILURE() << e;
}

// ------------------------------------------------------------------ libopenmpt

#ifdef MODE13_HAVE_OPENMPT
struct OpenMpt {
  explicit OpenMpt(const std::vector<std::uint8_t>& bytes) {
    module = openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(),
        [](const char* message, void* user) { static_cast<OpenMpt*>(user)->log.push_back(message); }, this, nullptr,
        nullptr, &error, nullptr, nullptr);
  }
  ~OpenMpt() {
    if (module) openmpt_module_destroy(module);
  }
  openmpt_module* module = nullptr;
  int error = 0;
  std::vector<std::string> log;
};

// Mono at 44100 Hz with no stereo separation: four full-scale channels sum to full scale, as
// in our mixer.
Render RenderWithOpenMpt(openmpt_module* module, double seconds) {
  Render render;
  openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, 0);
  openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  std::vector<float> tick(882);  // one tick at tempo 125
  while (render.samples.size() < seconds * 44100) {
    const std::size_t n = openmpt_module_read_float_mono(module, 44100, tick.size(), tick.data());
    if (n == 0) break;
    const std::pair<int, int> at(openmpt_module_get_current_order(module), openmpt_module_get_current_row(module));
    for (std::size_t i = 0; i < n; ++i) {
      render.samples.push_back(tick[i]);
      render.rowOf.push_back(at);
    }
  }
  return render;
}

TEST(OpenMptPeer, LoadsBothModulesWithoutWarnings) {
  for (const char* name : {"demomod.mod", "brutal.mod"}) {
    OpenMpt mpt(Built(name));
    ASSERT_NE(mpt.module, nullptr) << name << " error " << mpt.error;
    for (const std::string& line : mpt.log) ADD_FAILURE() << name << ": " << line;
    EXPECT_EQ(openmpt_module_get_num_channels(mpt.module), 4) << name;
  }
  OpenMpt demo(Built("demomod.mod"));
  ASSERT_NE(demo.module, nullptr);
  EXPECT_EQ(openmpt_module_get_num_orders(demo.module), 18);
  EXPECT_NEAR(openmpt_module_get_duration_seconds(demo.module), 18 * 7.68, 0.01);
}

TEST(OpenMptPeer, HearsTheAccentsAndLevelsOfDemomod) {
  OpenMpt mpt(Built("demomod.mod"));
  ASSERT_NE(mpt.module, nullptr);
  ExpectDemoLevels(RenderWithOpenMpt(mpt.module, 18 * 7.68), "libopenmpt");
}

TEST(OpenMptPeer, HearsTheLevelsOfBrutal) {
  OpenMpt mpt(Built("brutal.mod"));
  ASSERT_NE(mpt.module, nullptr);
  ExpectBrutalLevels(RenderWithOpenMpt(mpt.module, 200), "libopenmpt");
}
#endif

}  // namespace
