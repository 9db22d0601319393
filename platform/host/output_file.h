// output_file.h: where the programs write what a user asked for (a WAV, a trace, a video).
// A regular file, new or old, is written beside its final name under a name of this run's
// own (".NAME.PID-RANDOM.part", made with O_CREAT | O_EXCL, so never a file or a link that
// was there before) and renamed over it only when complete, so a failed or interrupted run
// leaves nothing half-written and two runs to one name each put a whole file of their own
// there (the last rename wins). A device or a FIFO (/dev/null, a pipe to a player) is
// written directly, and a symbolic link at the final name is followed to the file it names,
// which is the one replaced, keeping its mode (one with other names, hard links, is written
// over in place at the end, as ">" would, so that all its names see the new bytes). A file
// the user could not write with ">" is refused. Each output is flushed to the disk before its rename, and its folder
// after, so that a power loss leaves the whole file or the one before under the name. The run's own names stay within
// the file system's 255 bytes whatever the output's length (a long name is cut in them). What runs that were killed
// left beside a name (exactly the names a run makes) is removed by the next run to it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pc {

// Why `path` cannot take an output, or "" when it can: checked before a run starts, so a
// directory given as a file or a missing folder is found at once, not after the run. It
// touches nothing but a probe file of its own, made and removed again.
std::string OutputProblem(const std::string& path);

// Whether `name` is one the programs give the pieces in a PrivateFolder: "sound", "join",
// "segments", "video" or "videoN", "frame_N", then a lower-case extension ("sound.wav",
// "video12.mp4", "video3.log", "frame_000001.png"). A leftover folder with anything else in
// it is not removed.
bool IsPieceName(const std::string& name);

// Whether `path` names a device or a FIFO (written into directly, never replaced).
bool IsStream(const std::string& path);

// A folder of this run's own beside an output (".NAME.PID-RANDOM", mode 0700, made with
// mkdtemp), for the pieces a program hands to another (the video's segments for ffmpeg):
// nobody else can have put a file or a link in it. Beside a device or a FIFO it is made in
// the temporary folder instead. Removed with all it holds when it goes.
class PrivateFolder {
 public:
  PrivateFolder() = default;
  ~PrivateFolder() { Remove(); }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  // False with Error() when it cannot be made.
  bool Make(const std::string& outputPath);
  const std::string& Path() const { return path_; }
  void Remove();
  // The folder is no longer ours to remove (renamed into place as an output).
  void Forget();
  const std::string& Error() const { return error_; }

 private:
  std::string path_, error_;
};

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
  // Flushes and closes; false with Error() when anything failed on the way (a full disk), in
  // which case nothing is left. A regular output then waits beside its name for Commit.
  bool Complete();
  // Completes the output (when not yet) and puts a regular one in its place; false with
  // Error() when it could not, in which case nothing is left.
  bool Commit();
  // Makes `completePath`, a file another program wrote in a folder of ours (ffmpeg's video in
  // a PrivateFolder), this output's complete file for `path`: Commit renames it into place,
  // Abandon removes it. For a device or a FIFO (written into directly) nothing waits.
  void Adopt(const std::string& path, const std::string& completePath);
  // Closes and removes what was written of a regular output.
  void Abandon();
  const std::string& Error() const { return error_; }

  // Removes every part file still open in this process, and every PrivateFolder with what it
  // holds. Only async-signal-safe calls: a signal handler may call it before the process
  // exits.
  static void AbandonAllFromSignal();

 private:
  std::FILE* file_ = nullptr;
  std::string path_, target_, writePath_, error_;
  bool regular_ = true;
  bool closed_ = false;    // written and closed without a fault
  bool complete_ = false;  // a regular one, closed and waiting beside its name
  bool adopted_ = false;   // written by another program (Adopt): synced at the commit
  bool durable_ = true;    // flushed to the disk before the rename (not a private folder's piece)
};

// Commits every output of a run together, once all are complete: with SIGINT, SIGTERM and SIGHUP held
// back meanwhile, so that a stop lands before the first rename or after the last. False with
// `error` when one could not be committed (those not yet in place are then removed).
bool CommitTogether(const std::vector<OutputFile*>& outputs, std::string& error);

}  // namespace pc
