// mode13-capture: runs the show in virtual time and records it: a video (through the ffmpeg
// command), PNG frames, the card's sound as a WAV file, and a trace of the scenes.
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/dialog_answers.h"
#include "control/startup.h"
#include "control/timeline.h"
#include "gfx/font.h"
#include "platform/pc/machine.h"
#include "platform/host/output_file.h"
#include "platform/host/picture.h"
#include "platform/host/run_digest.h"
#include "platform/host/shown_frames.h"
#include "platform/pc/cards/sound_cards.h"
#include "platform/backends/virtual/virtual_backend.h"
#include "platform/host/png_writer.h"
#include "tools/program_args.h"
#include "tools/capture/ffmpeg_run.h"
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

// True in a video worker: a child process that runs the same show and encodes some parts of
// the video (see Recorder). Every failure of the run but its own encoder's is also the main
// process's, which reports it; a worker leaves without a word and without touching the main
// process's files.
bool gWorker = false;

void OnSignal(int signal) {
  if (gSignal != 0) {
    // A second signal: the run did not stop in time; leave nothing and go.
    if (!gWorker) pc::OutputFile::AbandonAllFromSignal();
    ::_exit(128 + signal);
  }
  gSignal = signal;
}

// What a failed run must take away again (the outputs begun so far); set while recording.
std::function<void()> gAbandon;

