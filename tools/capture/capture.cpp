// mode13-capture: runs the show in virtual time and records it: a video (through the ffmpeg
// command), PNG frames, the card's sound as a WAV file, and a trace of the scenes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/startup.h"
#include "control/timeline.h"
#include "gfx/font.h"
#include "platform/flash_guard.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/picture.h"
#include "platform/run_digest.h"
#include "platform/sound_cards.h"
#include "platform/virtual_backend.h"
#include "platform/png_writer.h"
#include "tools/program_args.h"
#include "tools/capture/sound_track.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage = R"(Usage: mode13-capture [options]

Runs the show in virtual time (deterministic, as fast as this machine allows) and records it.

The dialog's answers:
  --device sb|gus        the sound card (default sb)
  --port 210..280        its base port, one of 210 220 ... 280 (default 220)
Keys:
  --key SECONDS          press a key at this machine time (may be given more than once)
  --scroller-key SECONDS press a key this long after the end scroller starts (default 30;
                         the scroller never ends by itself)
  --seed N               power the emulated PC on N seconds later than usual, which changes
                         the random numbers the scenes draw (default 0)
Outputs (any combination; with none, the run is only timed and summarised):
  --video FILE           MP4 or WebM (by the file's ending) through the ffmpeg command, at
                         the refresh rate of mode 13h (25175000/359200 frames a second)
  --fps 60               resample the video to a constant 60 frames a second (no blending)
  --safe-flashes         at most three flashes a second in the video and the frames (a
                         frame that would make one too many is the last one let through)
  --lossless             a video that decodes to exactly the captured frames: FFV1 and FLAC
                         in Matroska, 320 x 200 as the VGA made them (FILE ends in .mkv)
  --scale K              picture size 1600K x 1200K (default 1: 1600 x 1200, exact 4:3 with
                         integer factors 5 x 6)
  --frames DIR           every frame as DIR/frame_000000.png ... (320 x 200 or 720 x 400)
  --wav FILE             the card's own output at its own rate
  --trace FILE           JSON lines: scene starts and ends, flashes, palette changes
  --hashes FILE          one JSON object: the machine times of the keys pressed, the hash of
                         every frame the VGA scanned out and the hash of the cards' sound
                         (for comparing this run with the web page's)
  --from SCENE, --to SCENE
                         record only from the start of one scene to the end of another (the
                         show still runs from power-on, so the part is exactly as in the
                         whole show); SCENE is a name of the trace: opening-sweep,
                         point-helix, shaded-cube, starfield-words, tunnel-warp,
                         tunnel-warp-transposed, sphere-warp-1, sphere-warp-2,
                         starfield-greetings, rolling-ball, end-card, end-scroller
  --data DIR             where the data files are (default: as the show finds them)
  --limit SECONDS        stop with an error if the show has not ended by this machine time
                         (default: the expected length plus ten minutes)
  --quiet                no progress bar
  --help, --version      this text; the program's version
)";

struct Options {
  char deviceAnswer = '1';
  char portAnswer = '2';
  std::vector<double> keys;
  double scrollerKeySeconds = 30;
  long seed = 0;
  std::string video, framesDir, wav, trace, hashes, data;
  int fps = 0;
  int scale = 1;
  double limitSeconds = 0;   // 0: the expected length plus ten minutes
  bool lossless = false;
  bool safeFlashes = false;
  std::string from, to;      // scene names; "" from power-on, to the end
  bool quiet = false;
};

int SceneIndex(const std::string& name) {
  const auto it = std::find(kSceneNames.begin(), kSceneNames.end(), name);
  return it == kSceneNames.end() ? -1 : int(it - kSceneNames.begin());
}

// A signal that asked the capture to stop (0: none); the run notices it at the next frame
// and takes away what it began to write.
volatile std::sig_atomic_t gSignal = 0;

void OnSignal(int signal) {
  if (gSignal != 0) {
    // A second signal: the run did not stop in time; leave nothing and go.
    pc::OutputFile::AbandonAllFromSignal();
    ::_exit(128 + signal);
  }
  gSignal = signal;
}

// What a failed run must take away again (the outputs begun so far); set while recording.
std::function<void()> gAbandon;

// Bad usage ends with exit code 2, a failure while recording with 1; either way nothing
// half-made is left under the names asked for.
[[noreturn]] void Fail(const std::string& message, int exitCode = 1) {
  std::fprintf(stderr, "mode13-capture: %s\n", message.c_str());
  if (gAbandon) {
    auto abandon = std::move(gAbandon);
    gAbandon = nullptr;
    abandon();
  }
  std::exit(exitCode);
}

[[noreturn]] void Usage(const std::string& message) { Fail(message, 2); }

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

double ParseSeconds(const std::string& option, const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (!end || *end || !(value >= 0) || value > 86400)
    Usage(option + " wants seconds from 0 to 86400, not \"" + text + "\"");
  return value;
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage(arg + " needs a value (see --help)");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--device") {
      const std::string v = value();
      if (v == "sb") o.deviceAnswer = '1';
      else if (v == "gus") o.deviceAnswer = '2';
      else Usage("--device is sb or gus, not \"" + v + "\"");
    } else if (arg == "--port") {
      std::string v = value();
      if (v.size() == 4 && (v[0] == '$' || v[3] == 'h')) v = v[0] == '$' ? v.substr(1) : v.substr(0, 3);
      if (v.size() != 3 || v[0] != '2' || v[2] != '0' || v[1] < '1' || v[1] > '8')
        Usage("--port is one of 210 220 230 240 250 260 270 280, not \"" + v + "\"");
      o.portAnswer = v[1];
    } else if (arg == "--key") {
      o.keys.push_back(ParseSeconds(arg, value()));
    } else if (arg == "--scroller-key") {
      o.scrollerKeySeconds = ParseSeconds(arg, value());
    } else if (arg == "--seed") {
      const char* v = value();
      char* end = nullptr;
      o.seed = std::strtol(v, &end, 10);
      if (!end || *end || o.seed < 0 || o.seed > 86400) Usage(std::string("--seed is 0 to 86400, not \"") + v + "\"");
    } else if (arg == "--video") {
      o.video = value();
      const std::string ext = Lower(fs::path(o.video).extension().string());
      if (ext != ".mp4" && ext != ".webm" && ext != ".mkv")
        Usage("--video writes .mp4, .webm or (with --lossless) .mkv files, not \"" + o.video + "\"");
    } else if (arg == "--fps") {
      const std::string v = value();
      if (v != "60") Usage("--fps takes 60 (the default is the refresh rate of mode 13h)");
      o.fps = 60;
    } else if (arg == "--scale") {
      const std::string v = value();
      o.scale = std::atoi(v.c_str());
      if (o.scale < 1 || o.scale > 4 || std::to_string(o.scale) != v) Usage("--scale is 1 to 4, not \"" + v + "\"");
    } else if (arg == "--frames") {
      o.framesDir = value();
    } else if (arg == "--wav") {
      o.wav = value();
    } else if (arg == "--trace") {
      o.trace = value();
    } else if (arg == "--hashes") {
      o.hashes = value();
    } else if (arg == "--data") {
      o.data = value();
    } else if (arg == "--safe-flashes") {
      o.safeFlashes = true;
    } else if (arg == "--lossless") {
      o.lossless = true;
    } else if (arg == "--from" || arg == "--to") {
      const std::string name = value();
      if (SceneIndex(name) < 0) Usage(arg + ": no scene is named \"" + name + "\" (see --help for the names)");
      (arg == "--from" ? o.from : o.to) = name;
    } else if (arg == "--limit") {
      o.limitSeconds = ParseSeconds(arg, value());
      if (o.limitSeconds <= 0) Usage("--limit wants seconds above 0");
    } else if (arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "--version") {
      std::printf("mode13-capture %s\n", MODE13_VERSION);
      std::exit(0);
    } else {
      Usage("unknown option \"" + arg + "\" (see --help)");
    }
  }
  if (o.fps && o.video.empty()) Usage("--fps sets the video's frame rate: it needs --video");
  const bool mkv = Lower(fs::path(o.video).extension().string()) == ".mkv";
  if (o.lossless && o.video.empty()) Usage("--lossless sets the video's kind: it needs --video FILE.mkv");
  if (o.lossless != mkv && !o.video.empty())
    Usage(o.lossless ? "--lossless writes Matroska: give the video a .mkv name" : ".mkv videos are --lossless ones");
  if (o.lossless && (o.scale != 1 || o.fps)) Usage("--lossless keeps the frames as they are: no --scale, no --fps");
  if (!o.from.empty() && !o.to.empty() && SceneIndex(o.to) < SceneIndex(o.from))
    Usage("--to " + o.to + " comes before --from " + o.from + " in the show");
  if (o.scale != 1 && o.video.empty()) Usage("--scale sets the video's size: it needs --video");
  return o;
}

