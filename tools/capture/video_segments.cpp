#include "tools/capture/video_segments.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <thread>

#include "platform/host/output_file.h"
#include "platform/pc/vga.h"
#include "tools/capture/run_stop.h"

namespace capture {

namespace fs = std::filesystem;

std::string VideoSegments::Extension() const { return Lower(fs::path(o_.video).extension().string()); }

std::string VideoSegments::SegmentPath(std::uint64_t segment) const {
  return Piece("video" + std::to_string(segment) + Extension());
}

std::string VideoSegments::Arg(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return "file:" + (error ? path : absolute.string());
}

std::string VideoSegments::Cause(const FfmpegRun& run) const {
  std::string said = run.Said();
  // ffmpeg names the pieces by the paths it was given: the joined video is the user's, the
  // others the run's own pieces, by their names alone.
  auto replace = [&](const std::string& from, const std::string& to) {
    for (std::size_t at; !from.empty() && (at = said.find(from)) != std::string::npos;)
      said.replace(at, from.size(), to);
  };
  replace(Arg(JoinedPath()), o_.video);
  replace(Arg(folder_.Path()) + "/", "");
  replace(Arg(folder_.Path()).substr(5) + "/", "");
  for (char& c : said)
    if (c == '\n') c = ';';
  return said.empty() ? " (ffmpeg said nothing)" : ": " + said;
}

std::string VideoSegments::SoundPath() const {
  return Piece(o_.lossless ? "sound.mka" : Webm() ? "sound.webm" : "sound.m4a");
}

std::string VideoSegments::Crf(const char* fallback) const {
  if (o_.crf < 0) return fallback;
  char text[32];
  std::snprintf(text, sizeof text, "%g", o_.crf);
  return text;
}

std::string VideoSegments::JoinedPath() const {
  return pc::IsStream(o_.video) ? o_.video : Piece("video" + Extension());
}

// As many workers as the machine has five cores for (one on a machine with fewer; fewer for a
// --scale picture, each of whose encoders needs K x K times the memory); one for a video of
// one segment.
int VideoSegments::WorkerCount() const {
  if (o_.fps) return 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  if (cores <= 0) cores = int(std::thread::hardware_concurrency());
  return VideoWorkerCount(cores, o_.scale);
}

bool VideoSegments::Start(const std::string& videoPath) {
  if (!folder_.Make(videoPath)) Fail(folder_.Error());
  workers_ = WorkerCount();
  // x264 at 1600K x 1200K takes about K x K half gigabytes (8 GB measured at --scale 4): a
  // scale whose encoders would not fit in the machine is refused before the run.
  const double needGb = 0.5 * o_.scale * o_.scale * workers_;
  const double haveGb = double(::sysconf(_SC_PHYS_PAGES)) * double(::sysconf(_SC_PAGESIZE)) / double(1ull << 30);
  if (haveGb > 0 && needGb > haveGb) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "--scale %d needs about %.1f GB of memory for its video encoders, and this machine has %.1f GB: "
                  "give a smaller --scale",
                  o_.scale, needGb, haveGb);
    Fail(text);
  }
  // Shared by all: the next segment nobody has taken, and how many frames each worker has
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
      // segments would never be joined.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != mainProcess) Fail("the main process has gone");
      Take();
      return true;
    }
    workerPids_.push_back(pid);
  }
  return false;
}