// Bad usage ends with exit code 2, a failure while recording with 1; either way nothing
// half-made is left under the names asked for.
[[noreturn]] void Fail(const std::string& message, int exitCode = 1) {
  if (!gWorker) std::fprintf(stderr, "mode13-capture: %s\n", message.c_str());
  if (gAbandon) {
    auto abandon = std::move(gAbandon);
    gAbandon = nullptr;
    abandon();
  }
  if (gWorker) ::_exit(exitCode);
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
      std::string error;
      if (!(o.deviceAnswer = DeviceAnswerFor(value(), error))) Usage(error);
    } else if (arg == "--port") {
      std::string error;
      if (!(o.portAnswer = PortAnswerFor(value(), error))) Usage(error);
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

// The video is encoded in parts, each by an ffmpeg of its own, and joined without
// re-encoding at the end. x264 keeps only about five cores busy on one stream of 1600 x 1200,
// so on a machine with more the parts are shared among video workers: child processes that
// run the same show (deterministic, so frame for frame the same) from power-on, each taking
// the next part nobody has taken whenever it is free and feeding only its own parts to its
// encoders, while the main process runs the show at full speed for the sound, the trace and
// the PNG frames, encodes the sound, and joins the parts when all are done.
// A part starts with a scene, and a long scene goes on in a new part after kMostPartFrames:
// a part starts with a key frame and the encoder's rate control starts afresh, which costs
// a slow or still picture a few hundred frames of a little less quality (measured: 0.0016
// of SSIM in the opening's holds), and costs nothing where a scene cuts to another. A video
// at a resampled --fps is one part: its frame times come from the whole run's.
constexpr std::uint64_t kMostPartFrames = 1200;
constexpr int kMostWorkers = 4;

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
    if (!o_.video.empty()) {
      if (!videoOut_.Open(o_.video)) Fail(videoOut_.Error());
      // ffmpeg writes the parts, the sound and then the whole video beside the final name.
      audio_ = videoOut_.WritePath() + ".wav";
      StartWorkers();
      if (Worker()) return;   // a worker writes its parts and nothing else
    }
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
    std::string error;
    if (!sound_.Open(o_.wav, audio_, LimitSeconds(), error)) Fail(error);
  }

  // A signal asked the run to stop: it stops here, taking away what it began.
  static void StopOnSignal() {
    if (gSignal == 0) return;
    const int signal = gSignal;
    Fail(std::string("stopped by ") + tools::SignalName(signal) + "; nothing was written", 128 + signal);
  }

  // The machine time past which the run stops as one that would never end.
  double LimitSeconds() const { return o_.limitSeconds > 0 ? o_.limitSeconds : ExpectedSeconds() + 600; }

  void Frame(const pc::Frame& frame) {
    StopOnSignal();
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
      if (!Worker()) sound_.Start(frame.time);
    }
    ++frames_;
    lastFrameTime_ = frame.time;
    if (!o_.video.empty()) NextPart();
    if (trace_.IsOpen()) {
      if (frames_ > 1 && std::memcmp(frame.palette, lastPalette_, sizeof lastPalette_) != 0) {
        int changed = 0;
        for (int i = 0; i < 256; ++i) changed += std::memcmp(frame.palette + i * 3, lastPalette_ + i * 3, 3) != 0;
        Line("palette", nullptr, frame.time, changed, -1);
      }
      std::memcpy(lastPalette_, frame.palette, sizeof lastPalette_);
    }
    // The flash guard sees every frame of whoever makes pictures: what it lets through
    // depends on all the frames before.
    if (o_.safeFlashes && (Worker() || !o_.framesDir.empty())) screen_.Offer(frame);
    const bool png = !Worker() && !o_.framesDir.empty();
    const bool encode = Worker() && part_ == claimed_;
    if (png || encode) {
      // In the flash-safe mode a frame that would make a flash too many is recorded as the
      // last one let through.
      int w, h;
      FrameRgb(o_.safeFlashes ? screen_.Shown() : frame, rgb_, w, h);
      if (png) {
        std::string error;
        if (!WritePng(FrameName(frames_ - 1), rgb_.data(), w, h, error)) Fail("cannot write a frame: " + error);
        framesWritten_ = frames_;
      }
      if (encode) {
        // The video is 320 x 200 before its scaling; text frames are sampled down to it.
        const std::uint8_t* picture = rgb_.data();
        if (w != 320) {
          small_.resize(320 * 200 * 3);
          for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
              std::memcpy(&small_[(y * 320 + x) * 3], &rgb_[((y * h / 200) * w + x * w / 320) * 3], 3);
          picture = small_.data();
        }
        Encode(picture);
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
    if (start) sceneStarted_ = true;
    if (recording_ && trace_.IsOpen()) Line(event, name, machine_.Now(), a, b);
    if (end && name && o_.to == name) throw pc::ProgramEnded{0};
  }

  // The show's exit code, or 1 when the recording failed. A worker does not return.
  int Finish(int exitCode) {
    if (Worker()) FinishWorker(exitCode);
    if (exitCode != 0) {
      // A run-time error report (a missing data file, ...) is above; a recording of it would
      // be a recording of something else than the show.
      Fail("the show stopped with exit code " + std::to_string(exitCode) + "; nothing was written", exitCode);
    }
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
    if (!o_.video.empty()) {
      // The sound is encoded while the workers still encode the picture.
      if (!soundRun_.Start(SoundArgs(), false, error)) Fail(error);
      WaitForWorkers();
      if (!soundRun_.Wait()) Fail("ffmpeg failed while encoding the sound (its message, if any, is above)");
      JoinParts();
      if (!videoOut_.Commit()) Fail(videoOut_.Error());
      made.push_back(Made(o_.video));
    }
    Progress(true);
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
    if (Worker()) {
      // Its own parts only; the main process takes away the rest.
      for (FfmpegRun& run : closing_) run.Stop();
      encoder_.Stop();
      std::error_code error;
      for (std::uint64_t p : mine_) fs::remove(PartPath(p), error);
      ::_exit(1);
    }
    for (pid_t& pid : workerPids_) {
      if (pid <= 0) continue;
      ::kill(pid, SIGTERM);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid = -1;
    }
    soundRun_.Stop();
    joinRun_.Stop();
    trace_.Abandon();
    sound_.Abandon();
    videoOut_.Abandon();
    std::error_code error;
    if (!o_.video.empty()) {
      RemoveParts();
      for (const std::string& path : {audio_, SoundPath(), ListPath()}) fs::remove(path, error);
    }
    if (!o_.framesDir.empty()) {
      // The frame being written when the run failed too (a full disk leaves half of it).
      for (std::uint64_t i = 0; i < frames_; ++i) fs::remove(FrameName(i), error);
      if (madeFramesDir_) fs::remove(o_.framesDir, error);   // only when empty
    }
  }

 private:
  bool Worker() const { return worker_ >= 0; }
  std::string Extension() const { return Lower(fs::path(o_.video).extension().string()); }
  bool Webm() const { return Extension() == ".webm"; }
  std::string Container() const { return o_.lossless ? "matroska" : Webm() ? "webm" : "mp4"; }
  // At the VGA's own rate a frame that repeats the last one exactly is left out (below).
  bool DropRepeats() const { return !o_.fps && !o_.lossless; }
  std::string PartPath(std::uint64_t part) const {
    return videoOut_.WritePath() + ".video" + std::to_string(part) + Extension();
  }
  std::string SoundPath() const {
    return videoOut_.WritePath() + ".sound" + (o_.lossless ? ".mka" : Webm() ? ".webm" : ".m4a");
  }
  std::string ListPath() const { return videoOut_.WritePath() + ".parts.ffconcat"; }

  // As many workers as the machine has five cores for (one on a machine with fewer; fewer
  // for a --scale picture, each of whose encoders needs K x K times the memory); one for a
  // video of one part.
  int WorkerCount() const {
    if (o_.fps) return 1;
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (cores <= 0) cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores / 5 / (o_.scale * o_.scale), 1, kMostWorkers);
  }

  void StartWorkers() {
    workers_ = WorkerCount();
    // Shared by all: the next part nobody has taken, and how many frames each worker has
    // given its encoders (for the main process's progress bar).
    void* shared = ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>) * (kMostWorkers + 1), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) Fail(std::string("cannot share memory with the video workers: ") + std::strerror(errno));
    made_ = static_cast<std::atomic<std::uint64_t>*>(shared);
    for (int i = 0; i <= kMostWorkers; ++i) new (&made_[i]) std::atomic<std::uint64_t>(0);
    untaken_ = &made_[kMostWorkers];
    std::fflush(nullptr);
    const pid_t mainProcess = ::getpid();
    for (int i = 0; i < workers_; ++i) {
      const pid_t pid = ::fork();
      if (pid < 0) Fail(std::string("cannot start a video worker: ") + std::strerror(errno));
      if (pid == 0) {
        gWorker = true;
        worker_ = i;
        workerPids_.clear();
        // A worker whose main process is gone (killed outright) stops as if told to: its
        // parts would never be joined.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != mainProcess) Fail("the main process has gone");
        Take();
        return;
      }
      workerPids_.push_back(pid);
    }
  }

  // The arguments of the ffmpeg that encodes part `part` from the frames written to it.
  std::vector<std::string> PartArgs(std::uint64_t part) const {
    std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
                                     "-pix_fmt", "rgb24", "-s", "320x200", "-framerate",
                                     std::to_string(pc::kDotClockHz) + "/" +
                                         std::to_string(pc::kDotsPerLine * pc::kLinesPerFrame),
                                     "-i", "-"};
    auto add = [&](std::initializer_list<std::string> more) { args.insert(args.end(), more); };
    // A Matroska or WebM part carries its frames' times in the whole video, which both keep
    // to the millisecond: rounded once, as one whole file would have them. An MP4 part starts
    // at 0 (an MP4 that starts later keeps its start only to the millisecond); its frames'
    // times, on the VGA's own clock, are exact.
    std::vector<std::string> filters;
    if (Container() != "mp4")
      filters.push_back("setpts=PTS+" + std::to_string(partStarts_[part]) + "*" +
                        std::to_string(pc::kDotsPerLine * pc::kLinesPerFrame) + "/(" +
                        std::to_string(pc::kDotClockHz) + "*TB)");
    auto filterChain = [&] {
      std::string chain;
      for (const std::string& f : filters) chain += (chain.empty() ? "" : ",") + f;
      return chain;
    };
    if (o_.lossless) {
      // The lossless video keeps the VGA's own pixels, every bit (planar RGB), with a 4:3
      // display aspect.
      add({"-vf", filterChain(), "-aspect", "4:3", "-c:v", "ffv1", "-level", "3", "-pix_fmt", "gbrp"});
    } else {
      const int w = 1600 * o_.scale, h = 1200 * o_.scale;
      // At the VGA's own rate a frame that repeats the last one exactly (about a fifth of the
      // show: holds, waits for the music) is not encoded: the stream's timestamps keep the
      // first one on screen. A repeat is still kept once a second, so that a long hold (the
      // show's last picture among them) is not a gap in the stream. Measured on the opening
      // and the warps against the exact frames: a fifth and 3% less encoding, and a better
      // SSIM (0.9852 against 0.9840, 0.9840 against 0.9831), since a repeat is the first
      // frame itself rather than its re-encoding.
      if (DropRepeats()) filters.insert(filters.end(), {"format=gbrp", "mpdecimate=hi=0:lo=0:frac=0:max=70"});
      filters.push_back("scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=neighbor");
      // The fps filter repeats or drops whole frames: no blending.
      if (o_.fps) filters.push_back("fps=" + std::to_string(o_.fps));
      add({"-vf", filterChain()});
      if (DropRepeats()) add({"-fps_mode", "vfr"});
      // MP4 and WebM get the 4:2:0 picture that players expect.
      if (Webm()) {
        add({"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1", "-b:v", "0", "-crf",
             "32", "-pix_fmt", "yuv420p"});
      } else {
        // Chosen by measurement against the exact frames: superfast at CRF 17 kept ffmpeg's
        // SSIM of veryfast at CRF 18 on the warps, the hardest part (0.8667 and 0.8664), in
        // 0.39 of its time, for files a third larger. In parts (above) CRF 16.5 makes up for
        // the rate control's fresh starts: the whole show's SSIM is 0.99548 against 0.99517
        // of one stream at CRF 17, for a file 4% larger.
        add({"-c:v", "libx264", "-preset", "superfast", "-crf", "16.5", "-pix_fmt", "yuv420p"});
      }
    }
    add({"-an", "-f", Container(), PartPath(part)});
    return args;
  }

  std::vector<std::string> SoundArgs() const {
    std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", audio_};
    if (o_.lossless) args.insert(args.end(), {"-c:a", "flac", "-f", "matroska"});
    else if (Webm()) args.insert(args.end(), {"-c:a", "libopus", "-b:a", "160k", "-f", "webm"});
    else args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-f", "mp4"});
    args.push_back(SoundPath());
    return args;
  }

  // Every process follows the parts as the frames come: a new one with a scene's first
  // frame, or after kMostPartFrames of one scene.
  void NextPart() {
    const std::uint64_t index = frames_ - 1;
    const bool starts = index == 0 || (!o_.fps && (sceneStarted_ || index - partStarts_.back() >= kMostPartFrames));
    sceneStarted_ = false;
    if (!starts) return;
    if (index > 0) {
      ++part_;
      // A worker whose part has ended leaves its encoder to finish the file and takes the next.
      if (Worker() && part_ == claimed_ + 1) {
        encoder_.EndInput();
        closing_.push_back(std::move(encoder_));
        Take();
      }
    }
    partStarts_.push_back(index);
  }

  void Take() {
    claimed_ = untaken_->fetch_add(1);
    mine_.push_back(claimed_);
  }

  // In a worker: the frame goes to the encoder of its part, which starts with the part's
  // first frame.
  void Encode(const std::uint8_t* picture) {
    if (!encoder_.Running()) {
      ReapParts(false);
      std::string error;
      if (!encoder_.Start(PartArgs(part_), true, error)) WorkerFail(error);
    }
    if (std::fwrite(picture, 1, 320 * 200 * 3, encoder_.Input()) != 320 * 200 * 3)
      WorkerFail("ffmpeg stopped taking frames (its message, if any, is above)");
    made_[worker_].fetch_add(1, std::memory_order_relaxed);
  }

  // Collects the encoders that have finished their parts (with `all`, waits for every one).
  void ReapParts(bool all) {
    for (std::size_t i = 0; i < closing_.size();) {
      bool ok = false;
      if (all) ok = closing_[i].Wait();
      else if (!closing_[i].Exited(ok)) {
        ++i;
        continue;
      }
      if (!ok) WorkerFail("ffmpeg failed while encoding the video (its message, if any, is above)");
      closing_.erase(closing_.begin() + std::ptrdiff_t(i));
    }
  }

  // A worker's own failure: said unless the run is being stopped anyway.
  [[noreturn]] void WorkerFail(const std::string& message) {
    if (gSignal == 0) std::fprintf(stderr, "mode13-capture: %s\n", message.c_str());
    Fail(message);
  }

  [[noreturn]] void FinishWorker(int exitCode) {
    if (exitCode != 0) Fail("the show stopped");
    if (encoder_.Running()) {
      encoder_.EndInput();
      closing_.push_back(std::move(encoder_));
    }
    ReapParts(true);
    ::_exit(0);
  }

  // Frames given to the encoders so far, by all workers.
  std::uint64_t FramesEncoded() const {
    std::uint64_t sum = 0;
    for (int i = 0; i < workers_; ++i) sum += made_[i].load(std::memory_order_relaxed);
    return sum;
  }

  // The main process, its own run done: waits for the workers, showing their progress.
  void WaitForWorkers() {
    std::size_t running = workerPids_.size();
    while (running > 0) {
      StopOnSignal();
      for (pid_t& pid : workerPids_) {
        if (pid <= 0) continue;
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == 0 || (got < 0 && errno == EINTR)) continue;
        pid = -1;
        --running;
        if (got < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
          Fail("ffmpeg failed while encoding the video (its message, if any, is above)");
      }
      Progress(false);
      if (running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Joins the parts in order (their frames as they are) and the sound into the video. The
  // joiner places each part at the sum of the lengths of those before, which it is given in
  // whole microseconds: the differences between the parts' first frames' times as their files
  // hold them (in milliseconds for Matroska and WebM), each rounded from the exact time, not
  // summed from rounded lengths. So every frame keeps the time a single file would give it.
  void JoinParts() {
    const std::uint64_t parts = partStarts_.size();
    if (parts == 0) Fail("the show made no frames to record");
    std::string list = "ffconcat version 1.0\n";
    const double framePeriod = double(pc::kDotsPerLine * pc::kLinesPerFrame) / double(pc::kDotClockHz);
    std::int64_t startUs = 0;
    for (std::uint64_t p = 0; p < parts; ++p) {
      const std::string name = fs::path(PartPath(p)).filename().string();
      std::string quoted;
      for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
      list += "file '" + quoted + "'\n";
      if (p + 1 < parts) {   // the last part's length is its file's
        const double end = double(partStarts_[p + 1]) * framePeriod;
        const std::int64_t endUs = Container() == "mp4" ? std::llround(end * 1e6) : std::llround(end * 1e3) * 1000;
        char line[64];
        std::snprintf(line, sizeof line, "duration %lld.%06llds\n", static_cast<long long>((endUs - startUs) / 1000000),
                      static_cast<long long>((endUs - startUs) % 1000000));
        list += line;
        startUs = endUs;
      }
    }
    pc::OutputFile listFile;
    if (!listFile.Open(ListPath(), false) || std::fputs(list.c_str(), listFile.File()) < 0 || !listFile.Commit())
      Fail("cannot write the list of the video's parts: " + listFile.Error());
    const std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "concat",
                                           "-safe", "0", "-i", ListPath(), "-i", SoundPath(), "-map", "0:v",
                                           "-map", "1:a", "-c", "copy", "-f", Container(),
                                           videoOut_.WritePath()};
    std::string error;
    if (!joinRun_.Start(args, false, error)) Fail(error);
    if (!joinRun_.Wait()) Fail("ffmpeg failed while adding the sound to the video");
    std::error_code removeError;
    RemoveParts();
    for (const std::string& path : {audio_, SoundPath(), ListPath()}) fs::remove(path, removeError);
  }

  // In the main process: every part as far as the run got.
  void RemoveParts() {
    std::error_code error;
    for (std::size_t p = 0; p < partStarts_.size(); ++p) fs::remove(PartPath(p), error);
  }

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

  // The bar follows the machine time of the frames recorded so far; with a video, of the
  // frames given to the encoders, which is how far the recording really is.
  void Progress(bool done) {
    if (o_.quiet || Worker()) return;
    const bool tty = isatty(2);
    const bool video = !o_.video.empty();
    const std::uint64_t count = video ? FramesEncoded() : frames_;
    const std::uint64_t step = tty ? 70 : 1400;
    if (!done && (count / step == shown_ / step)) return;
    shown_ = count;
    const double expected = ExpectedSeconds();
    const double now = video ? pc::SecondsFromTicks(firstFrameTime_ + count * pc::kVgaFrameTicks)
                             : pc::SecondsFromTicks(machine_.Now());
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
  std::string audio_;
  std::uint64_t frames_ = 0, framesWritten_ = 0, firstFrameTime_ = 0, lastFrameTime_ = 0, shown_ = 0;
  bool madeFramesDir_ = false;
  bool recording_ = o_.from.empty();
  pc::ShownFrames screen_{true};   // the flash-safe mode's frames
  std::uint8_t lastPalette_[768] = {};
  std::vector<std::uint8_t> rgb_, small_;
  SoundTrack sound_;
  // The video's workers (in the main process) or this worker's number and encoders.
  int workers_ = 1, worker_ = -1;
  std::vector<pid_t> workerPids_;
  std::atomic<std::uint64_t>* made_ = nullptr;
  FfmpegRun encoder_, soundRun_, joinRun_;
  std::vector<FfmpegRun> closing_;
  // The parts so far (the first frame of each) and the one this frame belongs to; in a
  // worker, the part it has taken and all it took.
  std::vector<std::uint64_t> partStarts_;
  std::uint64_t part_ = 0, claimed_ = 0;
  std::vector<std::uint64_t> mine_;
  std::atomic<std::uint64_t>* untaken_ = nullptr;
  bool sceneStarted_ = false;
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
    // The show's last scene waits for a key for ever.
    if (std::strcmp(event, "scene-start") == 0 && name && name == kSceneNames.back())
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