std::string DataFolder(const Options& o, const char* argv0) {
  if (!o.data.empty()) {
    if (!fs::is_directory(o.data)) Usage("--data: \"" + o.data + "\" is not a folder");
    return o.data;
  }
  return pc::FindDataFolder(argv0);
}

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// Names a path that cannot take its output before anything runs.
void CheckOutput(const std::string& path) {
  const std::string problem = pc::OutputProblem(path);
  if (!problem.empty()) Fail(problem);
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Human(std::uintmax_t bytes) {
  char text[32];
  if (bytes >= std::uintmax_t(1) << 30) {
    std::snprintf(text, sizeof text, "%.2f GB", double(bytes) / (1 << 30));
    return text;
  }
  if (bytes >= 1 << 20) std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1 << 20));
  else std::snprintf(text, sizeof text, "%.1f KB", double(bytes) / 1024);
  return text;
}

// The picture of a frame as 8-bit RGB, at the frame's own size.
void FrameRgb(const pc::Frame& frame, std::vector<std::uint8_t>& rgb, int& width, int& height) {
  width = pc::PictureWidth(frame);
  height = pc::PictureHeight(frame);
  pc::RenderRgb(frame, Font8x16, rgb);
}

class Recorder {
 public:
  Recorder(const Options& o, pc::Machine& machine) : o_(o), machine_(machine) {}

