// mode13-modplay as a user runs it: a WAV measured for pitch, level and timing, the row
// listing, and clear errors (with no half-written WAV) for modules it cannot play.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>
#include <utility>
#include <sstream>

#include "tests/music/mod_writer.h"
#include "tests/music/music_fixture.h"
#include "tools/modplay/modplay.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int exitCode;
  std::string out, err;
};

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs mode13-modplay with `args`, `env` (NAME=value ...) before it; with `signal` ("SIGINT"),
// sends it that signal half a second in and waits for it to end.
Result Modplay(const std::string& args, const std::string& env = "", const std::string& signal = "") {
  // The test process's own folder: CTest runs the tests side by side.
  const fs::path dir = fs::path(MODE13_BINARY_DIR) / "music-fixtures" / ("modplay-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
  const std::string run =
      env + " '" + MODE13_BINARY_DIR + "/bin/mode13-modplay' " + args + " >'" + out + "' 2>'" + err + "'";
  const std::string command =
      signal.empty() ? run : "(" + run + ") & pid=$!; sleep 0.5; kill -" + signal.substr(3) + " $pid; wait $pid";
  const int status = std::system(("/bin/bash -c " + Quoted(command)).c_str());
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

// One note of a looped 32-byte square wave at period 254 (A-2) on row 0, and a click (a new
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
  EXPECT_EQ(n, 64);  // one pass of the one-pattern song
}

// The (order, row) pairs of a --rows listing.
std::vector<std::pair<int, int>> ListedRows(const std::string& out) {
  std::vector<std::pair<int, int>> rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    int order = 0, pattern = 0, row = 0;
    if (std::sscanf(line.c_str(), "%d\t%d\t%d", &order, &pattern, &row) == 3) rows.emplace_back(order, row);
  }
  return rows;
}

using Rows = std::vector<std::pair<int, int>>;

// Rows first..last of one order position, then the rows of `more`.
Rows Span(int order, int first, int last, Rows more = {}) {
  Rows r;
  for (int row = first; row <= last; ++row) r.emplace_back(order, row);
  r.insert(r.end(), more.begin(), more.end());
  return r;
}

TEST(Modplay, OnePassEndsWhereTheSongStartsOverNotInAPatternLoop) {
  struct Case {
    const char* name;
    std::vector<std::tuple<int, int, int, std::uint8_t, std::uint8_t>> cells;  // pattern, row, channel, effect, param
    std::vector<std::uint8_t> orders;
    Rows want;
  };
  const Case cases[] = {
      // E60 on row 4, E63 on row 10: rows 4-10 play four times, then 11-63, and the order
      // list wraps to row 0: the end. (The last round's E63 ends the loop on the row tick
      // that starts the row: a watch reading the loop count after the row's effects took
      // that row for the song starting over.)
      {"loop",
       {{0, 4, 1, 0xE, 0x60}, {0, 10, 1, 0xE, 0x63}},
       {0},
       Span(0, 0, 10, Span(0, 4, 10, Span(0, 4, 10, Span(0, 4, 10, Span(0, 11, 63)))))},
      // E61 on row 63 with no E60 before it: the whole pattern twice.
      {"loop-63", {{0, 63, 2, 0xE, 0x61}}, {0}, Span(0, 0, 63, Span(0, 0, 63))},
      // The loop's body (rows 0-3 of position 0, E60 and E61) leaves through D00 on row 2 for
      // position 1, whose row 0 comes back to row 3 (B00 with D03). The repeat passes
      // position 1 again: not the song starting over. Then B00 on row 5 wraps: the end.
      {"loop-through-a-break",
       {{0, 0, 0, 0xE, 0x60},
        {0, 2, 1, 0xD, 0x00},
        {0, 3, 0, 0xE, 0x61},
        {0, 5, 1, 0xB, 0x00},
        {1, 0, 0, 0xB, 0x00},
        {1, 0, 1, 0xD, 0x03}},
       {0, 1},
       Span(0, 0, 2, Span(1, 0, 0, Span(0, 3, 3, Span(0, 0, 2, Span(1, 0, 0, Span(0, 3, 5))))))},
  };
  for (const Case& c : cases) {
    test::ModWriter w;
    w.orders = c.orders;
    for (const auto& [pattern, row, ch, effect, param] : c.cells) w.Cell(pattern, row, ch, 0, 0, effect, param);
    const std::string folder = w.WriteTo(std::string("modplay-pass-") + c.name);
    const Result r = Modplay("--rows '" + folder + "/test.mod'");
    ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    EXPECT_EQ(ListedRows(r.out), c.want) << c.name;
  }
}