// The arguments of the ffmpeg that encodes segment `segment` from the frames written to it.
std::vector<std::string> VideoSegments::SegmentArgs(std::uint64_t segment) const {
  std::vector<std::string> args = {
      "-nostdin",
      "-hide_banner",
      "-loglevel",
      "error",
      "-y",
      "-f",
      "rawvideo",
      "-pix_fmt",
      "rgb24",
      "-s",
      "320x200",
      "-framerate",
      std::to_string(pc::kDotClockHz) + "/" + std::to_string(pc::kDotsPerLine * pc::kLinesPerFrame),
      "-i",
      "-"};
  auto add = [&](std::initializer_list<std::string> more) { args.insert(args.end(), more); };
  // A Matroska or WebM segment carries its frames' times in the whole video, which both keep
  // to the millisecond: rounded once, as one whole file would have them. An MP4 segment starts
  // at 0 (an MP4 that starts later keeps its start only to the millisecond); its frames'
  // times, on the VGA's own clock, are exact.
  std::vector<std::string> filters;
  if (Container() != "mp4")
    filters.push_back("setpts=PTS+" + std::to_string(segmentStarts_[segment]) + "*" +
                      std::to_string(pc::kDotsPerLine * pc::kLinesPerFrame) + "/(" + std::to_string(pc::kDotClockHz) +
                      "*TB)");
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
           Crf("32"), "-pix_fmt", "yuv420p"});
    } else {
      // Chosen by measurement against the exact frames: superfast at CRF 17 kept ffmpeg's
      // SSIM of veryfast at CRF 18 on the warps, the hardest part (0.8667 and 0.8664), in
      // 0.39 of its time, for files a third larger. In segments (video_segments.h) CRF 16.5 makes up for
      // the rate control's fresh starts: the whole show's SSIM is 0.99548 against 0.99517
      // of one stream at CRF 17, for a file 4% larger.
      add({"-c:v", "libx264", "-preset", "superfast", "-crf", Crf("16.5"), "-pix_fmt", "yuv420p"});
    }
  }
  add({"-an", "-f", Container(), Arg(SegmentPath(segment))});
  return args;
}

std::vector<std::string> VideoSegments::SoundArgs() const {
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", Arg(AudioPath())};
  if (o_.lossless) args.insert(args.end(), {"-c:a", "flac", "-f", "matroska"});
  else if (Webm()) args.insert(args.end(), {"-c:a", "libopus", "-b:a", "160k", "-f", "webm"});
  else args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-f", "mp4"});
  args.push_back(Arg(SoundPath()));
  return args;
}

void VideoSegments::Follow(std::uint64_t index, bool sceneStarted) {
  const bool starts = index == 0 || (!o_.fps && (sceneStarted || index - segmentStarts_.back() >= kMostSegmentFrames));
  if (!starts) return;
  if (index > 0) {
    ++segment_;
    // A worker whose segment has ended leaves its encoder to finish the file and takes the next.
    if (Worker() && segment_ == claimed_ + 1) {
      encoder_.EndInput();
      closing_.push_back(std::move(encoder_));
      Take();
    }
  }
  segmentStarts_.push_back(index);
}

void VideoSegments::Take() {
  claimed_ = untaken_->fetch_add(1);
  mine_.push_back(claimed_);
}

// In a worker: the frame goes to the encoder of its segment, which starts with the segment's
// first frame.
void VideoSegments::Encode(const std::uint8_t* picture) {
  if (!encoder_.Running()) {
    ReapSegments(false);
    std::string error;
    if (!encoder_.Start(SegmentArgs(segment_), true, error, LogPath(segment_))) WorkerFail(error);
  }
  if (std::fwrite(picture, 1, 320 * 200 * 3, encoder_.Input()) != 320 * 200 * 3) {
    encoder_.EndInput();
    bool ok = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
         !encoder_.Exited(ok) && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    WorkerFail("ffmpeg stopped taking frames" + Cause(encoder_));
  }
  made_[worker_].fetch_add(1, std::memory_order_relaxed);
}

// Collects the encoders that have finished their segments (with `all`, waits for every one).
void VideoSegments::ReapSegments(bool all) {
  for (std::size_t i = 0; i < closing_.size();) {
    bool ok = false;
    if (all) ok = closing_[i].Wait();
    else if (!closing_[i].Exited(ok)) {
      ++i;
      continue;
    }
    if (!ok) WorkerFail("ffmpeg failed while encoding the video" + Cause(closing_[i]));
    closing_.erase(closing_.begin() + std::ptrdiff_t(i));
  }
}

// A worker's own failure: said unless the run is being stopped anyway.
void VideoSegments::WorkerFail(const std::string& message) {
  if (gSignal == 0) std::fprintf(stderr, "mode13-capture: %s\n", message.c_str());
  Fail(message);
}