  void Open() {
    started_ = std::chrono::steady_clock::now();
    // Every output is checked before the run: a folder given as a file, a missing folder,
    // one path for two outputs.
    for (const std::string& path : {o_.trace, o_.wav, o_.video, o_.hashes})
      if (!path.empty()) CheckOutput(path);
    const std::string shared = pc::SharedOutput({o_.trace, o_.wav, o_.video, o_.hashes});
    if (!shared.empty()) Fail("\"" + shared + "\" is given for two outputs");
    if (!o_.framesDir.empty()) {
      std::error_code error;
      if (fs::exists(o_.framesDir, error) && !fs::is_directory(o_.framesDir, error))
        Fail("cannot make the folder \"" + o_.framesDir + "\": a file has that name");
      const fs::path parent = fs::path(o_.framesDir).parent_path();
      if (!parent.empty() && !fs::is_directory(parent, error))
        Fail("cannot make the folder \"" + o_.framesDir + "\": \"" + parent.string() + "\" is not a folder");
    }
    if (!o_.video.empty() && !HaveFfmpeg())
      Fail("--video needs the ffmpeg command, which is not on the PATH. Install it (on Debian or "
           "Ubuntu: sudo apt-get install ffmpeg) or record --frames and --wav instead");
    gAbandon = [this] { Abandon(); };
    if (!o_.trace.empty() && !trace_.Open(o_.trace, false)) Fail(trace_.Error());
    if (!o_.framesDir.empty()) {
      std::error_code error;
      madeFramesDir_ = !fs::exists(o_.framesDir, error);
      fs::create_directory(o_.framesDir, error);
      if (error || !fs::is_directory(o_.framesDir))
        Fail("cannot make the folder \"" + o_.framesDir + "\"" + (error ? ": " + error.message() : ""));
      const std::string problem = pc::OutputProblem(FrameName(0));
      if (!problem.empty()) Fail(problem);
    }
    if (!o_.video.empty()) {
      if (!videoOut_.Open(o_.video)) Fail(videoOut_.Error());
      // ffmpeg writes the picture, then the whole video, beside the final name.
      videoOnly_ = videoOut_.WritePath() + ".video" + Lower(fs::path(o_.video).extension().string());
      audio_ = videoOut_.WritePath() + ".wav";
    }
    std::string error;
    if (!sound_.Open(o_.wav, audio_, LimitSeconds(), error)) Fail(error);
    if (!o_.video.empty()) {
      const int w = 1600 * o_.scale, h = 1200 * o_.scale;
      // At the VGA's own rate a frame that repeats the last one exactly (about a fifth of the
      // show: holds, waits for the music) is not encoded: the stream's timestamps keep the
      // first one on screen. A repeat is still kept once a second, so that a long hold (the
      // show's last picture among them) is not a gap in the stream. Measured on the opening
      // and the warps against the exact frames: a fifth and 3% less encoding, and a better
      // SSIM (0.9852 against 0.9840, 0.9840 against 0.9831), since a repeat is the first
      // frame itself rather than its re-encoding.
      const bool dropRepeats = !o_.fps && !o_.lossless;
      std::string filter = "-vf ";
      if (dropRepeats) filter += "format=gbrp,mpdecimate=hi=0:lo=0:frac=0:max=70,";
      filter += "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=neighbor";
      // The fps filter repeats or drops whole frames: no blending.
      if (o_.fps) filter += ",fps=" + std::to_string(o_.fps);
      if (dropRepeats) filter += " -fps_mode vfr";
      // MP4 and WebM get the 4:2:0 picture that players expect; the lossless video keeps the
      // VGA's own pixels, every bit (planar RGB), with a 4:3 display aspect.
      std::string codec;
      if (o_.lossless) {
        filter = "-aspect 4:3";
        codec = "-c:v ffv1 -level 3 -pix_fmt gbrp";
      } else if (Webm()) {
        codec = "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1 -b:v 0 -crf 32 -pix_fmt yuv420p";
      } else {
        // Chosen by measurement (the warps, the hardest part, against the exact frames):
        // superfast at CRF 17 keeps ffmpeg's SSIM of veryfast at CRF 18 (0.8667 and 0.8664)
        // in 0.39 of its time, for files a third larger.
        codec = "-c:v libx264 -preset superfast -crf 17 -pix_fmt yuv420p";
      }
      const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgb24 "
                                  "-s 320x200 -framerate " + std::to_string(pc::kDotClockHz) + "/" +
                                  std::to_string(pc::kDotsPerLine * pc::kLinesPerFrame) + " -i - " + filter + " " +
                                  codec + " -an -f " + Container() + " " + Quote(videoOnly_);
      ffmpeg_ = popen(command.c_str(), "w");
      if (!ffmpeg_) Fail("cannot start ffmpeg: " + std::string(std::strerror(errno)));
    }
  }