// One pass through each module of the collection (real modules that no one here wrote) has
// the row count of the peers' one pass where they agree on it (the manifest's "agree (N
// rows)"). Where ours differs on purpose, the count is ours and the reason is given.
TEST(Modplay, OnePassOfEachCollectionModuleIsAsLongAsThePeers) {
  const fs::path folder = fs::path(MODE13_SOURCE_DIR) / ".." / "shared" / "oracle" / "mods";
  if (!fs::exists(folder / "MANIFEST.md")) GTEST_SKIP() << "no module collection at " << folder;
  struct Deliberate {
    int rows;
    const char* why;
  };
  const std::map<std::string, Deliberate> deliberate = {
      {"derived-FLT4-corpses.mod",
       {878, "the peers play no pattern loops in FLT4 files; ours plays E60/E61 at position 13"}},
      {"xmp-crystals.mod", {704, "an eight-channel Mod's Grave file to the peers; ours reads every M.K. file as four"}},
      {"ompt-PatLoop-Break.mod", {43, "libopenmpt's count; libxmp stops at the loop body's backward B00"}},
      {"ompt-DelayBreak.mod", {3, "the peers take a break beside a pattern delay one row further"}},
  };
  std::ifstream manifest(folder / "MANIFEST.md");
  std::string line;
  int compared = 0;
  while (std::getline(manifest, line)) {
    if (line.rfind("| ", 0) != 0 || line.find(".mod |") == std::string::npos) continue;
    const std::string name = line.substr(2, line.find(" |") - 2);
    const std::size_t agree = line.find("| agree (");
    const auto d = deliberate.find(name);
    if (agree == std::string::npos && d == deliberate.end()) continue;  // the peers disagree: no reference
    const int want = d != deliberate.end() ? d->second.rows : std::atoi(line.c_str() + agree + 9);
    const Result r = Modplay("--rows '" + (folder / name).string() + "'");
    if (r.exitCode == 100) continue;  // xmp-fairli.mod is truncated: the read error, tested elsewhere
    ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
    EXPECT_EQ(int(ListedRows(r.out).size()), want)
        << name << (d != deliberate.end() ? std::string(": ") + d->second.why : "");
    ++compared;
  }
  EXPECT_GE(compared, 30);
}

TEST(Modplay, SaysWhyItCannotPlayAndLeavesNoWav) {
  test::ModWriter eight;
  eight.mark = "8CHN";
  const std::string refused = eight.WriteTo("modplay-8chn");
  const fs::path wav = fs::path(refused) / "never.wav";
  Result r = Modplay("--wav '" + wav.string() + "' '" + refused + "/test.mod'");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("test.mod: refused: an 8CHN module has more than four channels"), std::string::npos) << r.err;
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
  // A module named as the user named it, with no data folder beside it.
  r = Modplay("--wav '" + wav.string() + "' test.mod", "cd '" + truncated + "' &&");
  EXPECT_EQ(r.exitCode, 100);
  EXPECT_NE(r.err.find("shorter than expected): \"test.mod\"\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("data folder"), std::string::npos) << r.err;

  r = Modplay("'" + refused + "/nothing.mod'");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("nothing.mod: refused: cannot open the file"), std::string::npos) << r.err;
  r = Modplay("--seconds x a.mod");
  EXPECT_EQ(r.exitCode, 2);
  r = Modplay("--help");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("--wav FILE"), std::string::npos);
}

