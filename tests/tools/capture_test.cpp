// mode13-capture as its users meet it: --help, clear errors for bad option values, paths it
// cannot write, a missing ffmpeg and missing data, each with a non-zero exit code and nothing
// left behind; and one short recording with its trace and WAV.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/tools/capture_run.h"

namespace fs = std::filesystem;

namespace {

using namespace capture_test;

// The presentation times of a video's frames in its stream's own units, in order.
std::vector<long> FrameTimes(const fs::path& video) {
  const std::string command = "ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 " +
                              Quote(video.string()) + " | sort -n";
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<long> times;
  char line[64];
  while (std::fgets(line, sizeof line, pipe)) times.push_back(std::atol(line));
  pclose(pipe);
  return times;
}

TEST(Capture, HelpListsTheOptions) {
  const Result r = Capture(FreshFolder("help"), {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* option :
       {"--device", "--port", "--key", "--scroller-key", "--seed", "--video", "--fps", "--frames", "--wav", "--trace"})
    EXPECT_NE(r.output.find(option), std::string::npos) << option;
}

TEST(Capture, BadOptionValuesAreNamedAndNothingIsWritten) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"--device", "pc"}, "--device is sb or gus"},
      {{"--port", "290"}, "--port is one of 210"},
      {{"--port", "22"}, "--port is one of 210"},
      {{"--port"}, "--port needs a value"},
      {{"--video", "show.avi"}, ".mp4, .webm or (with --lossless) .mkv"},
      {{"--fps", "30"}, "--fps takes 60"},
      {{"--scale", "0"}, "--scale is 1 to 4"},
      {{"--scale", "5"}, "--scale is 1 to 4"},  // just past the top: not an 8000 x 6000 video
      {{"--key", "-1"}, "--key wants seconds"},
      {{"--scroller-key", "soon"}, "--scroller-key wants seconds"},
      {{"--seed", "1x"}, "--seed is 0 to 86400"},
      {{"--data", "no-such-folder"}, "is not a folder"},
      {{"--colour"}, "unknown option \"--colour\""},
      {{"--fps", "60"}, "it needs --video"},  // a video setting with no video
      {{"--scale", "2"}, "it needs --video"},
      {{"--limit", "0"}, "--limit wants seconds above 0"},
      {{"--wav", ""}, "--wav needs a name, not an empty one"},  // not "no WAV"
      {{"--crf", "best"}, "--crf is a number from 0 to 51"},
      {{"--crf", "20"}, "it needs --video FILE.mp4 or .webm"},
      {{"--crf", "52", "--video", "v.mp4"}, "--crf is 0 to 51 for an MP4"},
      {{"--frames", ""}, "--frames needs a name"},
      {{"--lossless"}, "it needs --video FILE.mkv"},
      {{"--lossless", "--video", "v.mp4"}, "give the video a .mkv name"},
      {{"--video", "v.mkv"}, ".mkv videos are --lossless ones"},
      {{"--from", "finale"}, "no scene is named \"finale\""},
      {{"--from", "rolling-ball", "--to", "point-helix"}, "comes before --from"},
      {{"--scene", "rolling-ball", "--to", "point-helix"}, "comes before --from"},  // mode13's name for --from
      {{"--scene", "finale"}, "--scene: no scene is named \"finale\""},
  };
  for (const Case& c : cases) {
    const fs::path folder = FreshFolder("bad-option");
    std::vector<std::string> args = {"--trace", "t.jsonl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Capture(folder, args);
    EXPECT_EQ(r.exitCode, 2) << c.says;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(Contents(folder), std::vector<std::string>{}) << c.says;
  }
}

