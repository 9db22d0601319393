/*
 * Writes an output under a temporary name beside its target and renames it into place on Commit,
 * so a regular target keeps its old content until the new file is complete. Devices and pipes are
 * opened and written directly. The path goes from Open or Adopt through Complete, which flushes
 * and closes, to Commit; Abandon drops whatever was not committed. A process-wide table of part
 * files lets a signal handler remove them, and leftovers of dead runs are swept when a new output
 * is opened.
 */
#include "platform/host/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace pc {

namespace fs = std::filesystem;

namespace {

// The part files open in this process, as plain strings that a signal handler can unlink.
constexpr int kMaxParts = 16;
constexpr std::size_t kMaxPath = 4096;
// Fixed arrays rather than strings, because a signal handler must not allocate or meet a string
// halfway through a change.
char g_parts[kMaxParts][kMaxPath];
volatile bool g_partUsed[kMaxParts];

// Gives the slot used, or -1 when the path with its final zero does not fit or every slot is
// taken.
int RegisterPart(const std::string& path) {
  if (path.size() >= kMaxPath) return -1;
  for (int i = 0; i < kMaxParts; ++i) {
    if (g_partUsed[i]) continue;
    std::memcpy(g_parts[i], path.c_str(), path.size() + 1);
    // Set after the copy, since the handler reads the name of a slot whose flag is set.
    g_partUsed[i] = true;
    return i;
  }
  return -1;
}

void ForgetPart(const std::string& path) {
  for (int i = 0; i < kMaxParts; ++i)
    if (g_partUsed[i] && path == g_parts[i]) g_partUsed[i] = false;
}

// The file a path finally names: symbolic links followed, even one that names a file not
// made yet (a dangling link is where the user wants the output).
fs::path Target(const std::string& path) {
  fs::path p = path;
  std::error_code error;
  // The limit of 40 steps ends the walk when links point at each other in a circle.
  for (int depth = 0; depth < 40 && fs::is_symlink(fs::symlink_status(p, error)); ++depth) {
    const fs::path to = fs::read_symlink(p, error);
    if (error) break;
    // A relative link counts from the folder that holds it: /a/out pointing to b/x becomes /a/b/x.
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p;
}

// The start of the names of this run's own files beside `target`: ".NAME.PID-".
std::string OwnPrefix(const fs::path& target) {
  // For out.wav in process 123 this is ".out.wav.123-". RemoveLeftovers reads the process number
  // back out of it, so the two must change together.
  return "." + target.filename().string() + "." + std::to_string(::getpid()) + "-";
}

std::string RandomWord() {
  static std::mt19937_64 generator(std::random_device{}() ^
                                   std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string word;
  for (int i = 0; i < 8; ++i) word += kLetters[generator() % 36];
  return word;
}

// Creates a file of this run's own beside `target` (never one that exists, never through a
// link) with the mode a new file gets; -1 with errno when it cannot.
int CreateOwnFile(const fs::path& target, std::string& made) {
  const fs::path folder = target.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = (folder / (OwnPrefix(target) + RandomWord() + ".part")).string();
    // O_EXCL makes the call fail if the name exists, even as a link. Only that failure is worth
    // another random name; others, such as a folder without write permission, are returned at
    // once.
    const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Removes what runs that were killed left beside `target`: ".NAME.PID-*.part" files and
// ".NAME.PID-*" folders (PrivateFolder's) whose process no longer runs.
void RemoveLeftovers(const fs::path& target) {
  const std::string start = "." + target.filename().string() + ".";
  std::error_code error;
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, start.size(), start) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + start.size(), &end, 10);
    // The number must be positive and end at a dash, which leaves alone files that merely start
    // alike. This run's own parts are skipped, as they may be in use.
    if (pid <= 0 || !end || *end != '-' || pid == ::getpid()) continue;
    std::error_code ignored;
    const fs::file_status status = fs::symlink_status(entry.path(), ignored);
    const bool part = fs::is_regular_file(status) && name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0;
    if (!part && !fs::is_directory(status)) continue;
    // Signal 0 sends nothing and just asks whether the process exists. Only ESRCH says that it
    // does not; EPERM, for one, means it runs under another user.
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;  // that run still runs
    if (part) fs::remove(entry.path(), ignored);
    else fs::remove_all(entry.path(), ignored);
  }
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

// Gives the reason why the path cannot be written, or an empty string when it can. An existing
// file is not opened or changed by the test.
std::string OutputProblem(const std::string& path) {
  if (path.empty()) return "an empty name is no file";
  const fs::path target = Target(path);
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Quoted(path) + " is a folder, not a file";
    if (!S_ISREG(st.st_mode)) {
      if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode))
        return ::access(target.c_str(), W_OK) == 0 ? "" : "cannot write " + Quoted(path) + ": " + std::strerror(errno);
      return Quoted(path) + " is not a file that can be written";
    }
  } else {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code error;
    if (!fs::is_directory(folder, error))
      return "cannot write " + Quoted(path) + ": the folder " + Quoted(folder.string()) + " does not exist";
  }
  // A regular file is written beside its name: try that with a file of our own, and leave
  // nothing.
  std::string probe;
  // Creating a file tests the permission that matters: the rename needs a writable folder, not a
  // writable old file.
  const int fd = CreateOwnFile(target, probe);
  if (fd < 0) return "cannot write " + Quoted(path) + ": " + std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return "";
}