// The edges a user meets: what is not a module, outputs that cannot be written (found before
// the run), outputs that are not plain files, a player with no sound device, a signal.
TEST(Modplay, EdgesOfItsArgumentsAndOutputs) {
  const std::string folder = NoteModule();
  const std::string mod = "'" + folder + "/test.mod'";
  const fs::path out = fs::path(folder) / "out";
  fs::create_directories(out / "adir");
  fs::remove(out / "target.wav");
  fs::remove(out / "link.wav");
  fs::create_symlink("target.wav", out / "link.wav");
  struct Case {
    std::string args;
    int exitCode;
    std::string says;  // on standard error ("" : nothing asked)
  };
  const Case cases[] = {
      {"'" + (out / "adir").string() + "'", 1, "refused: a folder with no .mod files"},
      {"--wav '" + (out / "adir").string() + "' " + mod, 1, "\"" + (out / "adir").string() + "\" is a folder"},
      {"--wav '" + (out / "no" / "x.wav").string() + "' " + mod, 1, "does not exist"},
      {"--quiet --seconds 1 --wav /dev/null " + mod, 0, ""},
      {"--quiet --seconds 1 --wav '" + (out / "link.wav").string() + "' " + mod, 0, ""},
      {"--version", 0, ""},
      {"--bogus " + mod, 2, "unknown option --bogus"},
      // Live with no sound device: it says so and points at --wav instead of playing silence.
      {"--seconds 1 " + mod + " SDL_AUDIODRIVER=none", 1, "no sound: "},
      // ALSA with no such card: the one line, not the library's own eight before it.
      {"--seconds 1 " + mod + " SDL_AUDIODRIVER=alsa AUDIODEV=hw:99", 1, "no sound: "},
  };
  for (const Case& c : cases) {
    std::string args = c.args, env;
    if (const std::size_t at = args.find(" SDL_AUDIODRIVER="); at != std::string::npos) {
      env = args.substr(at + 1);
      args = args.substr(0, at);
    }
    const Result r = env.empty() ? Modplay(args) : Modplay(args, env);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << ": " << r.err;
    if (!c.says.empty()) {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
    EXPECT_EQ(r.err.find("ALSA lib"), std::string::npos) << c.args << ": " << r.err;
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_symlink(out / "link.wav"));
  EXPECT_GT(fs::file_size(out / "target.wav"), 44u + 22000u);
  EXPECT_TRUE(fs::is_empty(out / "adir"));
  EXPECT_EQ(Modplay("--version").out, std::string("mode13-modplay ") + MODE13_VERSION + "\n" + MODE13_LICENCE + "\n");
}

// What a terminal gets from mode13-modplay playing live to SDL's dummy audio device, with
// `keys` typed at the given seconds; ends when the player does (or after `seconds`).
struct LiveRun {
  int exitCode = -1;
  std::string screen;  // everything written to the terminal
};

// `columns`: the terminal's width (0: none said); at `resizeAt` seconds it becomes `resizeTo`.
LiveRun PlayLive(const std::vector<std::string>& args, const std::vector<std::pair<double, std::string>>& keys,
                 double seconds, unsigned short columns = 0, double resizeAt = -1, unsigned short resizeTo = 0) {
  LiveRun run;
  int fd = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  const pid_t pid = forkpty(&fd, nullptr, nullptr, columns ? &size : nullptr);
  if (pid == 0) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<char*> argv;
    const std::string program = std::string(MODE13_BINARY_DIR) + "/bin/mode13-modplay";
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  const auto start = std::chrono::steady_clock::now();
  std::size_t next = 0;
  for (;;) {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (next < keys.size() && t >= keys[next].first) {
      (void)!write(fd, keys[next].second.data(), keys[next].second.size());
      ++next;
    }
    if (resizeAt >= 0 && t >= resizeAt) {
      size.ws_col = resizeTo;
      ioctl(fd, TIOCSWINSZ, &size);
      resizeAt = -1;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      run.screen.append(buffer, std::size_t(n));
    }
    if (t > seconds) {
      kill(pid, SIGKILL);
      break;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(fd);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The status lines written to the terminal, from the last one back.
std::vector<std::string> StatusLines(const std::string& screen) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : screen) {
    if (c == '\r' || c == '\n') {
      if (line.find("pos ") != std::string::npos) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

// Live, in a terminal: the status line has the title and the time played of the song's
// length; space pauses (the time stands still), the right arrow goes to the next position,
// - turns the volume down, q quits; and without --loop the song ends after one pass.
TEST(Modplay, LiveKeysAndStatus) {
  test::ModWriter w;
  w.samples[0].data = test::Square(1024, 32, 80);
  w.orders = {0, 1};
  w.Cell(0, 0, 0, 254, 1, 0xF, 0x02);  // speed 2: 64 rows of 40 ms a pattern
  w.Cell(1, 0, 0, 254, 1, 0xF, 0x02);
  const std::string folder = w.WriteTo("modplay-live");
  const std::string mod = folder + "/test.mod";
  const LiveRun keyed = PlayLive({mod}, {{0.8, " "}, {1.8, " "}, {2.0, "\033[C"}, {2.2, "-"}, {2.6, "q"}}, 20);
  EXPECT_EQ(keyed.exitCode, 0) << keyed.screen;
  const std::vector<std::string> lines = StatusLines(keyed.screen);
  ASSERT_FALSE(lines.empty()) << keyed.screen;
  EXPECT_NE(lines.back().find("test module 0:0"), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find("/0:05"), std::string::npos) << lines.back();  // two patterns of 2.56 s
  EXPECT_NE(lines.back().find("vol 90%"), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find("pos   1/2"), std::string::npos) << lines.back();  // after the right arrow
  std::set<std::string> pausedAt;
  for (const std::string& l : lines)
    if (l.find("PAUSED") != std::string::npos) pausedAt.insert(l.substr(0, l.find("PAUSED")) + l.substr(l.find("row")));
  EXPECT_EQ(pausedAt.size(), 1u) << "the time and the row stand still while paused";

  const LiveRun pass = PlayLive({mod}, {}, 20);
  EXPECT_EQ(pass.exitCode, 0) << "one pass ends the live play";
  EXPECT_NE(StatusLines(pass.screen).back().find("0:05/0:05"), std::string::npos) << StatusLines(pass.screen).back();
}

// What a hostile neighbour or a slip of the user's can put in the way: a link planted at a
// name the temporary file once had (its target keeps its bytes), a FIFO given as the module
// (refused at once, not waited on for ever), a folder, and an empty name for the WAV.
TEST(Modplay, WhatIsInTheWayIsNeitherFollowedNorWaitedOn) {
  const std::string folder = NoteModule();
  const fs::path victim = fs::path(folder) / "victim";
  std::ofstream(victim) << "precious";
  fs::remove(fs::path(folder) / ".x.wav.part");
  fs::create_symlink("victim", fs::path(folder) / ".x.wav.part");
  Result r = Modplay("--quiet --seconds 1 --wav '" + folder + "/x.wav' '" + folder + "/test.mod'");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(fs::file_size(victim), 8u);
  EXPECT_GT(fs::file_size(fs::path(folder) / "x.wav"), 44u);

  const fs::path fifo = fs::path(folder) / "f.mod";
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  r = Modplay("--wav /dev/null '" + fifo.string() + "'", "timeout -s KILL 20");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("f.mod: refused: cannot open the file: not a plain file (a pipe or a device)"),
            std::string::npos)
      << r.err;

  // A FIFO as the WAV waits for its reader; a stop ends that wait at once.
  const fs::path wavFifo = fs::path(folder) / "w.wav";
  fs::remove(wavFifo);
  ASSERT_EQ(::mkfifo(wavFifo.c_str(), 0600), 0);
  r = Modplay("--quiet --wav '" + wavFifo.string() + "' '" + folder + "/test.mod'", "timeout -s KILL 20", "SIGTERM");
  EXPECT_EQ(r.exitCode, 143) << r.err;
  EXPECT_NE(r.err.find("stopped by SIGTERM"), std::string::npos) << r.err;

  r = Modplay("--wav '' '" + folder + "/test.mod'");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--wav needs a file name, not an empty one"), std::string::npos) << r.err;
  r = Modplay("--seconds 86401 '" + folder + "/test.mod'");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("at most 86400"), std::string::npos) << r.err;
}

// The title as the status line shows it: what the file holds, without the padding after it,
// whether the tracker padded with zero bytes or with spaces.
TEST(Modplay, TheStatusLineShowsTheTitleWithoutItsPadding) {
  for (const char pad : {'\0', ' '}) {
    test::ModWriter w;
    w.samples[0].data = test::Square(1024, 32, 80);
    w.title = "  padded tune";
    w.titlePad = pad;
    test::WithSong(w, pad ? "title-spaces" : "title-zeros", [pad] {
      EXPECT_EQ(modplay::Title(), "  padded tune") << int(pad);
      modplay::LiveStatus live;
      live.passSeconds = 5;
      const std::string line = modplay::StatusLine(&live);
      EXPECT_EQ(line.find("  padded tune 0:00/0:05"), 0u) << int(pad) << ": " << line;
    });
  }
}

// The status line fits the terminal: in 80 columns, and after a resize to 60, no update is
// longer than the width, each clears what an earlier, longer one left, the least useful
// fields go first, and the tempo shown is the one playing (a tempo-80 song) on every card.
TEST(Modplay, TheStatusLineFitsTheTerminalOnEveryCard) {
  test::ModWriter w;
  w.title = "a song with a rather long title";
  w.samples[0].data = test::Square(1024, 32, 80);
  w.samples[0].loopStart = 0;
  w.samples[0].loopLength = 512;
  w.orders = {0, 0, 0};
  w.Cell(0, 0, 0, 254, 1, 0xF, 0x50);  // tempo 80
  const std::string folder = w.WriteTo("modplay-width");
  for (const char* device : {"sb", "dac", "gus"}) {
    const LiveRun run = PlayLive({"--device", device, folder + "/test.mod"}, {{3.0, "q"}}, 20, 80, 1.5, 60);
    EXPECT_EQ(run.exitCode, 0) << device << run.screen;
    int updates = 0, narrow = 0;
    std::size_t from = 0;
    while ((from = run.screen.find('\r', from)) != std::string::npos) {
      const std::size_t end = run.screen.find_first_of("\r\n", from + 1);
      std::string update = run.screen.substr(from + 1, end == std::string::npos ? std::string::npos : end - from - 1);
      from = from + 1;
      if (update.find("pos ") == std::string::npos) continue;
      ++updates;
      const std::string clear = "\033[K";
      ASSERT_GE(update.size(), clear.size()) << update;
      EXPECT_EQ(update.substr(update.size() - clear.size()), clear) << device << ": an update that leaves a tail";
      update.resize(update.size() - clear.size());
      EXPECT_LE(update.size(), 79u) << device << ": " << update;
      EXPECT_NE(update.find("0:"), std::string::npos) << update;    // the time stays
      EXPECT_NE(update.find("pos "), std::string::npos) << update;  // the position stays
      if (update.size() < 60) {
        ++narrow;
        EXPECT_EQ(update.find("tempo"), std::string::npos) << "at 60 columns the pace goes: " << update;
      } else {
        EXPECT_NE(update.find("tempo  80"), std::string::npos) << device << ": " << update;
        // At 80 columns the samples and the title go, the notes stay in their compact form.
        const std::size_t tempo = update.find("tempo  80");
        EXPECT_EQ(update.size(), tempo + 9 + 2 + 4 * 4) << "at 80 columns the notes stay, compact: " << update;
        EXPECT_EQ(update.find("a song"), std::string::npos) << update;
      }
    }
    EXPECT_GT(updates, 5) << device;
    EXPECT_GT(narrow, 2) << device << ": no update after the resize";
  }
}

// --info: the module's insides as the loader read them, for both layouts; nothing plays.
TEST(Modplay, InfoShowsTheModulesInsides) {
  struct Case {
    const char* mark;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"M.K.",
       {"format    \"M.K.\", 4 channels, 31 samples", "title     insides", "song      2 positions, 1 patterns",
        "     1  sample 1                  2048  0+1024                 48        -1",
        "     2  sample 2                     0  -                      64        +0"}},
      {"", {"format    no mark (the 15-sample layout), 4 channels, 15 samples", "    15  sample 15"}},
  };
  for (const Case& c : cases) {
    test::ModWriter w;
    w.mark = c.mark;
    w.title = "insides";
    w.samples[0].data = test::Square(2048);
    w.samples[0].loopStart = 0;
    w.samples[0].loopLength = 512;  // words
    w.samples[0].volume = 48;
    w.samples[0].finetune = 15;  // -1
    w.orders = {0, 0};
    const std::string folder = w.WriteTo(*c.mark ? "modplay-info-31" : "modplay-info-15");
    const Result r = Modplay("--info '" + folder + "/test.mod'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

// Several modules, or a folder of them, play one after another: with --wav FOLDER one WAV each,
// named after the module; a refused one is named and skipped, and the exit code says so.
TEST(Modplay, SeveralModulesPlayOneAfterAnother) {
  const std::string folder = NoteModule();
  const fs::path list = fs::path(folder) / "list";
  fs::remove_all(list);
  fs::create_directories(list / "out");
  fs::copy_file(fs::path(folder) / "test.mod", list / "one.mod");
  fs::copy_file(fs::path(folder) / "test.mod", list / "two.MOD");
  std::ofstream(list / "broken.mod") << "not a module";
  std::ofstream(list / "notes.txt") << "not a module either, and not a .mod";
  Result r = Modplay("--quiet --seconds 1 --wav '" + (list / "out").string() + "' '" + list.string() + "'");
  EXPECT_EQ(r.exitCode, 1) << "one was refused: " << r.err;
  EXPECT_NE(r.err.find("broken.mod"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("notes.txt"), std::string::npos) << r.err;
  EXPECT_GT(fs::file_size(list / "out" / "one.wav"), 44u + 22000u);
  EXPECT_GT(fs::file_size(list / "out" / "two.wav"), 44u + 22000u);
  EXPECT_FALSE(fs::exists(list / "out" / "broken.wav"));

  fs::remove_all(list / "out");
  fs::create_directories(list / "out");
  r = Modplay("--quiet --seconds 1 --shuffle --wav '" + (list / "out").string() + "' '" + (list / "one.mod").string() +
              "' '" + (list / "two.MOD").string() + "'");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(list / "out" / "one.wav") && fs::exists(list / "out" / "two.wav"));
  r = Modplay("--wav '" + (list / "x.wav").string() + "' '" + (list / "one.mod").string() + "' '" +
              (list / "two.MOD").string() + "'");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("names the folder their WAV files go in"), std::string::npos) << r.err;
}

// Live, n goes to the next module of the list and q ends the list.
TEST(Modplay, TheListsKeysGoToTheNextModule) {
  const std::string folder = NoteModule();
  const LiveRun run =
      PlayLive({"--seconds", "30", folder + "/test.mod", folder + "/test.mod"}, {{1.5, "n"}, {3.0, "q"}}, 20, 80);
  EXPECT_EQ(run.exitCode, 0) << run.screen;
  EXPECT_NE(run.screen.find("1/2 "), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("2/2 "), std::string::npos) << run.screen;
}

// Into a log (standard error not a terminal) no progress is written: one summary line.
TEST(Modplay, ALogGetsOneSummaryLineNotProgress) {
  const std::string folder = NoteModule();
  const Result r = Modplay("--seconds 5 --wav '" + folder + "/log.wav' '" + folder + "/test.mod'");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.find("mode13-modplay: wrote "), 0u) << r.err;
}

// The views' pieces, from the player's own state: a pattern row as text, a channel's note,
// sample, volume and scope as the mixer will play them (a square wave's two levels, silence
// after an unlooped sample's end), and the pattern around the row heard with that row marked.
TEST(Modplay, TheViewShowsWhatThePlayerHolds) {
  test::ModWriter w;
  w.samples[0].data = test::Square(4096, 32, 80);
  w.samples[1].data = test::Square(40, 8, 60);  // over within a scope
  w.Cell(0, 0, 0, 428, 1, 0xF, 0x02);
  w.Cell(0, 0, 1, 428, 2);
  w.Cell(0, 5, 2, 856, 1, 0xC, 0x20);
  test::WithSong(w, "modplay-view", [] {
    EXPECT_EQ(modplay::PatternRowText(0, 0), "00 | C-2 01 F02 | C-2 02 ... | --- .. ... | --- .. ... |");
    EXPECT_EQ(modplay::PatternRowText(0, 5, false), "05 | --- .. | --- .. | C-1 01 | --- .. |");
    EXPECT_EQ(modplay::PatternRowText(7, 0), "00 | --- .. ... | --- .. ... | --- .. ... | --- .. ... |")
        << "a pattern the song does not have";
    SequencerTick();
    const std::vector<modplay::ChannelView> views = modplay::ChannelViews(nullptr);
    ASSERT_EQ(views.size(), 4u);
    EXPECT_TRUE(views[0].sounding);
    EXPECT_EQ(views[0].note, "C-2");
    EXPECT_EQ(views[0].sample, 1);
    EXPECT_EQ(views[0].volume, 64);
    EXPECT_EQ(*std::max_element(std::begin(views[0].scope), std::end(views[0].scope)), 80);
    EXPECT_EQ(*std::min_element(std::begin(views[0].scope), std::end(views[0].scope)), -80);
    EXPECT_EQ(views[0].level, 79);  // the square root of 80/127
    EXPECT_EQ(views[1].scope[0], 60);
    EXPECT_EQ(views[1].scope[modplay::kScopePoints - 1], 0) << "past the sample's end, silence";
    EXPECT_FALSE(views[2].sounding);
    EXPECT_EQ(views[2].note, "---");

    SongPosition = 0;
    SongRow = 5;
    const std::vector<std::string> lines = modplay::ViewLines(nullptr, 79, 5);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0].find("1 C-2 01 64 [#"), 0u) << lines[0];
    for (const std::string& narrow : modplay::ViewLines(nullptr, 30, 5)) EXPECT_LE(narrow.size(), 30u) << narrow;
    EXPECT_EQ(lines[6], ">05 | --- .. ... | --- .. ... | C-1 01 C20 | --- .. ... |");
    EXPECT_EQ(lines[4].find(" 03 |"), 0u) << lines[4];
    SongRow = 63;
    EXPECT_EQ(modplay::ViewLines(nullptr, 79, 5)[8], "") << "no row after the last";
  });
}

// --view in a terminal: above each status line the four meters and the rows of the pattern,
// the row heard marked and the same as the status line's; every line within the width (80
// columns, then 60); v hides the view (what it drew is cleared) and shows it again.
TEST(Modplay, TheTerminalViewFitsAndFollowsTheRowHeard) {
  const std::string folder = NoteModule();
  const LiveRun run = PlayLive({"--view", "--seconds", "30", folder + "/test.mod"},
                               {{1.2, "v"}, {1.8, "v"}, {3.5, "q"}}, 20, 80, 2.5, 60);
  EXPECT_EQ(run.exitCode, 0) << run.screen;
  // The screen's lines without the cursor movements and clearings.
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < run.screen.size(); ++i) {
    const char c = run.screen[i];
    if (c == '\033') {
      i = run.screen.find_first_of("AKJ", i);
      if (i == std::string::npos) break;
    } else if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  int marked = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 79u) << lines[i];
    if (lines[i][0] != '>') continue;
    ++marked;
    const int row = std::stoi(lines[i].substr(1, 2));
    auto status = std::find_if(lines.begin() + long(i), lines.end(),
                               [](const std::string& l) { return l.find("pos ") != std::string::npos; });
    ASSERT_NE(status, lines.end());
    char expected[16];
    std::snprintf(expected, sizeof expected, "row %2d", row);
    EXPECT_NE(status->find(expected), std::string::npos) << lines[i] << " / " << *status;
  }
  EXPECT_GT(marked, 10);
  EXPECT_NE(run.screen.find("\033[J"), std::string::npos) << "v: the view's lines are cleared";
  EXPECT_NE(
      std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("1 A-2 01 64 [#") == 0; }),
      lines.end())
      << "a meter with the note playing";
}

