// mode13-capture: runs the show in virtual time and records it: a video (through the ffmpeg
// command), PNG frames, the card's sound as a WAV file, and a trace of the scenes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "control/startup.h"
#include "gfx/font.h"
#include "platform/machine.h"
#include "platform/realtime/picture.h"
#include "platform/sound_cards.h"
#include "platform/virtual_backend.h"
#include "tools/capture/png_writer.h"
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
  --scale K              picture size 1600K x 1200K (default 1: 1600 x 1200, exact 4:3 with
                         integer factors 5 x 6)
  --frames DIR           every frame as DIR/frame_000000.png ... (320 x 200 or 720 x 400)
  --wav FILE             the card's own output at its own rate
  --trace FILE           JSON lines: scene starts and ends, flashes, palette changes
  --data DIR             where the data files are (default: as the show finds them)
  --quiet                no progress bar
  --help                 this text
)";

struct Options {
  char deviceAnswer = '1';
  char portAnswer = '2';
  std::vector<double> keys;
  double scrollerKeySeconds = 30;
  long seed = 0;
  std::string video, framesDir, wav, trace, data;
  int fps = 0;
  int scale = 1;
  bool quiet = false;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "mode13-capture: %s\n", message.c_str());
  std::exit(2);
}

double ParseSeconds(const std::string& option, const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (!end || *end || !(value >= 0) || value > 86400)
    Fail(option + " wants seconds from 0 to 86400, not \"" + text + "\"");
  return value;
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Fail(arg + " needs a value (see --help)");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--device") {
      const std::string v = value();
      if (v == "sb") o.deviceAnswer = '1';
      else if (v == "gus") o.deviceAnswer = '2';
      else Fail("--device is sb or gus, not \"" + v + "\"");
    } else if (arg == "--port") {
      std::string v = value();
      if (v.size() == 4 && (v[0] == '$' || v[3] == 'h')) v = v[0] == '$' ? v.substr(1) : v.substr(0, 3);
      if (v.size() != 3 || v[0] != '2' || v[2] != '0' || v[1] < '1' || v[1] > '8')
        Fail("--port is one of 210 220 230 240 250 260 270 280, not \"" + v + "\"");
      o.portAnswer = v[1];
    } else if (arg == "--key") {
      o.keys.push_back(ParseSeconds(arg, value()));
    } else if (arg == "--scroller-key") {
      o.scrollerKeySeconds = ParseSeconds(arg, value());
    } else if (arg == "--seed") {
      const char* v = value();
      char* end = nullptr;
      o.seed = std::strtol(v, &end, 10);
      if (!end || *end || o.seed < 0 || o.seed > 86400) Fail(std::string("--seed is 0 to 86400, not \"") + v + "\"");
    } else if (arg == "--video") {
      o.video = value();
      const std::string ext = fs::path(o.video).extension().string();
      if (ext != ".mp4" && ext != ".webm") Fail("--video writes .mp4 or .webm files, not \"" + o.video + "\"");
    } else if (arg == "--fps") {
      const std::string v = value();
      if (v != "60") Fail("--fps takes 60 (the default is the refresh rate of mode 13h)");
      o.fps = 60;
    } else if (arg == "--scale") {
      const std::string v = value();
      o.scale = std::atoi(v.c_str());
      if (o.scale < 1 || o.scale > 4 || std::to_string(o.scale) != v) Fail("--scale is 1 to 4, not \"" + v + "\"");
    } else if (arg == "--frames") {
      o.framesDir = value();
    } else if (arg == "--wav") {
      o.wav = value();
    } else if (arg == "--trace") {
      o.trace = value();
    } else if (arg == "--data") {
      o.data = value();
    } else if (arg == "--quiet") {
      o.quiet = true;
    } else {
      Fail("unknown option \"" + arg + "\" (see --help)");
    }
  }
  return o;
}