void VideoSegments::FinishWorker(int exitCode) {
  if (exitCode != 0) Fail("the show stopped");
  if (encoder_.Running()) {
    encoder_.EndInput();
    closing_.push_back(std::move(encoder_));
  }
  ReapSegments(true);
  ::_exit(0);
}

std::uint64_t VideoSegments::FramesEncoded() const {
  std::uint64_t sum = 0;
  for (int i = 0; i < workers_; ++i) sum += made_[i].load(std::memory_order_relaxed);
  return sum;
}

void VideoSegments::Complete(const std::function<void()>& progress) {
  std::string error;
  // The sound is encoded while the workers still encode the picture.
  if (!soundRun_.Start(SoundArgs(), false, error, Piece("sound.log"))) Fail(error);
  WaitForWorkers(progress);
  if (!soundRun_.Wait()) Fail("ffmpeg failed while encoding the sound" + Cause(soundRun_));
  Join();
}

void VideoSegments::WaitForWorkers(const std::function<void()>& progress) {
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
    progress();
    if (running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Joins the segments in order (their frames as they are) and the sound into the video. The
// joiner places each segment at the sum of the lengths of those before, which it is given in
// whole microseconds: the differences between the segments' first frames' times as their files
// hold them (in milliseconds for Matroska and WebM), each rounded from the exact time, not
// summed from rounded lengths. So every frame keeps the time a single file would give it.
void VideoSegments::Join() {
  const std::uint64_t segments = segmentStarts_.size();
  if (segments == 0) Fail("the show made no frames to record");
  std::string list = "ffconcat version 1.0\n";
  const double framePeriod = double(pc::kDotsPerLine * pc::kLinesPerFrame) / double(pc::kDotClockHz);
  std::int64_t startUs = 0;
  for (std::uint64_t p = 0; p < segments; ++p) {
    // The segments' names are ours (videoN.EXT in the private folder): nothing to quote.
    list += "file '" + fs::path(SegmentPath(p)).filename().string() + "'\n";
    if (p + 1 < segments) {  // the last segment's length is its file's
      const double end = double(segmentStarts_[p + 1]) * framePeriod;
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
    Fail("cannot write the list of the video's segments: " + listFile.Error());
  const std::vector<std::string> args = {"-nostdin",
                                         "-hide_banner",
                                         "-loglevel",
                                         "error",
                                         "-y",
                                         "-f",
                                         "concat",
                                         "-safe",
                                         "0",
                                         "-i",
                                         Arg(ListPath()),
                                         "-i",
                                         Arg(SoundPath()),
                                         "-map",
                                         "0:v",
                                         "-map",
                                         "1:a",
                                         "-c",
                                         "copy",
                                         "-f",
                                         Container(),
                                         Arg(JoinedPath())};
  std::string error;
  if (!joinRun_.Start(args, false, error, Piece("join.log"))) Fail(error);
  if (!joinRun_.Wait()) Fail("ffmpeg failed while adding the sound to the video" + Cause(joinRun_));
  // The pieces go; the joined video waits in the folder for the run's commit.
  std::error_code removeError;
  RemoveSegments();
  for (const std::string& path : {AudioPath(), SoundPath(), ListPath(), Piece("sound.log"), Piece("join.log")})
    fs::remove(path, removeError);
}

// In the main process: every segment as far as the run got.
void VideoSegments::RemoveSegments() {
  std::error_code error;
  for (std::size_t p = 0; p < segmentStarts_.size(); ++p) {
    fs::remove(SegmentPath(p), error);
    fs::remove(LogPath(p), error);
  }
}

void VideoSegments::Abandon() {
  if (Worker()) {
    // Its own segments only; the main process takes away the rest.
    for (FfmpegRun& run : closing_) run.Stop();
    encoder_.Stop();
    std::error_code error;
    for (std::uint64_t s : mine_) {
      fs::remove(SegmentPath(s), error);
      fs::remove(LogPath(s), error);
    }
    ::_exit(1);
  }
  if (folder_.Path().empty()) return;  // no video was begun
  for (pid_t& pid : workerPids_) {
    if (pid <= 0) continue;
    ::kill(pid, SIGTERM);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
  }
  soundRun_.Stop();
  joinRun_.Stop();
  folder_.Remove();
}

}  // namespace capture