// Ctrl-C or SIGTERM during a long render: exit 130 or 143, one line saying so, and no WAV.
TEST(Modplay, ASignalDuringARenderLeavesNoWav) {
  const std::string folder = NoteModule();
  for (const auto& [signal, code] : {std::pair{"INT", 130}, std::pair{"TERM", 143}}) {
    const fs::path wav = fs::path(folder) / "long.wav";
    const Result r = Modplay("--quiet --seconds 30000 --wav '" + wav.string() + "' '" + folder + "/test.mod'", "",
                             std::string("SIG") + signal);
    EXPECT_EQ(r.exitCode, code) << r.err;
    EXPECT_NE(r.err.find("stopped by SIG"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(wav));
    EXPECT_FALSE(fs::exists(fs::path(folder) / ".long.wav.part"));
  }
}

}  // namespace

// A looped square wave starting on all four channels at the first row.
test::ModWriter FourChannels() {
  test::ModWriter w;
  w.samples[0].data = test::Square(1024, 32, 80);
  w.samples[0].loopStart = 0;
  w.samples[0].loopLength = 512;
  for (int ch = 0; ch < 4; ++ch) w.Cell(0, 0, ch, 254, 1);
  return w;
}

// Muting and soloing (1 to 4, s then 1 to 4, 0): a muted channel plays on unheard, and the
// status line says "off" for it, in the full form of the notes and in the compact one that
// fits 80 columns beside the time, position, pattern, row, speed and tempo.
TEST(Modplay, MutedChannelsAreUnheardAndShownOff) {
  test::WithSong(FourChannels(), "modplay-mute", [] {
    for (int t = 0; t < 3; ++t) SequencerTick();
    for (int ch = 0; ch < 4; ++ch) EXPECT_GT(Channels[ch].MixVolume, 0) << ch;
    MutedChannels = 0x2;
    SequencerTick();
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(Channels[ch].MixVolume > 0, ch != 1) << ch;
    modplay::LiveStatus live;
    live.passSeconds = 5;
    const std::string full = modplay::StatusLine(&live), narrow = modplay::StatusLine(&live, 79);
    EXPECT_NE(full.find("| off .. |"), std::string::npos) << full;
    EXPECT_LE(narrow.size(), 79u) << narrow;
    EXPECT_NE(narrow.find("0:00/0:05 | pos "), std::string::npos) << narrow;
    EXPECT_NE(narrow.find("tempo 125 |"), std::string::npos) << narrow;
    const std::string notes = narrow.substr(narrow.find("tempo 125 |") + 11);
    EXPECT_EQ(notes.size(), 16u) << narrow;
    EXPECT_EQ(notes.substr(4, 4), " off") << narrow;
    EXPECT_EQ(notes.find("---"), std::string::npos) << narrow;
    MutedChannels = 0;
    SequencerTick();
    for (int ch = 0; ch < 4; ++ch) EXPECT_GT(Channels[ch].MixVolume, 0) << ch;
  });
}

