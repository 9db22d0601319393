// mode13-capture's options as their users meet them: the combinations refused and those
// accepted, the expected length behind the progress bar and the default limit, the keys and
// the seed, the trace's palette lines, the video workers a --scale leaves, and a second
// signal while the video is joined.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/tools/capture_run.h"
#include "tools/capture/video_segments.h"

namespace {

using namespace capture_test;

std::vector<std::string> TraceLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Combinations of options that cannot make a recording are refused before anything runs
// (exit code 2, the reason, nothing written); those that can are accepted: here they go on
// to look for ffmpeg, which is not on the PATH (exit code 1, its message).
TEST(CaptureOptions, CombinationsAreRefusedOrAcceptedAsTheHelpSays) {
  struct Case {
    std::vector<std::string> args;
    std::string says;  // a part of the message; "" for accepted
  };
  const std::vector<Case> cases = {
      {{"--lossless", "--scale", "2", "--video", "v.mkv"}, "no --scale, no --fps"},
      {{"--lossless", "--fps", "60", "--video", "v.mkv"}, "no --scale, no --fps"},
      {{"--crf", "20", "--lossless", "--video", "v.mkv"}, "it needs --video FILE.mp4 or .webm"},
      {{"--crf", "64", "--video", "v.webm"}, "--crf is a number from 0 to 51"},
      {{"--crf", "-1", "--video", "v.webm"}, "--crf is a number from 0 to 51"},
      {{"--scale", "2x", "--video", "v.mp4"}, "--scale is 1 to 4"},
      {{"--seed", "86401"}, "--seed is 0 to 86400"},
      {{"--seed", "-1"}, "--seed is 0 to 86400"},
      {{"--key", "86401"}, "--key wants seconds from 0 to 86400"},
      {{"--limit", "-5"}, "--limit wants seconds from 0 to 86400"},
      {{"--to", "tunnel-warp", "--from", "sphere-warp-1"}, "comes before --from"},
      {{"--to", "end-of-show"}, "no scene is named \"end-of-show\""},
      {{"--video", "v.MP4", "--lossless"}, "give the video a .mkv name"},
      {{"--lossless", "--video", "v.mkv"}, ""},
      {{"--video", "V.MKV", "--lossless"}, ""},
      {{"--crf", "63", "--video", "v.webm"}, ""},
      {{"--crf", "51", "--video", "v.mp4"}, ""},
      {{"--crf", "0", "--video", "v.mp4"}, ""},
      {{"--scale", "4", "--video", "v.mp4"}, ""},
      {{"--fps", "60", "--video", "v.webm"}, ""},
      {{"--from", "end-card", "--to", "end-card", "--video", "v.mp4"}, ""},
      {{"--seed", "86400", "--key", "86400", "--limit", "86400", "--video", "v.mp4"}, ""},
  };
  for (const Case& c : cases) {
    const fs::path folder = FreshFolder("option-combinations");
    std::vector<std::string> args = {"--trace", "t.jsonl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Capture(folder, args, "PATH=/nonexistent");
    std::string given;
    for (const std::string& a : c.args) given += a + " ";
    if (c.says.empty()) {
      EXPECT_EQ(r.exitCode, 1) << given << ": " << r.output;
      EXPECT_NE(r.output.find("--video needs the ffmpeg command"), std::string::npos) << given << ": " << r.output;
    } else {
      EXPECT_EQ(r.exitCode, 2) << given << ": " << r.output;
      EXPECT_NE(r.output.find(c.says), std::string::npos) << given << ": " << r.output;
    }
    EXPECT_EQ(Contents(folder), std::vector<std::string>{}) << given;
  }
}

// Each output that cannot be written is named before the run in our words (not the system's
// "Is a directory" or "File exists"), with exit code 1 and nothing written.
TEST(CaptureOutputs, EachProblemIsNamedInOurWords) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"--frames", "file"}, "cannot make the folder \"file\": a file has that name"},
      {{"--frames", "file/frames"}, "cannot make the folder \"file/frames\": \"file\" is not a folder"},
      {{"--wav", "adir"}, "\"adir\" is a folder, not a file"},
      {{"--trace", "adir/"}, "\"adir/\" is a folder, not a file"},
      {{"--hashes", "missing/h.json"}, "cannot write \"missing/h.json\": the folder \"missing\" does not exist"},
      {{"--wav", "same.out", "--hashes", "same.out"}, "\"same.out\" is given for two outputs"},
  };
  for (const Case& c : cases) {
    const fs::path folder = FreshFolder("output-words");
    std::ofstream(folder / "file") << "x";
    fs::create_directory(folder / "adir");
    const Result r = Capture(folder, c.args);
    EXPECT_EQ(r.exitCode, 1) << c.says << ": " << r.output;
    EXPECT_NE(r.output.find("mode13-capture: " + c.says + "\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Is a directory"), std::string::npos) << r.output;
    std::vector<std::string> names = Contents(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"adir", "file"})) << c.says;
  }
}

