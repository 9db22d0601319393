// output_file.h: where the programs write what a user asked for (a WAV, a trace, a video).
// A regular file, new or old, is written beside its final name (".NAME.part") and renamed
// over it only when complete, so a failed or interrupted run leaves nothing half-written;
// a device or a FIFO (/dev/null, a pipe to a player) is written directly, and a symbolic
// link is followed to the file it names, which is the one replaced.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pc {

// Why `path` cannot take an output, or "" when it can: checked before a run starts, so a
// directory given as a file or a missing folder is found at once, not after the run.
std::string OutputProblem(const std::string& path);

// The first output of `paths` (empty ones skipped) that names the same file as an earlier
// one (after following symbolic links), or "" when all differ.
std::string SharedOutput(const std::vector<std::string>& paths);

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output for writing; false with Error() naming the user's path and why.
  bool Open(const std::string& path, bool binary = true);
  std::FILE* File() const { return file_; }
  bool IsOpen() const { return file_ != nullptr; }
  // False for a device or FIFO: what is written cannot be rewritten later.
  bool Seekable() const { return regular_; }
  // The path being written now: the part file of a regular output, else the output itself.
  const std::string& WritePath() const { return writePath_; }
  // Flushes and closes, then puts a regular output in its place; false with Error() when
  // anything failed on the way (a full disk), in which case nothing is left.
  bool Commit();
  // Closes and removes what was written of a regular output.
  void Abandon();
  const std::string& Error() const { return error_; }

  // Removes every part file still open in this process. Only async-signal-safe calls: a
  // signal handler may call it before the process exits.
  static void AbandonAllFromSignal();

 private:
  std::FILE* file_ = nullptr;
  std::string path_, target_, writePath_, error_;
  bool regular_ = true;
};

}  // namespace pc