  // The machine time past which the run stops as one that would never end.
  double LimitSeconds() const { return o_.limitSeconds > 0 ? o_.limitSeconds : ExpectedSeconds() + 600; }

  void Frame(const pc::Frame& frame) {
    if (gSignal != 0) {
      const int signal = gSignal;
      Fail(std::string("stopped by ") + tools::SignalName(signal) + "; nothing was written", 128 + signal);
    }
    if (pc::SecondsFromTicks(frame.time) > LimitSeconds()) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "the show had not ended after %.0f s of machine time (the limit; --limit sets it): "
                    "stopped, nothing was written",
                    LimitSeconds());
      Fail(text);
    }
    if (!recording_) return;
    if (frames_ == 0) {
      firstFrameTime_ = frame.time;
      sound_.Start(frame.time);
    }
    ++frames_;
    lastFrameTime_ = frame.time;
    if (trace_.IsOpen()) {
      if (frames_ > 1 && std::memcmp(frame.palette, lastPalette_, sizeof lastPalette_) != 0) {
        int changed = 0;
        for (int i = 0; i < 256; ++i) changed += std::memcmp(frame.palette + i * 3, lastPalette_ + i * 3, 3) != 0;
        Line("palette", nullptr, frame.time, changed, -1);
      }
      std::memcpy(lastPalette_, frame.palette, sizeof lastPalette_);
    }
    if (!o_.framesDir.empty() || ffmpeg_) {
      // In the flash-safe mode a frame that would make a flash too many is recorded as the
      // last one let through.
      if (o_.safeFlashes) {
        if (guard_.Admit(frame)) *admitted_ = frame;
      }
      int w, h;
      FrameRgb(o_.safeFlashes ? *admitted_ : frame, rgb_, w, h);
      if (!o_.framesDir.empty()) {
        std::string error;
        if (!WritePng(FrameName(frames_ - 1), rgb_.data(), w, h, error)) Fail("cannot write a frame: " + error);
        framesWritten_ = frames_;
      }
      if (ffmpeg_) {
        // The video is 320 x 200 before its scaling; text frames are sampled down to it.
        const std::uint8_t* picture = rgb_.data();
        if (w != 320) {
          small_.resize(320 * 200 * 3);
          for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
              std::memcpy(&small_[(y * 320 + x) * 3], &rgb_[((y * h / 200) * w + x * w / 320) * 3], 3);
          picture = small_.data();
        }
        if (std::fwrite(picture, 1, 320 * 200 * 3, ffmpeg_) != 320 * 200 * 3)
          Fail("ffmpeg stopped taking frames (its message, if any, is above)");
      }
    }
    Progress(false);
  }

  void Sound(const pc::SoundBlock& block) {
    if (recording_) sound_.Add(block);
  }

  // With --from the recording starts with that scene; with --to the run ends with the end of
  // that one (the show's exit code is then 0).
  void Trace(const char* event, const char* name, std::int32_t a, std::int32_t b) {
    const bool start = std::strcmp(event, "scene-start") == 0, end = std::strcmp(event, "scene-end") == 0;
    if (start && name && o_.from == name) recording_ = true;
    if (recording_ && trace_.IsOpen()) Line(event, name, machine_.Now(), a, b);
    if (end && name && o_.to == name) throw pc::ProgramEnded{0};
  }

  // The show's exit code, or 1 when the recording failed.
  int Finish(int exitCode) {
    if (exitCode != 0) {
      // A run-time error report (a missing data file, ...) is above; a recording of it would
      // be a recording of something else than the show.
      Fail("the show stopped with exit code " + std::to_string(exitCode) + "; nothing was written", exitCode);
    }
    Progress(true);
    const std::uint64_t end = machine_.Now();
    std::vector<std::string> made;
    if (trace_.IsOpen()) {
      Line("exit", nullptr, end, exitCode, -1);
      if (!trace_.Commit()) Fail(trace_.Error());
      made.push_back(Made(o_.trace));
    }
    std::string error;
    if (!sound_.Finish(lastFrameTime_ + pc::kVgaFrameTicks, error)) Fail(error);
    if (!o_.wav.empty()) made.push_back(Made(o_.wav));
    if (ffmpeg_) {
      const int status = pclose(ffmpeg_);
      ffmpeg_ = nullptr;
      if (status != 0) Fail("ffmpeg failed while encoding the video (its message, if any, is above)");
      // Video frame n is shown from the n-th frame's time on: the sound starts with the first frame.
      const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + Quote(videoOnly_) + " -i " +
                                  Quote(audio_) + " -map 0:v -map 1:a -c:v copy " +
                                  (o_.lossless ? "-c:a flac" : Webm() ? "-c:a libopus -b:a 160k" : "-c:a aac -b:a 192k") +
                                  " -f " + Container() + " " + Quote(videoOut_.WritePath());
      if (std::system(command.c_str()) != 0) Fail("ffmpeg failed while adding the sound to the video");
      std::remove(audio_.c_str());
      std::remove(videoOnly_.c_str());
      // ffmpeg wrote the file itself: what was opened for it holds nothing.
      if (!videoOut_.Commit()) Fail(videoOut_.Error());
      made.push_back(Made(o_.video));
    }
    gAbandon = nullptr;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const double machineSeconds = pc::SecondsFromTicks(end);
    std::fprintf(stderr, "mode13-capture: %llu frames, %.2f s of machine time in %.2f s (%s real time), exit code %d\n",
                 static_cast<unsigned long long>(frames_), machineSeconds, wall,
                 Speed(wall > 0 ? machineSeconds / wall : 0.0).c_str(), exitCode);
    if (!o_.framesDir.empty())
      std::fprintf(stderr, "  %s: %llu PNG frames\n", o_.framesDir.c_str(), static_cast<unsigned long long>(frames_));
    for (const std::string& line : made) std::fprintf(stderr, "  %s\n", line.c_str());
    return exitCode;
  }

  // Takes away whatever this run began to write.
  void Abandon() {
    trace_.Abandon();
    sound_.Abandon();
    if (ffmpeg_) pclose(ffmpeg_);
    ffmpeg_ = nullptr;
    videoOut_.Abandon();
    std::error_code error;
    for (const std::string& path : {videoOnly_, audio_})
      if (!path.empty()) fs::remove(path, error);
    if (!o_.framesDir.empty()) {
      // The frame being written when the run failed too (a full disk leaves half of it).
      for (std::uint64_t i = 0; i < frames_; ++i) fs::remove(FrameName(i), error);
      if (madeFramesDir_) fs::remove(o_.framesDir, error);   // only when empty
    }
  }

 private:
  bool Webm() const { return Lower(fs::path(o_.video).extension().string()) == ".webm"; }
  std::string Container() const { return o_.lossless ? "matroska" : Webm() ? "webm" : "mp4"; }

  std::string FrameName(std::uint64_t index) const {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(index));
    return (fs::path(o_.framesDir) / name).string();
  }

  static std::string Made(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? path : path + " (" + Human(size) + ")";
  }

  // Two significant figures: "1.3x", "0.72x", "650x".
  static std::string Speed(double times) {
    char text[32];
    if (times >= 10) std::snprintf(text, sizeof text, "%.0fx", times);
    else std::snprintf(text, sizeof text, "%.2gx", times);
    return text;
  }

  void Line(const char* event, const char* name, std::uint64_t time, std::int32_t a, std::int32_t b) {
    std::FILE* trace = trace_.File();
    std::fprintf(trace, "{\"event\":\"%s\"", event);
    if (name) std::fprintf(trace, ",\"name\":\"%s\"", name);
    std::fprintf(trace, ",\"time\":%.6f,\"ticks\":%llu,\"frame\":%llu", pc::SecondsFromTicks(time),
                 static_cast<unsigned long long>(time), static_cast<unsigned long long>(frames_));
    if (std::strcmp(event, "palette") == 0) std::fprintf(trace, ",\"entries\":%d", a);
    else if (std::strcmp(event, "exit") == 0) std::fprintf(trace, ",\"code\":%d", a);
    else {
      if (a >= 0) std::fprintf(trace, ",\"position\":%d", a);
      if (b >= 0) std::fprintf(trace, ",\"row\":%d", b);
    }
    std::fputs("}\n", trace);
  }

  void Progress(bool done) {
    if (o_.quiet) return;
    const bool tty = isatty(2);
    if (!done && frames_ % (tty ? 70 : 1400) != 0) return;
    const double expected = ExpectedSeconds();
    const double now = pc::SecondsFromTicks(machine_.Now());
    const double part = done ? 1.0 : std::min(now / expected, 0.99);
    const int filled = int(part * 30);
    std::fprintf(stderr, "%s[%.*s%.*s] %5.1f s of about %.0f s%s", tty ? "\r" : "", filled,
                 "##############################", 30 - filled, "..............................", now,
                 done ? now : expected, tty && !done ? "" : "\n");
    std::fflush(stderr);
  }

  double ExpectedSeconds() const {
    // About 16 s of opening, 18 patterns of 7.68 s, the flashes and the closing card; then the
    // end scroller until its key.
    double expected = 16 + 18 * 7.68 + 12 + o_.scrollerKeySeconds + 2;
    for (double k : o_.keys) expected = std::min(expected, std::max(k, 16.0) + 30);
    return expected;
  }

  const Options& o_;
  pc::Machine& machine_;
  std::chrono::steady_clock::time_point started_;
  pc::OutputFile trace_, videoOut_;
  std::FILE* ffmpeg_ = nullptr;
  std::string videoOnly_, audio_;
  std::uint64_t frames_ = 0, framesWritten_ = 0, firstFrameTime_ = 0, lastFrameTime_ = 0;
  bool madeFramesDir_ = false;
  bool recording_ = o_.from.empty();
  pc::FlashGuard guard_;
  std::unique_ptr<pc::Frame> admitted_ = std::make_unique<pc::Frame>();
  std::uint8_t lastPalette_[768] = {};
  std::vector<std::uint8_t> rgb_, small_;
  SoundTrack sound_;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  // A dead ffmpeg must show as a failed write, with a message, not end the program silently.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  pc::VirtualBackend backend(DataFolder(options, argv[0]));
  backend.hashFrames = false;
  pc::MachineConfig config;
  const pc::CivilTime start = pc::AddSeconds({config.year, config.month, config.day, config.hours, config.minutes,
                                              config.seconds},
                                             std::uint64_t(options.seed));
  config.year = start.year;
  config.month = start.month;
  config.day = start.day;
  config.hours = start.hours;
  config.minutes = start.minutes;
  config.seconds = start.seconds;
  pc::Machine machine(backend, config);
  Recorder recorder(options, machine);
  recorder.Open();
  // The cards answer at every port the dialog offers. They go before the summary: taking
  // them out of the machine sends their last sound, which belongs in the recording.
  std::optional<pc::SoundCards> cards(std::in_place, machine);
  // --hashes: every frame and the sound as hashes, and the keys' times.
  pc::RunDigest digest;
  std::vector<std::uint64_t> keyTicks;
  const bool hashes = !options.hashes.empty();
  backend.onFrame = [&](const pc::Frame& f) {
    recorder.Frame(f);
    if (hashes) digest.Frame(f);
  };
  backend.onSound = [&](const pc::SoundBlock& b) {
    recorder.Sound(b);
    if (hashes) digest.Sound(b);
  };
  auto pressAt = [&](std::uint64_t ticks) {
    backend.ScheduleChar(ticks, ' ');
    keyTicks.push_back(ticks);
  };
  machine.traceListener = [&](const char* event, const char* name, std::int32_t a, std::int32_t b) {
    recorder.Trace(event, name, a, b);
    if (std::strcmp(event, "scene-start") == 0 && name && std::strcmp(name, "end-scroller") == 0)
      pressAt(machine.Now() + std::uint64_t(options.scrollerKeySeconds * pc::kTimerHz));
  };
  // The dialog's answers, typed as the program starts; then the scripted keys.
  backend.ScheduleTyped({options.deviceAnswer, options.portAnswer});
  for (double seconds : options.keys) pressAt(std::uint64_t(seconds * pc::kTimerHz) + 3);

  int exitCode;
  try {
    exitCode = machine.Run(Mode13Main);
    cards.reset();
  } catch (...) {
    recorder.Abandon();
    throw;
  }
  const int code = recorder.Finish(exitCode);
  if (code == 0 && hashes) {
    pc::OutputFile out;
    std::sort(keyTicks.begin(), keyTicks.end());
    std::string keys;
    for (const std::uint64_t k : keyTicks) keys += (keys.empty() ? "" : ",") + std::to_string(k);
    if (!out.Open(options.hashes, false)) Fail(out.Error());
    std::fprintf(out.File(), "{\"keys\":[%s],\"digest\":%s}\n", keys.c_str(), digest.Json({}).c_str());
    if (!out.Commit()) Fail(out.Error());
  }
  return code;
}