// The progress bar counts towards the show's expected length: with keys (the first one ends
// the show soon after it) as without, it is never less than the machine time the run takes,
// and not far more (the end's fades take some seconds after the key).
TEST(CaptureProgress, TheExpectedLengthCoversTheRun) {
  const std::vector<std::vector<std::string>> cases = {
      {"--key", "1"},
      {"--key", "40"},
      {"--key", "100", "--key", "60"},
      {"--scroller-key", "3"},
  };
  const std::regex bar(R"(\] +([0-9.]+) s of about ([0-9]+) s)");
  const std::regex summary(R"(; ([0-9.]+) s of machine time)");
  for (const std::vector<std::string>& keys : cases) {
    const fs::path folder = FreshFolder("expected-length");
    std::vector<std::string> args = {"--data", MODE13_DATA_DIR};
    args.insert(args.end(), keys.begin(), keys.end());
    const Result r = Capture(folder, args, "", false);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.output, m, summary)) << r.output;
    const double ran = std::stod(m[1]);
    std::vector<std::smatch> bars(std::sregex_iterator(r.output.begin(), r.output.end(), bar), {});
    ASSERT_GT(bars.size(), 1u) << r.output;
    bars.pop_back();  // the bar's last drawing, full: the run's own length
    for (const std::smatch& drawn : bars) {
      const double about = std::stod(drawn[2]);
      EXPECT_GE(about, ran) << keys[0] << " " << keys[1] << ": the bar expected less than the run: " << drawn.str();
      EXPECT_LE(about, ran + 30) << keys[0] << " " << keys[1] << ": " << drawn.str();
    }
  }
}

