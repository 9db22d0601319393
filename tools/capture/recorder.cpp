#include "tools/capture/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "gfx/font.h"
#include "music/player.h"
#include "platform/host/picture.h"
#include "platform/host/png_writer.h"
#include "platform/pc/vga.h"
#include "tools/capture/run_stop.h"

namespace capture {

namespace fs = std::filesystem;

namespace {

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// Names a path that cannot take its output before anything runs.
void CheckOutput(const std::string& path) {
  const std::string problem = pc::OutputProblem(path);
  if (!problem.empty()) Fail(problem);
}

// The mask a new file or folder gets from the process (read, and set back as it was).
mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The picture of a frame as 8-bit RGB, at the frame's own size.
void FrameRgb(const pc::Frame& frame, std::vector<std::uint8_t>& rgb, int& width, int& height) {
  width = pc::PictureWidth(frame);
  height = pc::PictureHeight(frame);
  pc::RenderRgb(frame, Font8x16, rgb);
}

}  // namespace

void Recorder::Open() {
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
    Fail(
        "--video needs the ffmpeg command, which is not on the PATH. Install it (on Debian or "
        "Ubuntu: sudo apt-get install ffmpeg) or record --frames and --wav instead");
  gAbandon = [this] { Abandon(); };
  if (!o_.video.empty()) {
    // The MP4 muxer goes back to the file's start when it ends.
    if (pc::IsStream(o_.video) && Lower(fs::path(o_.video).extension().string()) == ".mp4")
      Fail("an MP4 video cannot be written into \"" + o_.video +
           "\" (a pipe or a device): MP4 needs a file it can seek in; a .webm or .mkv video can be streamed");
    // ffmpeg writes the segments, the sound and then the whole video in a folder of our own.
    if (segments_.Start(o_.video)) return;  // a worker writes its segments and nothing else
  }
  if (!o_.trace.empty() && !trace_.Open(o_.trace)) Fail(trace_.Error());
  if (!o_.hashes.empty() && !hashesOut_.Open(o_.hashes)) Fail(hashesOut_.Error());
  if (!o_.framesDir.empty()) {
    // The frames are an output like the others: written in a folder of the run's own beside
    // the one asked for, and put there only when the run succeeds (CommitFrames).
    if (!framesFolder_.Make(FramesPath())) Fail(framesFolder_.Error());
    const std::string problem = pc::OutputProblem(FrameName(0));
    if (!problem.empty()) Fail(problem);
  }
  std::string error;
  if (!sound_.Open(o_.wav, o_.video.empty() ? "" : segments_.AudioPath(), LimitSeconds(o_), error, o_.lossless))
    Fail(error);
}

void Recorder::Frame(const pc::Frame& frame) {
  StopOnSignal();
  if (pc::SecondsFromTicks(frame.time) > LimitSeconds(o_)) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "the show had not ended after %.0f s of machine time (the limit; --limit sets it): "
                  "stopped, nothing was written",
                  LimitSeconds(o_));
    // Without its music the show waits in its first scene for a key: say why there was none.
    Fail(text + (refused_.empty() ? "" : "; the music player refused " + refused_));
  }
  if (!recording_) return;
  if (const std::string error = sound_.WriteError(); !error.empty()) Fail(error);
  if (frames_ == 0) {
    firstFrameTime_ = frame.time;
    if (!Worker()) sound_.Start(frame.time);
  }
  ++frames_;
  lastFrameTime_ = frame.time;
  if (!o_.video.empty()) segments_.Follow(frames_ - 1, sceneStarted_);
  sceneStarted_ = false;
  if (trace_.IsOpen()) trace_.Frame(frame, frames_ - 1);
  // The flash guard sees every frame of whoever makes pictures: what it lets through
  // depends on all the frames before.
  if (o_.safeFlashes && (Worker() || !o_.framesDir.empty())) screen_.Offer(frame);
  const bool png = !Worker() && !o_.framesDir.empty();
  const bool encode = segments_.Encodes();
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
      segments_.Encode(picture);
    }
  }
  Progress(false);
}

void Recorder::Sound(const pc::SoundBlock& block) {
  if (recording_) sound_.Add(block);
}

void Recorder::Trace(const char* event, const char* name, std::int32_t a, std::int32_t b) {
  if (std::strcmp(event, "module-refused") == 0 && name)
    refused_ = "\"" + std::string(name) + "\": " + LoadModuleError();
  const bool start = std::strcmp(event, "scene-start") == 0, end = std::strcmp(event, "scene-end") == 0;
  if (start && name && o_.from == name) recording_ = true;
  if (start) sceneStarted_ = true;
  if (recording_ && trace_.IsOpen()) trace_.Line(event, name, machine_.Now(), frames_, a, b);
  if (end && name && o_.to == name) throw pc::ProgramEnded{0};
}