// The keys live: h shows them above the status line, 2 mutes the second channel, s then 3
// leaves the third alone, 0 brings all back; with --loop the time is the time into the pass.
TEST(Modplay, HelpMuteSoloAndTheLoopsTime) {
  test::ModWriter w = FourChannels();
  w.orders = {0, 1};
  w.Cell(0, 0, 0, 254, 1, 0xF, 0x02);  // speed 2: 64 rows of 40 ms a pattern
  w.Cell(1, 0, 0, 254, 1, 0xF, 0x02);
  const std::string folder = w.WriteTo("modplay-keys");
  const std::string mod = folder + "/test.mod";
  const LiveRun run =
      PlayLive({"--loop", mod}, {{0.8, "h"}, {1.4, "2"}, {2.2, "s"}, {2.3, "3"}, {3.0, "0"}, {6.6, "q"}}, 20, 80);
  EXPECT_EQ(run.exitCode, 0) << run.screen;
  EXPECT_NE(run.screen.find("keys: space pause"), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("1-4 mute a channel"), std::string::npos) << run.screen;
  bool mutedTwo = false, aloneThree = false;
  const std::vector<std::string> lines = StatusLines(run.screen);
  for (std::string l : lines) {
    l = l.substr(0, l.find("\033[K"));
    if (l.size() < 16) continue;
    const std::string notes = l.substr(l.size() - 16);
    mutedTwo = mutedTwo || (notes.substr(4, 4) == " off" && notes.find(" off", 8) == std::string::npos);
    aloneThree =
        aloneThree || (notes.substr(0, 8) == " off off" && notes.substr(8, 4) != " off" && notes.substr(12) == " off");
  }
  EXPECT_TRUE(mutedTwo) << run.screen;
  EXPECT_TRUE(aloneThree) << run.screen;
  ASSERT_FALSE(lines.empty());
  // 6.6 s into a song of 5.12 s: the second pass, about 1.5 s in.
  const std::string last = lines.back();
  EXPECT_NE(last.find("0:01/0:05"), std::string::npos) << last;
  EXPECT_EQ(last.find(" off"), std::string::npos) << "0 brings every channel back: " << last;
}