TEST(Capture, OutputsItCannotWriteAreNamedBeforeTheRun) {
  struct Case {
    std::vector<std::string> args;
    std::string names;
  };
  const std::vector<Case> cases = {
      {{"--trace", "missing/t.jsonl"}, "missing/t.jsonl"},
      {{"--wav", "missing/s.wav"}, "missing/s.wav"},
      {{"--frames", "file/frames"}, "file/frames"},                // a file stands where the folder would go
      {{"--frames", "file"}, "file"},                              // a file given as the folder
      {{"--wav", "adir"}, "adir"},                                 // a folder given as a file
      {{"--video", "v.mp4"}, "v.mp4"},                             // a folder with a video's name
      {{"--wav", "same.out", "--trace", "same.out"}, "same.out"},  // one path for two outputs
      {{"--wav", "link.wav", "--trace", "file"}, "link.wav"},      // the same through a link
  };
  for (const Case& c : cases) {
    const fs::path folder = FreshFolder("unwritable");
    std::ofstream(folder / "file") << "x";
    fs::create_directory(folder / "adir");
    fs::create_directory(folder / "v.mp4");
    fs::create_symlink("file", folder / "link.wav");
    const Result r = Capture(folder, c.args);
    EXPECT_EQ(r.exitCode, 1) << c.names;
    EXPECT_NE(r.output.find("\"" + c.names + "\""), std::string::npos) << r.output;
    std::vector<std::string> names = Contents(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"adir", "file", "link.wav", "v.mp4"})) << c.names;
    EXPECT_EQ(fs::file_size(folder / "file"), 1u) << c.names;
  }
}

TEST(Capture, VideoWithoutFfmpegSaysHowToInstallIt) {
  const fs::path folder = FreshFolder("no-ffmpeg");
  const Result r = Capture(folder, {"--video", "show.mp4", "--trace", "t.jsonl"}, "PATH=/nonexistent");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("ffmpeg"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("apt-get install ffmpeg"), std::string::npos) << r.output;
  EXPECT_EQ(Contents(folder), std::vector<std::string>{});
}