// A path that does not exist yet is no stream, since Open would create a regular file there.
bool IsStream(const std::string& path) {
  struct stat st;
  return ::stat(Target(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool PrivateFolder::Make(const std::string& outputPath) {
  Remove();
  error_.clear();
  fs::path target = Target(outputPath);
  fs::path beside = target.parent_path();
  if (IsStream(outputPath)) {
    std::error_code error;
    // The folder beside a device would be one like /dev, so the temporary folder is used for
    // streams.
    beside = fs::temp_directory_path(error);
    if (error) beside = "/tmp";
  } else {
    RemoveLeftovers(target);
  }
  std::string pattern = (beside / (OwnPrefix(target) + "XXXXXX")).string();
  // mkdtemp writes the final name over the X characters, so it needs a writable buffer ending in
  // zero.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) {
    error_ = "cannot make a folder beside " + Quoted(outputPath) + ": " + std::strerror(errno);
    return false;
  }
  path_ = name.data();
  return true;
}

void PrivateFolder::Remove() {
  if (path_.empty()) return;
  std::error_code error;
  fs::remove_all(path_, error);
  path_.clear();
}

// Gives the first path that leads to the same file as an earlier one, or an empty string. Empty
// paths are ignored.
std::string SharedOutput(const std::vector<std::string>& paths) {
  std::vector<fs::path> seen;
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    std::error_code error;
    const fs::path target = Target(path);
    // Makes different spellings equal, such as out.wav and ./out.wav, and also works for files not
    // made yet.
    const fs::path absolute = fs::weakly_canonical(fs::absolute(target, error), error);
    // One device may take several outputs (two to /dev/null are harmless).
    struct stat st;
    if (::stat(absolute.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
    if (std::find(seen.begin(), seen.end(), absolute) != seen.end()) return path;
    seen.push_back(absolute);
  }
  return "";
}

OutputFile::~OutputFile() { Abandon(); }

// Whatever an earlier Open left uncommitted is dropped first, so one object can serve several
// outputs in turn.
bool OutputFile::Open(const std::string& path, bool binary) {
  (void)binary;  // POSIX: text and binary are one
  Abandon();
  path_ = path;
  error_.clear();
  complete_ = closed_ = false;
  const fs::path target = Target(path);
  target_ = target.string();
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    error_ = Quoted(path) + " is a folder, not a file";
    return false;
  }
  regular_ = !exists || S_ISREG(st.st_mode);
  int fd;
  if (regular_) {
    RemoveLeftovers(target);
    fd = CreateOwnFile(target, writePath_);
  } else {
    writePath_ = target_;
    // No O_CREAT here: this branch is taken only when the target exists and is not a regular file.
    fd = ::open(writePath_.c_str(), O_WRONLY | O_CLOEXEC);
  }
  if (fd < 0 || !(file_ = ::fdopen(fd, "w"))) {
    error_ = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    if (regular_ && fd >= 0) ::unlink(writePath_.c_str());
    return false;
  }
  if (regular_) RegisterPart(writePath_);
  return true;
}

// After a success closed_ makes a further call return true at once, so CommitTogether can complete
// all outputs before Commit calls this again.
bool OutputFile::Complete() {
  if (closed_) return true;
  if (!file_) return false;
  const bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  // Kept now because fclose may change errno; the first failure is the one to report.
  const int writeErrno = errno;
  const bool closed = std::fclose(file_) == 0;
  const int closeErrno = errno;
  file_ = nullptr;
  if (!written || !closed) {
    error_ = "cannot write " + Quoted(path_) + ": " + std::strerror(!written ? writeErrno : closeErrno);
    if (regular_) {
      std::remove(writePath_.c_str());
      ForgetPart(writePath_);
    }
    return false;
  }
  closed_ = true;
  complete_ = regular_;
  return true;
}

bool OutputFile::Commit() {
  if (!Complete()) return false;
  closed_ = false;
  if (!regular_) return true;
  // From here Abandon has nothing to remove, so the destructor leaves the committed file alone.
  complete_ = false;
  ForgetPart(writePath_);
  // Both names are in the same folder, so the rename replaces an old target in one step and copies
  // nothing.
  if (std::rename(writePath_.c_str(), target_.c_str()) != 0) {
    error_ = "cannot write " + Quoted(path_) + ": " + std::strerror(errno);
    std::remove(writePath_.c_str());
    return false;
  }
  return true;
}

// Takes over a file already written and closed elsewhere, ready for Commit. It must be on the
// target's file system for the rename to work, and Abandon deletes it. For a stream completePath
// is not used.
void OutputFile::Adopt(const std::string& path, const std::string& completePath) {
  Abandon();
  path_ = path;
  error_.clear();
  target_ = Target(path).string();
  regular_ = !IsStream(path);
  writePath_ = regular_ ? completePath : target_;
  closed_ = true;
  complete_ = regular_;
  if (regular_) RegisterPart(writePath_);
}

void OutputFile::Abandon() {
  closed_ = false;
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  } else if (!complete_) {
    return;
  }
  complete_ = false;
  if (regular_) {
    std::remove(writePath_.c_str());
    ForgetPart(writePath_);
  }
}

bool CommitTogether(const std::vector<OutputFile*>& outputs, std::string& error) {
  // All outputs are flushed and closed before the first rename, so a full disk is noticed while
  // every regular target is still untouched.
  for (OutputFile* out : outputs)
    if (!out->Complete()) {
      error = out->Error();
      for (OutputFile* other : outputs) other->Abandon();
      return false;
    }
  // SIGINT and SIGTERM wait until the renames are done, so that a stop does not leave some outputs
  // new and others old.
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &stops, &before);
  bool ok = true;
  for (OutputFile* out : outputs) {
    // After a failed rename the remaining outputs are dropped, while those already renamed stay in
    // place.
    if (ok && !out->Commit()) {
      ok = false;
      error = out->Error();
    } else if (!ok) {
      out->Abandon();
    }
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return ok;
}

// Meant for a signal handler: it reads the fixed table and calls unlink, which is allowed there,
// and touches no OutputFile object.
void OutputFile::AbandonAllFromSignal() {
  for (int i = 0; i < kMaxParts; ++i)
    if (g_partUsed[i]) ::unlink(g_parts[i]);
}

}  // namespace pc