std::string DataFolder(const Options& o, const char* argv0) {
  if (!o.data.empty()) {
    if (!fs::is_directory(o.data)) Fail("--data: \"" + o.data + "\" is not a folder");
    return o.data;
  }
  if (fs::exists("demomod.mod") && fs::exists("auvod.pcx")) return ".";
  std::error_code error;
  const fs::path self = fs::canonical("/proc/self/exe", error);
  const fs::path beside = (error ? fs::path(argv0).parent_path() : self.parent_path()) / "data";
  return fs::exists(beside) ? beside.string() : ".";
}

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// An output file is made beside its final place and renamed at the end, so that a failed run
// leaves nothing half-written under the name asked for.
std::string PartName(const std::string& path) {
  const fs::path p(path);
  return (p.parent_path() / ("." + p.filename().string() + ".part")).string();
}

void CheckWritable(const std::string& path) {
  const std::string part = PartName(path);
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) Fail("cannot write \"" + path + "\": " + std::strerror(errno));
  std::fclose(f);
  std::remove(part.c_str());
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Human(std::uintmax_t bytes) {
  char text[32];
  if (bytes >= 1 << 20) std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1 << 20));
  else std::snprintf(text, sizeof text, "%.1f KB", double(bytes) / 1024);
  return text;
}

// The picture of a frame as 8-bit RGB, at the frame's own size.
void FrameRgb(const pc::Frame& frame, std::vector<std::uint8_t>& rgb, int& width, int& height) {
  width = pc::realtime::PictureWidth(frame);
  height = pc::realtime::PictureHeight(frame);
  static std::vector<std::uint32_t> argb;
  argb.resize(std::size_t(width) * height);
  if (frame.mode == 0x13) pc::realtime::RenderMode13(frame, argb.data());
  else pc::realtime::RenderText(frame, Font8x16, argb.data());
  rgb.resize(argb.size() * 3);
  for (std::size_t i = 0; i < argb.size(); ++i) {
    rgb[i * 3] = std::uint8_t(argb[i] >> 16);
    rgb[i * 3 + 1] = std::uint8_t(argb[i] >> 8);
    rgb[i * 3 + 2] = std::uint8_t(argb[i]);
  }
}

class Recorder {
 public:
  Recorder(const Options& o, pc::Machine& machine) : o_(o), machine_(machine) {}

  void Open() {
    if (!o_.trace.empty()) {
      trace_ = std::fopen(PartName(o_.trace).c_str(), "w");
      if (!trace_) Fail("cannot write \"" + o_.trace + "\": " + std::strerror(errno));
    }
    if (!o_.wav.empty()) CheckWritable(o_.wav);
    if (!o_.framesDir.empty()) {
      std::error_code error;
      fs::create_directories(o_.framesDir, error);
      if (error || !fs::is_directory(o_.framesDir)) Fail("cannot make the folder \"" + o_.framesDir + "\"");
      CheckWritable((fs::path(o_.framesDir) / "frame_000000.png").string());
    }
    if (!o_.video.empty()) {
      if (!HaveFfmpeg())
        Fail("--video needs the ffmpeg command, which is not installed. On Debian: "
             "sudo apt-get install ffmpeg");
      CheckWritable(o_.video);
      videoOnly_ = PartName(o_.video) + ".video" + fs::path(o_.video).extension().string();
      const bool webm = fs::path(o_.video).extension() == ".webm";
      const int w = 1600 * o_.scale, h = 1200 * o_.scale;
      std::string filter = "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=neighbor";
      if (o_.fps) filter += ",fps=60";
      const std::string codec = webm ? "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1 -b:v 0 -crf 32"
                                     : "-c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p";
      const std::string command = "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgb24 -s 320x200 "
                                  "-framerate 25175000/359200 -i - -vf " + filter + " " + codec + " -an -f " +
                                  (webm ? "webm " : "mp4 ") + Quote(videoOnly_);
      ffmpeg_ = popen(command.c_str(), "w");
      if (!ffmpeg_) Fail("cannot start ffmpeg");
    }
  }

