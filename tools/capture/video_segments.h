// video_segments.h: the video, encoded in segments, each by an ffmpeg of its own, and joined
// without re-encoding at the end.
//
// x264 keeps only about five cores busy on one stream of 1600 x 1200, so on a machine with
// more the segments are shared among video workers: child processes that run the same show
// (deterministic, so frame for frame the same) from power-on, each taking the next segment
// nobody has taken whenever it is free and feeding only its own segments to its encoders,
// while the main process runs the show at full speed for the sound, the trace and the PNG
// frames, encodes the sound, and joins the segments when all are done.
//
// A segment starts with a scene, and a long scene goes on in a new segment after
// kMostSegmentFrames: a segment starts with a key frame and the encoder's rate control
// starts afresh, which costs a slow or still picture a few hundred frames of a little less
// quality (measured: 0.0016 of SSIM in the opening's holds), and costs nothing where a scene
// cuts to another. A video at a resampled --fps is one segment: its frame times come from
// the whole run's.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/output_file.h"
#include "tools/capture/ffmpeg_run.h"
#include "tools/capture/options.h"

namespace capture {

class VideoSegments {
 public:
  static constexpr std::uint64_t kMostSegmentFrames = 1200;
  static constexpr int kMostWorkers = 4;

  explicit VideoSegments(const Options& o) : o_(o) {}

  // Makes the run's private folder beside `videoPath` (every piece goes there, named by us:
  // nothing the user named reaches ffmpeg's list, and no file of another's can be there) and
  // starts the workers. True in a worker, which then returns to run the show for its
  // segments alone.
  bool Start(const std::string& videoPath);
  bool Worker() const { return worker_ >= 0; }
  // The card's sound for the video (48 kHz stereo WAV), written by the recorder.
  std::string AudioPath() const { return Piece("sound.wav"); }
  // Where the joined video is written: in the private folder (the recorder then commits it
  // with the run's other outputs), or a device or a FIFO itself.
  std::string JoinedPath() const;

  // Every process follows the segments as the frames come: frame `index` (frames recorded
  // before it) starts a new one with a scene's first frame (`sceneStarted`), or after
  // kMostSegmentFrames of one scene.
  void Follow(std::uint64_t index, bool sceneStarted);
  // In a worker: whether the frame just followed belongs to one of its segments, and then its
  // 320 x 200 RGB picture.
  bool Encodes() const { return Worker() && segment_ == claimed_; }
  void Encode(const std::uint8_t* picture);
  // A worker's end: its encoders complete their files; it does not return.
  [[noreturn]] void FinishWorker(int exitCode);

  // Frames given to the encoders so far, by all workers.
  std::uint64_t FramesEncoded() const;
  // In the main process, its own run done: encodes the sound while it waits for the workers
  // (calling `progress` as it waits), then joins the segments and the sound into the video at
  // the write path.
  void Complete(const std::function<void()>& progress);
  // Takes away what the video began: in a worker its own segments (it then exits); in the main
  // process the workers and the private folder with all it holds.
  void Abandon();
  // After the commit: the private folder goes.
  void Done() { folder_.Remove(); }

 private:
  std::string Extension() const;
  bool Webm() const { return Extension() == ".webm"; }
  std::string Container() const { return o_.lossless ? "matroska" : Webm() ? "webm" : "mp4"; }
  // At the VGA's own rate a frame that repeats the last one exactly is left out (SegmentArgs).
  bool DropRepeats() const { return !o_.fps && !o_.lossless; }
  std::string SegmentPath(std::uint64_t segment) const;
  // What the encoder of a segment says (its errors).
  std::string LogPath(std::uint64_t segment) const { return Piece("video" + std::to_string(segment) + ".log"); }
  // A path as ffmpeg is given it: absolute, after "file:", so that no name (a colon in it, a
  // leading dash) reads as a protocol or an option.
  static std::string Arg(const std::string& path);
  // ": what ffmpeg said" (its pieces' paths as the user knows them), for a failure's message.
  std::string Cause(const FfmpegRun& run) const;
  // --crf's value for the encoder, or the kind's own `fallback`.
  std::string Crf(const char* fallback) const;
  std::string SoundPath() const;
  std::string ListPath() const { return Piece("segments.ffconcat"); }
  std::string Piece(const std::string& name) const { return folder_.Path() + "/" + name; }
  int WorkerCount() const;
  std::vector<std::string> SegmentArgs(std::uint64_t segment) const;
  std::vector<std::string> SoundArgs() const;
  void Take();
  void ReapSegments(bool all);
  [[noreturn]] void WorkerFail(const std::string& message);
  void WaitForWorkers(const std::function<void()>& progress);
  void Join();
  void RemoveSegments();

  const Options& o_;
  pc::PrivateFolder folder_;
  // The workers (in the main process) or this worker's number and encoders.
  int workers_ = 1, worker_ = -1;
  std::vector<pid_t> workerPids_;
  std::atomic<std::uint64_t>* made_ = nullptr;
  FfmpegRun encoder_, soundRun_, joinRun_;
  std::vector<FfmpegRun> closing_;
  // The segments so far (the first frame of each) and the one this frame belongs to; in a
  // worker, the segment it has taken and all it took.
  std::vector<std::uint64_t> segmentStarts_;
  std::uint64_t segment_ = 0, claimed_ = 0;
  std::vector<std::uint64_t> mine_;
  std::atomic<std::uint64_t>* untaken_ = nullptr;
};

// The video workers for `cores` cores: one for every five (at least one, at most
// VideoSegments::kMostWorkers), fewer for a --scale K picture, each of whose encoders needs
// K x K times the memory.
inline int VideoWorkerCount(int cores, int scale) {
  return std::clamp(cores / 5 / (scale * scale), 1, VideoSegments::kMostWorkers);
}

}  // namespace capture