// A render names what it wrote (the file, the module's title and file, the length and the
// format) on a line of its own, for each module of a list; a short text file named .mod is
// not a module (a real module cut short is still one that ends early: exit code 100).
TEST(Modplay, ARenderNamesWhatItWroteAndATextFileIsNoModule) {
  const std::string folder = NoteModule();
  const fs::path wav = fs::path(folder) / "named.wav";
  Result r = Modplay("--seconds 2 --wav '" + wav.string() + "' '" + folder + "/test.mod'");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "mode13-modplay: wrote " + wav.string() + ": \"test module\" (" + folder +
                       "/test.mod), 0:02 at 22096 Hz mono\n");
  const fs::path list = fs::path(folder) / "named-list";
  fs::remove_all(list);
  fs::create_directories(list);
  fs::copy_file(fs::path(folder) / "test.mod", list / "a.mod", fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(folder) / "test.mod", list / "b.mod", fs::copy_options::overwrite_existing);
  r = Modplay("--seconds 1 --device gus --wav '" + folder + "' '" + list.string() + "'");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const char* name : {"a", "b"})
    EXPECT_NE(r.err.find("wrote " + folder + "/" + name + ".wav: \"test module\" (" + list.string() + "/" + name +
                         ".mod), 0:01 at 44100 Hz stereo\n"),
              std::string::npos)
        << r.err;

  std::ofstream(fs::path(folder) / "notes.mod") << "hello, world\n";
  r = Modplay("--wav '" + wav.string() + "' '" + folder + "/notes.mod'");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("notes.mod: refused: not a module (13 bytes; a MOD file has at least 600)"), std::string::npos)
      << r.err;
}