int Recorder::Finish(int exitCode, const std::function<std::string()>& hashes) {
  if (Worker()) segments_.FinishWorker(exitCode);
  if (exitCode != 0) {
    // A run-time error report (a missing data file, ...) is above; a recording of it would
    // be a recording of something else than the show. A failed recording (exit code 1): 2
    // is for bad options.
    Fail("the show stopped with exit code " + std::to_string(exitCode) + "; nothing was written");
  }
  // The end scroller runs on without its song: a recording of the show without its music.
  if (!refused_.empty()) Fail("the music player refused " + refused_ + "; nothing was written");
  const std::uint64_t end = machine_.Now();
  std::vector<pc::OutputFile*> outputs;
  if (trace_.IsOpen()) {
    trace_.Line("exit", nullptr, end, frames_, exitCode, -1);
    outputs.push_back(&trace_.Output());
  }
  std::string error;
  if (!sound_.Finish(lastFrameTime_ + pc::kVgaFrameTicks, error)) Fail(error);
  if (!o_.wav.empty()) outputs.push_back(&sound_.CardOutput());
  if (!o_.video.empty()) {
    segments_.Complete([this] { Progress(false); });
    videoOut_.Adopt(o_.video, segments_.JoinedPath());
    outputs.push_back(&videoOut_);
  }
  if (!o_.hashes.empty()) {
    std::fputs(hashes().c_str(), hashesOut_.File());
    outputs.push_back(&hashesOut_);
  }
  // A stop that came while the last pieces were made (the join, say) still leaves nothing.
  StopOnSignal();
  if (!CommitFrames(error) || !pc::CommitTogether(outputs, error)) Fail(error);
  segments_.Done();
  std::vector<std::string> made;
  for (const std::string& path : {o_.trace, o_.wav, o_.video, o_.hashes})
    if (!path.empty()) made.push_back(Made(path));
  Progress(true);
  gAbandon = nullptr;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const double machineSeconds = pc::SecondsFromTicks(end);
  // What the outputs hold: the frames recorded and their time (a part of the show with
  // --from or --to), then the run's own figures.
  const double recorded = frames_ ? pc::SecondsFromTicks(lastFrameTime_ + pc::kVgaFrameTicks - firstFrameTime_) : 0.0;
  std::string part;
  if (!o_.from.empty() || !o_.to.empty())
    part = " (" + (o_.from.empty() ? std::string("power-on") : o_.from) + " to " +
           (o_.to.empty() ? std::string("the end") : o_.to) + ")";
  std::fprintf(stderr,
               "mode13-capture: %llu frames, %.2f s of the show%s; %.2f s of machine time run in %.2f s (%s real "
               "time), exit code %d\n",
               static_cast<unsigned long long>(frames_), recorded, part.c_str(), machineSeconds, wall,
               Speed(wall > 0 ? machineSeconds / wall : 0.0).c_str(), exitCode);
  if (!o_.framesDir.empty())
    std::fprintf(stderr, "  %s: %llu PNG frames\n", o_.framesDir.c_str(), static_cast<unsigned long long>(frames_));
  for (const std::string& line : made) std::fprintf(stderr, "  %s\n", line.c_str());
  return exitCode;
}

void Recorder::Abandon() {
  if (Worker()) segments_.Abandon();  // its own segments; it does not return
  trace_.Abandon();
  sound_.Abandon();
  videoOut_.Abandon();
  hashesOut_.Abandon();
  segments_.Abandon();
  // The frames written so far go with their folder; the folder asked for is as it was.
  framesFolder_.Remove();
}

std::string Recorder::FramesPath() const {
  std::string path = o_.framesDir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string FrameFile(std::uint64_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(index));
  return name;
}

std::string Recorder::FrameName(std::uint64_t index) const {
  return (fs::path(framesFolder_.Path()) / FrameFile(index)).string();
}

bool Recorder::CommitFrames(std::string& error) {
  if (o_.framesDir.empty()) return true;
  // On the disk before they are put in place, all with one call.
  const int folder = ::open(framesFolder_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::syncfs(folder);
    ::close(folder);
  }
  const std::string target = FramesPath();
  std::error_code fault;
  if (!fs::exists(fs::symlink_status(target, fault))) {
    // No folder there yet: the run's own becomes it, in one step.
    if (::rename(framesFolder_.Path().c_str(), target.c_str()) == 0) {
      ::chmod(target.c_str(), 0777 & ~CurrentUmask());
      framesFolder_.Forget();
      return true;
    }
  }
  // Into a folder that is there (which may hold other files, kept): this run's frames take
  // the places of an earlier run's, and the earlier run's beyond this run's last go, so that
  // the folder holds one run's frames.
  for (std::uint64_t i = 0; i < frames_; ++i)
    if (::rename(FrameName(i).c_str(), (fs::path(target) / FrameFile(i)).string().c_str()) != 0) {
      error = "cannot put the frames into \"" + o_.framesDir + "\": " + std::strerror(errno);
      return false;
    }
  for (std::uint64_t i = frames_;; ++i)
    if (!fs::remove(fs::path(target) / FrameFile(i), fault)) break;
  framesFolder_.Remove();
  return true;
}

void Recorder::Progress(bool done) {
  if (Worker()) return;
  const bool video = !o_.video.empty();
  const std::uint64_t count = video ? segments_.FramesEncoded() : frames_;
  const double now =
      video ? pc::SecondsFromTicks(firstFrameTime_ + count * pc::kVgaFrameTicks) : pc::SecondsFromTicks(machine_.Now());
  progress_.Show(count, now, ExpectedSeconds(o_), done);
}

}  // namespace capture