// Without --limit a run gives up at its expected length and ten minutes more: a show whose
// module the player refuses waits in the helix for a key for ever (a key would end it).
TEST(CaptureLimit, TheDefaultLimitIsTheExpectedLengthAndTenMinutes) {
  const fs::path folder = FreshFolder("default-limit");
  fs::copy(MODE13_DATA_DIR, folder / "data", fs::copy_options::recursive);
  std::ofstream(folder / "data" / "demomod.mod", std::ios::trunc) << std::string(2000, '\0');
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // 168.24 s to the end scroller, and its key.
  const std::vector<Case> cases = {
      {{"--scroller-key", "10"}, "had not ended after 778 s"},
      {{}, "had not ended after 798 s"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--data", "data", "--wav", "s.wav"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Capture(folder, args);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(folder / "s.wav"));
  }
}

// The keys: --key at its machine time (to the timer's tick, and three ticks later, past the
// instant named), the scroller's this long after the scroller starts (default 30 s), each in
// --hashes's list; and the end scroller lasts that long.
TEST(CaptureKeys, EachKeyIsPressedWhenItsOptionSays) {
  struct Case {
    std::vector<std::string> args;
    std::vector<long long> keys;  // the listed keys' ticks before the scroller's
    double scrollerSeconds;
  };
  const std::vector<Case> cases = {
      {{"--key", "2", "--key", "1"}, {1193185, 2386367}, 30},
      {{"--scroller-key", "7"}, {}, 7},
      {{}, {}, 30},
  };
  for (const Case& c : cases) {
    const fs::path folder = FreshFolder("keys");
    std::vector<std::string> args = {"--data", MODE13_DATA_DIR, "--hashes", "h.json", "--trace", "t.jsonl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Capture(folder, args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    long long scrollerStart = -1;
    double scrollerSeconds = -1;
    for (const std::string& line : TraceLines(folder / "t.jsonl")) {
      if (Field(line, "name") != "\"end-scroller\"") continue;
      if (Field(line, "event") == "\"scene-start\"") scrollerStart = std::stoll(Field(line, "ticks"));
      if (Field(line, "event") == "\"scene-end\"")
        scrollerSeconds = (std::stoll(Field(line, "ticks")) - scrollerStart) / 1193182.0;
    }
    ASSERT_GE(scrollerStart, 0);
    const std::string hashes = Slurp(folder / "h.json");
    std::string keys;
    for (const long long k : c.keys) keys += std::to_string(k) + ",";
    keys += std::to_string(scrollerStart + std::llround(c.scrollerSeconds * 1193182));
    EXPECT_NE(hashes.find("\"keys\":[" + keys + "]}"), std::string::npos)
        << hashes.substr(hashes.rfind('}', hashes.size() - 3));
    if (c.keys.empty()) {
      EXPECT_NEAR(scrollerSeconds, c.scrollerSeconds, 0.05) << "the scroller runs until its key";
    } else {
      EXPECT_LT(scrollerSeconds, 1) << "after an early key the scroller only passes";
    }
  }
}

// --seed powers the PC on later, so the scenes draw other random numbers: other frames; the
// same seed, the same frames.
TEST(CaptureKeys, TheSeedChangesTheScenesRandomNumbers) {
  const fs::path folder = FreshFolder("seed");
  auto hashes = [&](const char* seed) {
    const Result r = Capture(folder, {"--data", MODE13_DATA_DIR, "--key", "1", "--seed", seed, "--hashes", "h.json"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string all = Slurp(folder / "h.json");
    return all.substr(0, all.find("\"sound\""));
  };
  const std::string unseeded = hashes("0");
  EXPECT_TRUE(hashes("1") != unseeded) << "--seed 1 made the frames of --seed 0";
  EXPECT_TRUE(hashes("0") == unseeded) << "--seed 0 made other frames the second time";
}

// --safe-flashes: in the helix, whose flashes come faster than three a second, a frame that
// would make one too many is recorded as the last one let through (the frame before it in
// the recording); every other frame is the show's own, and there are as many.
TEST(CaptureOptions, SafeFlashesHoldTheFramesThatWouldFlashOnceTooOften) {
  const fs::path folder = FreshFolder("safe-flashes");
  for (const std::string frames : {"shown", "safe"}) {
    std::vector<std::string> args = {"--data", MODE13_DATA_DIR, "--from",   "point-helix",
                                     "--to",   "point-helix",   "--frames", frames};
    if (frames == "safe") args.push_back("--safe-flashes");
    const Result r = Capture(folder, args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  auto name = [](int n) {
    char text[32];
    std::snprintf(text, sizeof text, "frame_%06d.png", n);
    return std::string(text);
  };
  int held = 0, count = 0;
  std::string before;
  for (; fs::exists(folder / "shown" / name(count)); ++count) {
    const std::string shown = Slurp(folder / "shown" / name(count)), safe = Slurp(folder / "safe" / name(count));
    if (safe != shown) {
      ++held;
      EXPECT_EQ(safe, before) << name(count) << " is neither the show's frame nor the last one let through";
    }
    before = safe;
  }
  EXPECT_GT(count, 1000);
  EXPECT_FALSE(fs::exists(folder / "safe" / name(count)));
  EXPECT_GT(held, 10);
  EXPECT_LT(held, count / 4);
}

// A palette line counts the frame that shows the new palette: a scene that starts with its
// own palette (the helix) shows it in its first frame, and a white flash the show announces
// is in the frame after the announcement.
TEST(CaptureTrace, APaletteLineCountsTheFrameThatShowsIt) {
  const fs::path folder = FreshFolder("palette-lines");
  const Result r = Capture(folder, {"--data", MODE13_DATA_DIR, "--to", "tunnel-warp", "--trace", "t.jsonl"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> lines = TraceLines(folder / "t.jsonl");
  int helix = 0, flashes = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string event = Field(lines[i], "event");
    const bool helixStart = event == "\"scene-start\"" && Field(lines[i], "name") == "\"point-helix\"";
    if (!helixStart && event != "\"flash\"") continue;
    const std::string& next = lines[i + 1];
    ASSERT_EQ(Field(next, "event"), "\"palette\"") << lines[i] << " / " << next;
    EXPECT_EQ(std::stoll(Field(next, "frame")), std::stoll(Field(lines[i], "frame")) + 1) << lines[i] << " / " << next;
    EXPECT_GT(std::stoll(Field(next, "ticks")), std::stoll(Field(lines[i], "ticks")));
    (helixStart ? helix : flashes) += 1;
  }
  EXPECT_EQ(helix, 1);
  EXPECT_GT(flashes, 0);
}

// The video workers: one for every five cores, at most four; a --scale K picture's encoders
// need K x K times the memory, so the cores are shared among that many times fewer.
TEST(CaptureWorkers, AScaleSharesTheCoresAmongFewerWorkers) {
  struct Case {
    int cores, scale, workers;
  };
  for (const Case& c :
       {Case{1, 1, 1}, Case{9, 1, 1}, Case{10, 1, 2}, Case{15, 1, 3}, Case{20, 1, 4}, Case{64, 1, 4}, Case{19, 2, 1},
        Case{40, 2, 2}, Case{60, 2, 3}, Case{80, 2, 4}, Case{89, 3, 1}, Case{90, 3, 2}, Case{160, 4, 2}, Case{0, 1, 1}})
    EXPECT_EQ(capture::VideoWorkerCount(c.cores, c.scale), c.workers) << c.cores << " cores, --scale " << c.scale;
}

// A second signal while the video is joined (the first one waits for the join's ffmpeg) ends
// the run at once, and what it had written beside the outputs' names goes with it: no part
// file, no output. What the join's ffmpeg still writes in the run's own folder goes with the
// next run to that name.
TEST(CaptureSignals, ASecondSignalDuringTheJoinLeavesNoPartFiles) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const fs::path folder = FreshFolder("second-signal");
  const std::string path = StopDuringTheJoin(folder, "kill -INT $PPID && kill -TERM $PPID");
  fs::create_directories(folder / "out");
  const std::vector<std::string> args = {"--data",  MODE13_DATA_DIR, "--from", "end-card", "--to",    "end-card",
                                         "--video", "v.webm",        "--wav",  "s.wav",    "--trace", "t.jsonl"};
  const Result r = Capture(folder / "out", args, path);
  EXPECT_TRUE(r.exitCode == 130 || r.exitCode == 143) << r.exitCode << ": " << r.output;
  for (const std::string& name : Contents(folder / "out")) {
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    EXPECT_TRUE(name != "v.webm" && name != "s.wav" && name != "t.jsonl") << name;
  }
  // The next run to these names, with the join's ffmpeg done, leaves only its outputs.
  const Result next = Capture(folder / "out", args);
  EXPECT_EQ(next.exitCode, 0) << next.output;
  std::vector<std::string> names = Contents(folder / "out");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"s.wav", "t.jsonl", "v.webm"}));
}

}  // namespace
