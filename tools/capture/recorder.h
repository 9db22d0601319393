// recorder.h: a capture run's outputs, fed with the show's frames, sound and trace events as
// the machine makes them: the video (video_segments.h), the PNG frames, the card's sound as a
// WAV (and the video's sound), the trace, and the progress line. Every output is checked
// before the run; a failure or a stop at any point takes away all that was begun.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/output_file.h"
#include "platform/host/shown_frames.h"
#include "platform/pc/machine.h"
#include "tools/capture/options.h"
#include "tools/capture/progress_line.h"
#include "tools/capture/sound_track.h"
#include "tools/capture/trace_writer.h"
#include "tools/capture/video_segments.h"

namespace capture {

class Recorder {
 public:
  Recorder(const Options& o, pc::Machine& machine) : o_(o), machine_(machine), segments_(o), progress_(o.quiet) {}

  // Checks every output and opens them (in a video worker: returns to run for its segments).
  void Open();
  // Every frame scanned out, every sound block, every trace event of the show.
  void Frame(const pc::Frame& frame);
  void Sound(const pc::SoundBlock& block);
  // With --from the recording starts with that scene; with --to the run ends with the end of
  // that one (the show's exit code is then 0).
  void Trace(const char* event, const char* name, std::int32_t a, std::int32_t b);
  // The show's exit code, or 1 when the recording failed. A worker does not return. Every
  // output is completed first, then all are committed together; `hashes` gives the end of
  // --hashes's text.
  int Finish(int exitCode, const std::function<std::string()>& hashes);
  // Takes away whatever this run began to write.
  void Abandon();
  // --hashes's file, written as the run goes (nullptr without --hashes, and in a worker).
  std::FILE* HashesFile() { return hashesOut_.IsOpen() ? hashesOut_.File() : nullptr; }

 private:
  bool Worker() const { return segments_.Worker(); }
  // The PNG of frame `index` while it waits in the run's own folder.
  std::string FrameName(std::uint64_t index) const;
  // --frames's folder as named, without a trailing slash.
  std::string FramesPath() const;
  // Puts the frames into --frames's folder: false, with `error`, when they could not be.
  bool CommitFrames(std::string& error);
  // The bar follows the machine time of the frames recorded so far; with a video, of the
  // frames given to the encoders, which is how far the recording really is.
  void Progress(bool done);

  const Options& o_;
  pc::Machine& machine_;
  std::chrono::steady_clock::time_point started_;
  pc::OutputFile videoOut_, hashesOut_;
  VideoSegments segments_;
  TraceWriter trace_;
  ProgressLine progress_;
  SoundTrack sound_;
  std::uint64_t frames_ = 0, framesWritten_ = 0, firstFrameTime_ = 0, lastFrameTime_ = 0;
  pc::PrivateFolder framesFolder_;  // the frames of this run, until the commit
  bool recording_ = o_.from.empty();
  bool sceneStarted_ = false;
  std::string refused_;           // the module the player refused, and why ("" for none)
  pc::ShownFrames screen_{true};  // the flash-safe mode's frames
  std::vector<std::uint8_t> rgb_, small_;
};

}  // namespace capture