  void Frame(const pc::Frame& frame) {
    ++frames_;
    lastFrameTime_ = frame.time;
    if (trace_) {
      if (frames_ > 1 && std::memcmp(frame.palette, lastPalette_, sizeof lastPalette_) != 0) {
        int changed = 0;
        for (int i = 0; i < 256; ++i) changed += std::memcmp(frame.palette + i * 3, lastPalette_ + i * 3, 3) != 0;
        Line("palette", nullptr, frame.time, changed, -1);
      }
      std::memcpy(lastPalette_, frame.palette, sizeof lastPalette_);
    }
    if (!o_.framesDir.empty() || ffmpeg_) {
      int w, h;
      FrameRgb(frame, rgb_, w, h);
      if (!o_.framesDir.empty()) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(frames_ - 1));
        std::string error;
        if (!WritePng((fs::path(o_.framesDir) / name).string(), rgb_.data(), w, h, error)) Fail(error);
      }
      if (ffmpeg_) {
        // The video is 320 x 200 before its scaling; text frames are sampled down to it.
        if (w != 320) {
          small_.resize(320 * 200 * 3);
          for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
              std::memcpy(&small_[(y * 320 + x) * 3], &rgb_[((y * h / 200) * w + x * w / 320) * 3], 3);
          std::fwrite(small_.data(), 1, small_.size(), ffmpeg_);
        } else {
          std::fwrite(rgb_.data(), 1, rgb_.size(), ffmpeg_);
        }
      }
    }
    Progress(false);
  }

  void Sound(const pc::SoundBlock& block) { sound_.Add(block); }

  void Trace(const char* event, const char* name, std::int32_t a, std::int32_t b) {
    if (trace_) Line(event, name, machine_.Now(), a, b);
    if (std::strcmp(event, "scene-start") == 0 && name && std::strcmp(name, "end-scroller") == 0)
      scrollerStarted_ = machine_.Now();
  }

  std::optional<std::uint64_t> ScrollerStart() const { return scrollerStarted_; }

  int Finish(int exitCode) {
    Progress(true);
    const std::uint64_t end = machine_.Now();
    sound_.FinishAt(lastFrameTime_ + 17024);
    std::vector<std::string> made;
    if (trace_) {
      Line("exit", nullptr, end, exitCode, -1);
      std::fclose(trace_);
      Rename(PartName(o_.trace), o_.trace, made);
    }
    if (!o_.wav.empty()) {
      std::string error;
      const int rate = sound_.CardRateHz() > 0 ? int(std::lround(sound_.CardRateHz())) : 22050;
      if (!WriteWav(PartName(o_.wav), sound_.CardSamples(), sound_.CardChannels() ? sound_.CardChannels() : 1, rate,
                    error))
        Fail(error);
      Rename(PartName(o_.wav), o_.wav, made);
    }
    if (ffmpeg_) {
      if (pclose(ffmpeg_) != 0) Fail("ffmpeg failed while encoding the video");
      const std::string audio = PartName(o_.video) + ".wav";
      std::string error;
      if (!WriteWav(audio, sound_.VideoSamples(), 2, SoundTrack::kVideoRateHz, error)) Fail(error);
      const bool webm = fs::path(o_.video).extension() == ".webm";
      const std::string command = "ffmpeg -hide_banner -loglevel error -y -i " + Quote(videoOnly_) + " -i " +
                                  Quote(audio) + " -c:v copy " + (webm ? "-c:a libopus -b:a 160k" : "-c:a aac -b:a 192k") +
                                  " -f " + (webm ? "webm " : "mp4 ") + Quote(PartName(o_.video));
      const int status = std::system(command.c_str());
      std::remove(audio.c_str());
      std::remove(videoOnly_.c_str());
      if (status != 0) {
        std::remove(PartName(o_.video).c_str());
        Fail("ffmpeg failed while adding the sound to the video");
      }
      Rename(PartName(o_.video), o_.video, made);
    }
    std::fprintf(stderr, "mode13-capture: %llu frames, %.2f s of machine time, exit code %d\n",
                 static_cast<unsigned long long>(frames_), pc::SecondsFromTicks(end), exitCode);
    if (!o_.framesDir.empty())
      std::fprintf(stderr, "  %s: %llu PNG frames\n", o_.framesDir.c_str(), static_cast<unsigned long long>(frames_));
    for (const std::string& line : made) std::fprintf(stderr, "  %s\n", line.c_str());
    return exitCode;
  }

  void Abandon() {
    if (trace_) std::fclose(trace_);
    std::remove(PartName(o_.trace).c_str());
    if (ffmpeg_) pclose(ffmpeg_);
    if (!videoOnly_.empty()) std::remove(videoOnly_.c_str());
  }

 private:
  void Rename(const std::string& from, const std::string& to, std::vector<std::string>& made) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) Fail("cannot write \"" + to + "\": " + error.message());
    made.push_back(to + " (" + Human(fs::file_size(to)) + ")");
  }

  void Line(const char* event, const char* name, std::uint64_t time, std::int32_t a, std::int32_t b) {
    std::fprintf(trace_, "{\"event\":\"%s\"", event);
    if (name) std::fprintf(trace_, ",\"name\":\"%s\"", name);
    std::fprintf(trace_, ",\"time\":%.6f,\"ticks\":%llu,\"frame\":%llu", pc::SecondsFromTicks(time),
                 static_cast<unsigned long long>(time), static_cast<unsigned long long>(frames_));
    if (std::strcmp(event, "palette") == 0) std::fprintf(trace_, ",\"entries\":%d", a);
    else if (std::strcmp(event, "exit") == 0) std::fprintf(trace_, ",\"code\":%d", a);
    else {
      if (a >= 0) std::fprintf(trace_, ",\"position\":%d", a);
      if (b >= 0) std::fprintf(trace_, ",\"row\":%d", b);
    }
    std::fputs("}\n", trace_);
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
    for (double k : o_.keys) expected = std::min(expected, k + 30);
    return expected;
  }

  const Options& o_;
  pc::Machine& machine_;
  std::FILE* trace_ = nullptr;
  std::FILE* ffmpeg_ = nullptr;
  std::string videoOnly_;
  std::uint64_t frames_ = 0, lastFrameTime_ = 0;
  std::uint8_t lastPalette_[768] = {};
  std::vector<std::uint8_t> rgb_, small_;
  SoundTrack sound_;
  std::optional<std::uint64_t> scrollerStarted_;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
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
  pc::SoundCards cards(machine);   // the cards answer at every port the dialog offers

  Recorder recorder(options, machine);
  recorder.Open();
  backend.onFrame = [&](const pc::Frame& f) { recorder.Frame(f); };
  backend.onSound = [&](const pc::SoundBlock& b) { recorder.Sound(b); };
  machine.traceListener = [&](const char* event, const char* name, std::int32_t a, std::int32_t b) {
    recorder.Trace(event, name, a, b);
    if (std::strcmp(event, "scene-start") == 0 && name && std::strcmp(name, "end-scroller") == 0)
      backend.ScheduleChar(machine.Now() + std::uint64_t(options.scrollerKeySeconds * pc::kTimerHz), ' ');
  };
  // The dialog's answers, typed as the program starts; then the scripted keys.
  backend.ScheduleChar(1, options.deviceAnswer);
  backend.ScheduleChar(2, options.portAnswer);
  for (double seconds : options.keys) backend.ScheduleChar(std::uint64_t(seconds * pc::kTimerHz) + 3, ' ');

  int exitCode;
  try {
    exitCode = machine.Run(Mode13Main);
  } catch (...) {
    recorder.Abandon();
    throw;
  }
  return recorder.Finish(exitCode);
}
