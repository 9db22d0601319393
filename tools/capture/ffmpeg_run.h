// ffmpeg_run.h: the ffmpeg command as a child process, given its arguments as they are (no
// shell between: a file name is never read as anything but a name), with a pipe to its
// standard input when it takes frames from the capture.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class FfmpegRun {
 public:
  FfmpegRun() = default;
  FfmpegRun(const FfmpegRun&) = delete;
  FfmpegRun& operator=(const FfmpegRun&) = delete;
  FfmpegRun(FfmpegRun&& other) noexcept { *this = std::move(other); }
  FfmpegRun& operator=(FfmpegRun&& other) noexcept;
  ~FfmpegRun() { Stop(); }

  // Starts `ffmpeg args...`; with `takesInput` what is written to Input() is its standard
  // input, with `logPath` its standard error goes into that file (Said). False, with `error`,
  // when it cannot start. It ends with this process, however that ends.
  bool Start(const std::vector<std::string>& args, bool takesInput, std::string& error,
             const std::string& logPath = "");
  bool Running() const { return pid_ > 0; }
  std::FILE* Input() const { return input_; }
  // Closes the input: ffmpeg then encodes what it holds and completes its file.
  void EndInput();
  // Ends the input and waits for ffmpeg to exit; true when it exited with status 0. A stop
  // asked meanwhile (stopAsked) ends it.
  bool Wait();
  // True, with Wait()'s answer in `ok`, when ffmpeg has exited; false while it runs.
  bool Exited(bool& ok);
  // Asks ffmpeg to stop now (SIGTERM, then SIGKILL if it has not ended two seconds later) and
  // waits for it; what it wrote is the caller's to remove.
  void Stop();
  // What ffmpeg said on its standard error (with a log file), its last newlines cut.
  std::string Said() const;

  // Whether the program was asked to stop (a signal): a Wait then ends ffmpeg.
  static bool (*stopAsked)();

 private:
  bool Reap(int options, bool& ok);
  bool WaitFor(bool stopping);

  pid_t pid_ = -1;
  std::FILE* input_ = nullptr;
  std::string log_;
};
