// mode13-modplay as a user runs it: a WAV measured for pitch, level and timing, the row
// listing, and clear errors (with no half-written WAV) for modules it cannot play.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/music/mod_writer.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int exitCode;
  std::string out, err;
};

Result Modplay(const std::string& args) {
  // The test process's own folder: CTest runs the tests side by side.
  const fs::path dir = fs::path(MODE13_BINARY_DIR) / "music-fixtures" / ("modplay-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
  const std::string command = std::string("'") + MODE13_BINARY_DIR + "/bin/mode13-modplay' " + args + " >'" + out +
                              "' 2>'" + err + "'";
  const int status = std::system(command.c_str());
  auto slurp = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

std::vector<std::int16_t> ReadWav(const fs::path& path, std::uint32_t& rate) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
  if (b.size() < 44) return {};
  rate = b[24] | b[25] << 8 | b[26] << 16 | std::uint32_t(b[27]) << 24;
  std::vector<std::int16_t> s((b.size() - 44) / 2);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(b[44 + 2 * i] | b[45 + 2 * i] << 8);
  return s;
}

// One note of a looped 32-byte square wave at period 254 on row 0, and a click (a new
// note of an unlooped sample) on row 16 of a second channel; speed 6, tempo 125.
std::string NoteModule() {
  test::ModWriter w;
  w.samples[0].data = test::Square(1024, 32, 80);
  w.samples[0].loopStart = 0;
  w.samples[0].loopLength = 512;
  w.samples[1].data = std::vector<std::int8_t>(200, 120);
  w.samples[1].volume = 64;
  w.Cell(0, 0, 0, 254, 1);
  w.Cell(0, 16, 1, 428, 2);
  return w.WriteTo("modplay-note");
}

TEST(Modplay, TheWavHasThePitchLevelAndTimingOfTheSong) {
  const std::string folder = NoteModule();
  const fs::path wav = fs::path(folder) / "note.wav";
  fs::remove(wav);
  const Result r = Modplay("--quiet --seconds 3 --wav '" + wav.string() + "' '" + folder + "/test.mod'");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::uint32_t rate = 0;
  const std::vector<std::int16_t> s = ReadWav(wav, rate);
  EXPECT_EQ(rate, 22096u);
  ASSERT_NEAR(double(s.size()), 3.0 * 1193182 / 54, 300);
  // Pitch: 3546836 / 254 bytes a second asked of a 22000 Hz table, played at 22096 Hz,
  // 32 bytes a period: 437.0 Hz (A-2, 7.5 cents sharp as the show always was).
  const double want = 3546836.0 / 254 / 32 * (1193182.0 / 54) / 22000;
  // Counted over 1.6 s before the click of row 16 (1.9 s in).
  int rising = 0;
  for (std::size_t i = rate / 5 + 1; i < std::size_t(rate) * 9 / 5; ++i) rising += s[i - 1] < 0 && s[i] >= 0;
  EXPECT_NEAR(rising / 1.6, want, 0.7);
  // Level: 80 x 64 = 5120, the high byte 20: +-20 x 256 (plus the click's 120 x 64 / 256 = 30
  // while it sounds).
  EXPECT_EQ(*std::max_element(s.begin() + rate / 2, s.begin() + rate), 20 * 256);
  EXPECT_EQ(*std::min_element(s.begin() + rate / 2, s.begin() + rate), -20 * 256);
  // Timing: the click on row 16 starts 16 rows of 6 ticks of 440 interrupts after the note of
  // row 0. (The WAV starts with the speaker, up to one BIOS half-period, 27 ms, before the
  // first interrupt: the new timer count is taken at the end of the running half-period.)
  std::size_t note = 0, click = 0;
  while (note < s.size() && s[note] == 0) ++note;
  for (std::size_t i = note; i < s.size() && !click; ++i) click = std::abs(s[i]) != 20 * 256 ? i : 0;
  EXPECT_LT(note, rate * 28 / 1000);
  EXPECT_NEAR(double(click - note), 16 * 6 * 440, 2);
}

TEST(Modplay, ListsTheRowsItPlays) {
  const std::string folder = NoteModule();
  const Result r = Modplay("--rows '" + folder + "/test.mod'");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  int n = 0;
  double first = 0;
  while (std::getline(lines, line)) {
    int order, pattern, row;
    unsigned ticks;
    double seconds;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d\t%d\t%d\t%u\t%lf", &order, &pattern, &row, &ticks, &seconds), 5) << line;
    EXPECT_EQ(row, n);
    EXPECT_EQ(ticks, 6u * n);
    if (n == 0) first = seconds;
    EXPECT_NEAR(seconds - first, n * 6 * 440 * 54 / 1193182.0, 1e-4);
    ++n;
  }
  EXPECT_EQ(n, 64);   // one pass of the one-pattern song
}

TEST(Modplay, SaysWhyItCannotPlayAndLeavesNoWav) {
  test::ModWriter eight;
  eight.mark = "8CHN";
  const std::string refused = eight.WriteTo("modplay-8chn");
  const fs::path wav = fs::path(refused) / "never.wav";
  Result r = Modplay("--wav '" + wav.string() + "' '" + refused + "/test.mod'");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("test.mod: refused: a 8CHN module has more than four channels"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(wav));
  EXPECT_FALSE(fs::exists(wav.string() + ".part"));

  test::ModWriter cut;
  cut.samples[0].data = test::Square(512);
  cut.truncateBy = 100;
  const std::string truncated = cut.WriteTo("modplay-cut");
  r = Modplay("--wav '" + wav.string() + "' '" + truncated + "/test.mod'");
  EXPECT_EQ(r.exitCode, 100);
  EXPECT_NE(r.err.find("shorter than expected"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(wav));

  r = Modplay("'" + refused + "/nothing.mod'");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("nothing.mod: refused: cannot open the file"), std::string::npos) << r.err;
  r = Modplay("--seconds x a.mod");
  EXPECT_EQ(r.exitCode, 2);
  r = Modplay("--help");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("--wav FILE"), std::string::npos);
}

}  // namespace
