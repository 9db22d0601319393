#include "platform/host/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace pc {

namespace fs = std::filesystem;

namespace {

// The part files open in this process, as plain strings that a signal handler can unlink.
constexpr int kMaxParts = 16;
constexpr std::size_t kMaxPath = 4096;
char g_parts[kMaxParts][kMaxPath];
volatile bool g_partUsed[kMaxParts];

int RegisterPart(const std::string& path) {
  if (path.size() >= kMaxPath) return -1;
  for (int i = 0; i < kMaxParts; ++i) {
    if (g_partUsed[i]) continue;
    std::memcpy(g_parts[i], path.c_str(), path.size() + 1);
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
  for (int depth = 0; depth < 40 && fs::is_symlink(fs::symlink_status(p, error)); ++depth) {
    const fs::path to = fs::read_symlink(p, error);
    if (error) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p;
}

fs::path PartPath(const fs::path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".part");
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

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
  // A regular file is written beside its name: try that, and leave nothing.
  const fs::path part = PartPath(target);
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return "cannot write " + Quoted(path) + ": " + std::strerror(errno);
  std::fclose(f);
  std::remove(part.c_str());
  return "";
}

std::string SharedOutput(const std::vector<std::string>& paths) {
  std::vector<fs::path> seen;
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    std::error_code error;
    const fs::path target = Target(path);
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

bool OutputFile::Open(const std::string& path, bool binary) {
  Abandon();
  path_ = path;
  error_.clear();
  const fs::path target = Target(path);
  target_ = target.string();
  struct stat st;
  regular_ = !(::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode));
  if (regular_ && ::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error_ = Quoted(path) + " is a folder, not a file";
    return false;
  }
  writePath_ = regular_ ? PartPath(target).string() : target_;
  file_ = std::fopen(writePath_.c_str(), binary ? "wb" : "w");
  if (!file_) {
    error_ = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  if (regular_) RegisterPart(writePath_);
  return true;
}

bool OutputFile::Commit() {
  if (!file_) return false;
  const bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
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
  if (!regular_) return true;
  ForgetPart(writePath_);
  if (std::rename(writePath_.c_str(), target_.c_str()) != 0) {
    error_ = "cannot write " + Quoted(path_) + ": " + std::strerror(errno);
    std::remove(writePath_.c_str());
    return false;
  }
  return true;
}

void OutputFile::Abandon() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  if (regular_) {
    std::remove(writePath_.c_str());
    ForgetPart(writePath_);
  }
}

void OutputFile::AbandonAllFromSignal() {
  for (int i = 0; i < kMaxParts; ++i)
    if (g_partUsed[i]) ::unlink(g_parts[i]);
}

}  // namespace pc