TEST(Capture, AShowThatStopsWithAnErrorLeavesNoRecording) {
  const fs::path folder = FreshFolder("no-data");
  fs::create_directories(folder / "empty");
  const Result r = Capture(folder, {"--data", "empty", "--trace", "t.jsonl", "--wav", "s.wav"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.output.find("squaroot.tbl"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("nothing was written"), std::string::npos) << r.output;
  EXPECT_EQ(Contents(folder), std::vector<std::string>{"empty"});
}

// A run that would never end (here: one that is not given long enough) stops at its limit
// of machine time; Ctrl-C or SIGTERM stops a run at once. Either way with a line saying
// why, a non-zero exit, and no output left: not the PNG frames so far, not the segment files.
// A video is stopped while its segments are being encoded (the signal goes to the main process
// alone, which stops its workers): no segment, no sound and no ffmpeg is left behind.
TEST(Capture, AStoppedRunLeavesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string signal;  // "" : none
    int exitCode;
    std::string says;
    const char* after = "0.5";  // seconds before the signal
  };
  const std::vector<Case> cases = {
      {"limit", {"--limit", "3"}, "", 1, "had not ended after 3 s of machine time"},
      {"SIGINT", {}, "INT", 130, "stopped by SIGINT"},
      {"SIGTERM", {}, "TERM", 143, "stopped by SIGTERM"},
      {"SIGINT, video", {"--video", "v.mp4"}, "INT", 130, "stopped by SIGINT", "3"},
      {"SIGTERM, video", {"--video", "v.webm"}, "TERM", 143, "stopped by SIGTERM", "3"},
  };
  for (const Case& c : cases) {
    if (!HaveFfmpeg() && c.args.size() > 1 && c.args[0] == "--video") continue;
    const fs::path folder = FreshFolder("stopped");
    std::vector<std::string> args = {"--data", MODE13_DATA_DIR, "--frames", "frames",
                                     "--wav",  "s.wav",         "--trace",  "t.jsonl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string env;
    if (!c.signal.empty()) {
      // The shell starts the capture, sends the signal half a second in, and waits for it.
      std::string command = "cd " + Quote(folder.string()) + " || exit 9; (exec " + Quote(kCapture) + " --quiet";
      for (const std::string& a : args) command += " " + Quote(a);
      command += " 2>err.txt) & pid=$!; sleep " + std::string(c.after) + "; kill -" + c.signal + " $pid; wait $pid";
      const int status = std::system(("/bin/bash -c " + Quote(command)).c_str());
      EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.exitCode) << c.what;
      std::ifstream err(folder / "err.txt");
      const std::string said((std::istreambuf_iterator<char>(err)), {});
      EXPECT_NE(said.find(c.says), std::string::npos) << said;
      fs::remove(folder / "err.txt");
    } else {
      const Result r = Capture(folder, args);
      EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
      EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    EXPECT_EQ(Contents(folder), std::vector<std::string>{}) << c.what;
    // "[.]" : the pattern does not match the shell that runs pgrep.
    const std::string encoders = "pgrep -f " + Quote(folder.string() + "/[.]v[.]") + " >/dev/null";
    EXPECT_NE(std::system(encoders.c_str()), 0) << c.what << ": an ffmpeg still runs";
  }
}

// Part of the show, from the start of one scene to the end of another, as a lossless video
// (two scenes: two segments of the video, joined): the trace holds just that part, the WAV is
// as long as its frames, and the video decodes to exactly the PNG frames, frame for frame
// (both decoded by ffmpeg to raw RGB and compared), each at its own time to the millisecond.
TEST(Capture, APartOfTheShowAsALosslessVideoIsExactlyItsFrames) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const fs::path folder = FreshFolder("lossless");
  const Result r =
      Capture(folder, {"--data", MODE13_DATA_DIR, "--from", "tunnel-warp", "--to", "tunnel-warp-transposed", "--frames",
                       "frames", "--video", "part.mkv", "--lossless", "--wav", "s.wav", "--trace", "t.jsonl"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::ifstream trace(folder / "t.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(trace, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Field(lines.front(), "event"), "\"scene-start\"");
  EXPECT_EQ(Field(lines.front(), "name"), "\"tunnel-warp\"");
  EXPECT_EQ(Field(lines.front(), "frame"), "0");
  EXPECT_EQ(Field(lines[lines.size() - 2], "event"), "\"scene-end\"");
  EXPECT_EQ(Field(lines.back(), "code"), "0");
  const int frames = std::stoi(Field(lines.back(), "frame"));
  EXPECT_GT(frames, 1000);  // about 15 s of the two tunnels
  EXPECT_NEAR(double(fs::file_size(folder / "s.wav") - 44) / (22096 * 2), frames * 359200.0 / 25175000, 0.05);
  // The MD5 of everything a decoder makes of `input`, as raw RGB: equal sums, equal frames.
  auto decoded = [&](const std::string& input) {
    const std::string command = "cd " + Quote(folder.string()) + " && ffmpeg -nostdin -v error " + input +
                                " -f rawvideo -pix_fmt rgb24 - | md5sum";
    FILE* pipe = popen(command.c_str(), "r");
    char sum[33] = {};
    const std::size_t n = std::fread(sum, 1, 32, pipe);
    pclose(pipe);
    return std::string(sum, n);
  };
  const std::string video = decoded("-i part.mkv");
  const std::string pngs = decoded("-framerate 70 -i frames/frame_%06d.png");
  EXPECT_EQ(video.size(), 32u);
  EXPECT_EQ(video, pngs);
  const std::vector<long> times = FrameTimes(folder / "part.mkv");
  ASSERT_EQ(times.size(), std::size_t(frames));
  for (std::size_t n = 0; n < times.size(); ++n)
    ASSERT_EQ(times[n], std::lround(double(n) * 359200 * 1000 / 25175000)) << "frame " << n;
  // Its sound is the card's own, sample for sample: the WAV's data, at 22096 Hz mono.
  const std::string audio =
      "cd " + Quote(folder.string()) +
      " && ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels"
      " -of csv=p=0 part.mkv && ffmpeg -nostdin -v error -i part.mkv -map 0:a -f s16le - | md5sum &&"
      " tail -c +45 s.wav | md5sum";
  FILE* pipe = popen(audio.c_str(), "r");
  std::string said;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) said += buffer;
  pclose(pipe);
  std::istringstream lines3(said);
  std::string format, decodedSum, wavSum;
  std::getline(lines3, format);
  std::getline(lines3, decodedSum);
  std::getline(lines3, wavSum);
  EXPECT_EQ(format, "flac,22096,1");
  EXPECT_EQ(decodedSum, wavSum);
  // The summary counts what the outputs hold: the frames recorded and their length.
  char expected[96];
  std::snprintf(expected, sizeof expected, "%d frames, %.2f s of the show (tunnel-warp to tunnel-warp-transposed)",
                frames, frames * 359200.0 / 25175000);
  EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
}

// A part of the show as an MP4 at the VGA's own rate, from a short scene through a long one
// (three segments of the video: the end card, then the end scroller split in two): every frame
// the MP4 holds is at its exact time on the VGA's clock (the stream counts in 1/125875 s, a
// frame is 1796 of them), a repeat of the frame before is left out, and decoded at the
// VGA's rate it has as many frames as the PNG frames.
TEST(Capture, APartOfTheShowAsAnMp4KeepsEveryFrameAtItsTime) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const fs::path folder = FreshFolder("mp4-part");
  const Result r = Capture(folder, {"--data", MODE13_DATA_DIR, "--from", "end-card", "--scroller-key", "20", "--video",
                                    "part.mp4", "--trace", "t.jsonl"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::ifstream trace(folder / "t.jsonl");
  std::string line, last;
  while (std::getline(trace, line)) last = line;
  const int frames = std::stoi(Field(last, "frame"));
  EXPECT_GT(frames, 1200 + 409);  // the card and more than 1200 frames of the scroller
  const std::vector<long> times = FrameTimes(folder / "part.mp4");
  ASSERT_FALSE(times.empty());
  EXPECT_LT(times.size(), std::size_t(frames));  // the scroller's holds are not encoded
  EXPECT_EQ(times.front(), 0);
  for (std::size_t n = 0; n < times.size(); ++n) {
    EXPECT_EQ(times[n] % 1796, 0) << "frame " << n << " at " << times[n];
    if (n > 0) {
      ASSERT_GT(times[n], times[n - 1]) << "frame " << n;
    }
  }
  EXPECT_LT(times.back() / 1796, frames);
  const std::string count = "cd " + Quote(folder.string()) +
                            " && ffmpeg -nostdin -v error -i part.mp4 -map 0:v -fps_mode cfr -r 125875/1796 "
                            "-f framecrc - | grep -vc '^#'";
  FILE* pipe = popen(count.c_str(), "r");
  char text[32] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, pipe);
  pclose(pipe);
  EXPECT_EQ(std::atoi(std::string(text, n).c_str()), frames);
}

// A key a second in: the show runs to its end with one frame a scene, about 24 s of machine
// time.
TEST(Capture, AShortRecordingHasItsTraceAndSound) {
  const fs::path folder = FreshFolder("short");
  const Result r = Capture(
      folder, {"--data", MODE13_DATA_DIR, "--key", "1", "--trace", "t.jsonl", "--wav", "s.wav", "--frames", "frames"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("exit code 0"), std::string::npos) << r.output;
  // Every scene event carries its name, time (seconds and timer ticks, the one from the
  // other), frame count, and the song position and row the scene saw.
  struct SceneEvent {
    std::string event, name;
    int position, row;
  };
  std::vector<SceneEvent> scenes;
  std::ifstream trace(folder / "t.jsonl");
  std::string line, last;
  while (std::getline(trace, line)) {
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
    last = line;
    const std::string event = Field(line, "event");
    if (event.rfind("\"scene-", 0) != 0 || event == "\"scene-phase\"") continue;
    for (const char* key : {"name", "time", "ticks", "frame", "position", "row"})
      EXPECT_FALSE(Field(line, key).empty()) << key << " missing: " << line;
    EXPECT_NEAR(std::stod(Field(line, "time")), std::stod(Field(line, "ticks")) / 1193182.0, 1e-6) << line;
    scenes.push_back({event, Field(line, "name"), std::atoi(Field(line, "position").c_str()),
                      std::atoi(Field(line, "row").c_str())});
  }
  // A key one second in: the opening runs its 16 s, the helix one frame on the key, then
  // one frame a scene; the closing card's fades take module 1 to row 12; module 2 starts
  // from before its first row (position 65535, row 63).
  const std::vector<std::tuple<std::string, int, int>> ends = {
      {"opening-sweep", 65535, 63}, {"point-helix", 0, 0},   {"shaded-cube", 0, 0},
      {"starfield-words", 0, 1},    {"tunnel-warp", 0, 1},   {"tunnel-warp-transposed", 0, 2},
      {"sphere-warp-1", 0, 3},      {"sphere-warp-2", 0, 3}, {"starfield-greetings", 0, 4},
      {"rolling-ball", 0, 4},       {"end-card", 0, 12},     {"end-scroller", 0, 0}};
  ASSERT_EQ(scenes.size(), 2 * ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const auto& [name, position, row] = ends[i];
    const SceneEvent& start = scenes[2 * i];
    const SceneEvent& end = scenes[2 * i + 1];
    EXPECT_EQ(start.event, "\"scene-start\"") << name;
    EXPECT_EQ(start.name, "\"" + name + "\"");
    EXPECT_EQ(end.event, "\"scene-end\"") << name;
    EXPECT_EQ(end.name, "\"" + name + "\"");
    EXPECT_EQ(end.position, position) << name;
    EXPECT_EQ(end.row, row) << name;
  }
  EXPECT_EQ(Field(last, "event"), "\"exit\"");
  EXPECT_EQ(Field(last, "code"), "0");
  // The card's own rate: the Sound Blaster's interrupt rate, one channel of 16 bits; the
  // byte rate and block align follow from them. The sound starts with the first frame
  // (the card's first sample comes 16 s later) and lasts as long as the frames.
  std::ifstream wav(folder / "s.wav", std::ios::binary);
  std::vector<unsigned char> h(44);
  ASSERT_TRUE(wav.read(reinterpret_cast<char*>(h.data()), 44));
  auto u16 = [&](int at) { return unsigned(h[at] | h[at + 1] << 8); };
  auto u32 = [&](int at) { return std::uint32_t(u16(at) | u16(at + 2) << 16); };
  EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u16(20), 1u);          // PCM
  EXPECT_EQ(u16(22), 1u);          // channels
  EXPECT_EQ(u32(24), 22096u);      // rate
  EXPECT_EQ(u32(28), 22096u * 2);  // byte rate
  EXPECT_EQ(u16(32), 2u);          // block align
  EXPECT_EQ(u16(34), 16u);         // bits
  const std::uintmax_t size = fs::file_size(folder / "s.wav");
  EXPECT_EQ(u32(4), size - 8);
  EXPECT_EQ(u32(40), size - 44);
  const double seconds = double(size - 44) / (22096 * 2);
  const double frames = std::stod(Field(last, "frame"));
  EXPECT_NEAR(seconds, frames * 359200 / 25175000, 0.05);
  // One PNG a frame, each with its size and the pixel aspect that shows it at 4:3 (320 x 200
  // pixels of 5:6; the dialog's text mode, 720 x 400 of 20:27, is answered before a frame).
  int pngs = 0;
  for (const auto& entry : fs::directory_iterator(folder / "frames")) pngs += entry.path().extension() == ".png";
  EXPECT_EQ(pngs, int(frames));
  struct Png {
    const char* name;
    std::uint32_t width, height, ppuX, ppuY;
  };
  char lastPng[32];
  std::snprintf(lastPng, sizeof lastPng, "frame_%06d.png", pngs - 1);
  for (const Png& p : {Png{"frame_000000.png", 320, 200, 6, 5}, Png{lastPng, 320, 200, 6, 5}}) {
    std::ifstream in(folder / "frames" / p.name, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    auto be32 = [&](std::size_t at) {
      return std::uint32_t(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
    };
    ASSERT_GT(b.size(), 33u) << p.name;
    EXPECT_EQ(be32(16), p.width) << p.name;
    EXPECT_EQ(be32(20), p.height) << p.name;
    const std::string bytes(b.begin(), b.end());
    const std::size_t phys = bytes.find("pHYs");
    ASSERT_NE(phys, std::string::npos) << p.name;
    EXPECT_EQ(be32(phys + 4), p.ppuX) << p.name;
    EXPECT_EQ(be32(phys + 8), p.ppuY) << p.name;
    EXPECT_EQ(b[phys + 12], 0) << p.name;  // no unit: an aspect, not a size
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frames", "s.wav", "t.jsonl"}));  // no segment files left
}

// Two runs writing one WAV at once (a capture on each card) each commit a whole file of their
// own: what is left is exactly one run's, never a mix, and nothing else is left beside it.
TEST(Capture, TwoRunsToOneOutputLeaveOneWholeRunsFile) {
  const fs::path folder = FreshFolder("two-runs");
  const std::string run = Quote(kCapture) + " --quiet --data " + Quote(MODE13_DATA_DIR) + " --to point-helix";
  const std::string command = "cd " + Quote(folder.string()) + " || exit 9; " + run + " --device sb --wav sb.wav && " +
                              run + " --device gus --wav gus.wav || exit 8; (" + run +
                              " --device sb --wav s.wav) & a=$!; (" + run +
                              " --device gus --wav s.wav) & b=$!; wait $a || exit 1; wait $b || exit 2";
  ASSERT_EQ(std::system(("/bin/bash -c " + Quote(command) + " 2>/dev/null").c_str()), 0);
  auto bytes = [&](const char* name) {
    std::ifstream in(folder / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const std::string both = bytes("s.wav");
  EXPECT_TRUE(both == bytes("sb.wav") || both == bytes("gus.wav")) << both.size() << " bytes";
  std::vector<std::string> names = Contents(folder);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"gus.wav", "s.wav", "sb.wav"}));
}

// One run, one commit: a stop that comes while the video's segments are joined (the last
// step) leaves none of the run's outputs, the WAV and the trace made before it included. The
// ffmpeg that joins is one that sends the stop itself.
TEST(Capture, AStopDuringTheJoinLeavesNoneOfTheOutputs) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const fs::path folder = FreshFolder("stop-in-join");
  const std::string path = StopDuringTheJoin(folder, "kill -TERM $PPID");
  fs::create_directories(folder / "out");
  const Result r = Capture(folder / "out",
                           {"--data", MODE13_DATA_DIR, "--from", "end-card", "--to", "end-card", "--video", "v.mp4",
                            "--wav", "s.wav", "--trace", "t.jsonl"},
                           path);
  EXPECT_EQ(r.exitCode, 143) << r.output;
  EXPECT_NE(r.output.find("stopped by SIGTERM; nothing was written"), std::string::npos) << r.output;
  EXPECT_EQ(Contents(folder / "out"), std::vector<std::string>{});
}

// An MP4 into a pipe (its muxer must seek back to the file's start) is refused before the
// show runs, not after it.
TEST(Capture, AnMp4IntoAPipeIsRefusedBeforeTheRun) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const fs::path folder = FreshFolder("mp4-fifo");
  ASSERT_EQ(::mkfifo((folder / "v.mp4").c_str(), 0600), 0);
  const Result r = Capture(folder, {"--video", "v.mp4", "--wav", "s.wav"}, "timeout -s KILL 20");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("MP4 needs a file it can seek in"), std::string::npos) << r.output;
  EXPECT_EQ(Contents(folder), std::vector<std::string>{"v.mp4"});
}

// Messages that name the real fault: a show whose module the player refuses waits for a key
// that never comes, and the limit says which module was refused and why; a folder in place of
// a data file is named as a folder, not as a file that ends early.
TEST(Capture, TheLimitAndTheDataErrorsNameTheRealFault) {
  const fs::path folder = FreshFolder("real-fault");
  fs::copy(MODE13_DATA_DIR, folder / "data", fs::copy_options::recursive);
  std::ofstream(folder / "data" / "demomod.mod", std::ios::trunc) << std::string(2000, '\0');  // no song
  Result r = Capture(folder, {"--data", "data", "--limit", "30", "--wav", "s.wav"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("had not ended after 30 s"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("the music player refused \"demomod.mod\": "), std::string::npos) << r.output;

  fs::copy_file(MODE13_DATA_DIR "/demomod.mod", folder / "data" / "demomod.mod", fs::copy_options::overwrite_existing);
  fs::remove(folder / "data" / "zen1.pcx");
  fs::create_directory(folder / "data" / "zen1.pcx");
  r = Capture(folder, {"--data", "data", "--wav", "s.wav"});
  EXPECT_NE(r.output.find("\"zen1.pcx\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("a folder, not a file"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(folder / "s.wav"));
}

}  // namespace
