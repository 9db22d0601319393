#include "platform/host/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/syscall.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace pc {

namespace fs = std::filesystem;

namespace {

// The part files open in this process, and the private folders, as plain strings that a
// signal handler can remove.
constexpr int kMaxParts = 16;
constexpr std::size_t kMaxPath = 4096;
char g_parts[kMaxParts][kMaxPath];
volatile bool g_partUsed[kMaxParts];
char g_folders[kMaxParts][kMaxPath];
volatile bool g_folderUsed[kMaxParts];

int Register(char (*names)[kMaxPath], volatile bool* used, const std::string& path) {
  if (path.size() >= kMaxPath) return -1;
  for (int i = 0; i < kMaxParts; ++i) {
    if (used[i]) continue;
    std::memcpy(names[i], path.c_str(), path.size() + 1);
    used[i] = true;
    return i;
  }
  return -1;
}

void ForgetName(char (*names)[kMaxPath], volatile bool* used, const std::string& path) {
  for (int i = 0; i < kMaxParts; ++i)
    if (used[i] && path == names[i]) used[i] = false;
}

void RegisterPart(const std::string& path) { Register(g_parts, g_partUsed, path); }
void ForgetPart(const std::string& path) { ForgetName(g_parts, g_partUsed, path); }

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

// The output's name as the run's own names beside it carry it: cut (at a character's start)
// so that the longest of them, ".NAME.PID-RANDOM.part", stays within the 255 bytes a file
// system allows a name, whatever the output's own length.
constexpr std::size_t kMostStem = 200;
std::string OwnStem(const fs::path& target) {
  std::string stem = target.filename().string();
  if (stem.size() <= kMostStem) return stem;
  std::size_t cut = kMostStem;
  while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
  return stem.substr(0, cut);
}

// The start of the names of this run's own files beside `target`: ".NAME.PID-".
std::string OwnPrefix(const fs::path& target) { return "." + OwnStem(target) + "." + std::to_string(::getpid()) + "-"; }

constexpr int kRandomLetters = 8;  // a part file's random word
constexpr int kFolderLetters = 6;  // mkdtemp's

std::string RandomWord() {
  static std::mt19937_64 generator(std::random_device{}() ^
                                   std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string word;
  for (int i = 0; i < kRandomLetters; ++i) word += kLetters[generator() % 36];
  return word;
}

// Whether `text` from `at` on is `count` characters that `allowed` takes, then `rest` exactly.
bool Letters(const std::string& text, std::size_t at, int count, int (*allowed)(int), const char* rest) {
  if (text.size() < at + std::size_t(count)) return false;
  for (int i = 0; i < count; ++i)
    if (!allowed(static_cast<unsigned char>(text[at + std::size_t(i)]))) return false;
  return text.compare(at + std::size_t(count), std::string::npos, rest) == 0;
}
int LowerOrDigit(int c) { return std::islower(c) || std::isdigit(c); }
int LetterOrDigit(int c) { return std::isalnum(c); }

// The process number in `name` when it is exactly one of the names a run makes beside an
// output whose own names start with `start` (".NAME."): a part file
// (".NAME.PID-xxxxxxxx.part") or, with `folder`, a private folder (".NAME.PID-XXXXXX");
// else 0.
long OwnNamePid(const std::string& name, const std::string& start, bool folder) {
  if (name.compare(0, start.size(), start) != 0) return 0;
  std::size_t at = start.size(), digits = 0;
  while (at + digits < name.size() && std::isdigit(static_cast<unsigned char>(name[at + digits]))) ++digits;
  if (digits == 0 || digits > 9 || name[at] == '0' || at + digits >= name.size() || name[at + digits] != '-') return 0;
  const long pid = std::strtol(name.c_str() + at, nullptr, 10);
  at += digits + 1;
  const bool match = folder ? Letters(name, at, kFolderLetters, LetterOrDigit, "")
                            : Letters(name, at, kRandomLetters, LowerOrDigit, ".part");
  return match ? pid : 0;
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

// Whether a private folder holds only what a run writes there: plain files with the names of
// the pieces (IsPieceName), or the part files of those.
bool HoldsOnlyPieces(const fs::path& folder) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!fs::is_regular_file(fs::symlink_status(entry.path(), error))) return false;
    if (IsPieceName(name)) continue;
    // A piece's part file: ".PIECE.PID-xxxxxxxx.part".
    const std::size_t dash = name.rfind('-');
    const std::size_t pidDot = dash == std::string::npos ? std::string::npos : name.rfind('.', dash);
    if (name[0] != '.' || pidDot == std::string::npos || pidDot < 2) return false;
    const std::string piece = name.substr(1, pidDot - 1);
    if (!IsPieceName(piece) || OwnNamePid(name, "." + piece + ".", false) == 0) return false;
  }
  return !error;
}

// Removes what runs that were killed left beside `target`: part files and private folders of
// exactly the names a run makes (".NAME.PID-xxxxxxxx.part", ".NAME.PID-XXXXXX" holding only
// the pieces a run writes) whose process no longer runs. Nothing else is touched, however
// like theirs its name may be.
void RemoveLeftovers(const fs::path& target) {
  const std::string start = "." + OwnStem(target) + ".";
  std::error_code error;
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    std::error_code ignored;
    const fs::file_status status = fs::symlink_status(entry.path(), ignored);
    const bool part = fs::is_regular_file(status);
    if (!part && !fs::is_directory(status)) continue;
    const long pid = OwnNamePid(name, start, !part);
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;  // that run still runs
    if (part) fs::remove(entry.path(), ignored);
    else if (HoldsOnlyPieces(entry.path())) fs::remove_all(entry.path(), ignored);
  }
}

// Flushes what was written of a file (or a folder's entries) to the disk, so that a power
// loss after the rename cannot leave a renamed file empty; true when it could.
bool SyncPath(const std::string& path, bool folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

std::string FolderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? "." : folder.string();
}

// Writes the bytes of file `from` over file `to` in place (its other names keep seeing it),
// flushed to the disk; false with errno when it could not.
bool CopyInto(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool ok = out >= 0;
  static char buffer[1 << 16];
  for (ssize_t n; ok && (n = ::read(in, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      ok = errno == EINTR;
      continue;
    }
    for (ssize_t at = 0; ok && at < n;) {
      const ssize_t wrote = ::write(out, buffer + at, std::size_t(n - at));
      if (wrote > 0) at += wrote;
      else ok = wrote < 0 && errno == EINTR;
    }
  }
  ok = ok && ::fsync(out) == 0;
  const int fault = errno;
  if (out >= 0) ::close(out);
  ::close(in);
  errno = fault;
  return ok;
}

// Whether `target` is a piece in one of this process's private folders (handed to another
// program and removed again, so not worth a flush to the disk).
bool InPrivateFolder(const std::string& target) {
  const std::string folder = FolderOf(target);
  for (int i = 0; i < kMaxParts; ++i)
    if (g_folderUsed[i] && folder == g_folders[i]) return true;
  return false;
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
    // What the user could not write with ">" is not replaced behind their back.
    if (::access(target.c_str(), W_OK) != 0) return "cannot write " + Quoted(path) + ": " + std::strerror(errno);
  } else {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code error;
    if (!fs::is_directory(folder, error))
      return "cannot write " + Quoted(path) + ": the folder " + Quoted(folder.string()) + " does not exist";
  }
  // A regular file is written beside its name: try that with a file of our own, and leave
  // nothing.
  std::string probe;
  const int fd = CreateOwnFile(target, probe);
  if (fd < 0) return "cannot write " + Quoted(path) + ": " + std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return "";
}

bool IsPieceName(const std::string& name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return false;
  for (std::size_t at = dot + 1; at < name.size(); ++at)
    if (!LowerOrDigit(static_cast<unsigned char>(name[at]))) return false;
  const std::string stem = name.substr(0, dot);
  auto numbered = [&](const std::string& word) {
    if (stem.compare(0, word.size(), word) != 0) return false;
    for (std::size_t at = word.size(); at < stem.size(); ++at)
      if (!std::isdigit(static_cast<unsigned char>(stem[at]))) return false;
    return true;
  };
  return stem == "sound" || stem == "join" || stem == "segments" || numbered("video") ||
         (numbered("frame_") && stem.size() > 6);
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
    beside = fs::temp_directory_path(error);
    if (error) beside = "/tmp";
  } else {
    RemoveLeftovers(target);
  }
  std::string pattern = (beside / (OwnPrefix(target) + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) {
    error_ = "cannot make a folder beside " + Quoted(outputPath) + ": " + std::strerror(errno);
    return false;
  }
  path_ = name.data();
  Register(g_folders, g_folderUsed, path_);
  return true;
}

void PrivateFolder::Remove() {
  if (path_.empty()) return;
  std::error_code error;
  fs::remove_all(path_, error);
  ForgetName(g_folders, g_folderUsed, path_);
  path_.clear();
}

void PrivateFolder::Forget() {
  ForgetName(g_folders, g_folderUsed, path_);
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
  adopted_ = false;
  durable_ = regular_ && !InPrivateFolder(target_);
  if (exists && ::access(target.c_str(), W_OK) != 0) {
    error_ = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  int fd;
  if (regular_) {
    RemoveLeftovers(target);
    fd = CreateOwnFile(target, writePath_);
    // The file that takes an earlier one's place keeps its mode (a private 0600 output stays
    // private) and, where the user may give it, its owner and group.
    if (fd >= 0 && exists) {
      ::fchmod(fd, st.st_mode & 07777);
      if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      }
    }
  } else {
    writePath_ = target_;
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

bool OutputFile::Complete() {
  if (closed_) return true;
  if (!file_) return false;
  // A regular output goes to the disk before it is renamed into place: after a power loss
  // the name holds the whole file or the one before, never an empty one.
  const bool written =
      std::fflush(file_) == 0 && std::ferror(file_) == 0 && (!durable_ || ::fsync(::fileno(file_)) == 0);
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
  complete_ = false;
  ForgetPart(writePath_);
  // A file with other names (hard links) is written over in place, as ">" would: a rename would
  // leave the other names on the old bytes.
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) {
    const bool copied = CopyInto(writePath_, target_);
    error_ = copied ? "" : "cannot write " + Quoted(path_) + ": " + std::strerror(errno);
    std::remove(writePath_.c_str());
    return copied;
  }
  // A file another program wrote (Adopt) goes to the disk here; the rename itself with its
  // folder after it.
  if ((adopted_ && !SyncPath(writePath_, false)) || std::rename(writePath_.c_str(), target_.c_str()) != 0) {
    error_ = "cannot write " + Quoted(path_) + ": " + std::strerror(errno);
    std::remove(writePath_.c_str());
    return false;
  }
  if (durable_ || adopted_) SyncPath(FolderOf(target_), true);
  return true;
}

void OutputFile::Adopt(const std::string& path, const std::string& completePath) {
  Abandon();
  path_ = path;
  error_.clear();
  target_ = Target(path).string();
  regular_ = !IsStream(path);
  writePath_ = regular_ ? completePath : target_;
  adopted_ = regular_;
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
  for (OutputFile* out : outputs)
    if (!out->Complete()) {
      error = out->Error();
      for (OutputFile* other : outputs) other->Abandon();
      return false;
    }
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &stops, &before);
  bool ok = true;
  for (OutputFile* out : outputs) {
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

void OutputFile::AbandonAllFromSignal() {
  for (int i = 0; i < kMaxParts; ++i)
    if (g_partUsed[i]) ::unlink(g_parts[i]);
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  // The private folders hold only files: each is emptied with system calls alone (getdents64
  // into a buffer of our own), then removed.
  for (int i = 0; i < kMaxParts; ++i) {
    if (!g_folderUsed[i]) continue;
    const int fd = ::open(g_folders[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    alignas(8) static char entries[8192];
    for (long n; (n = ::syscall(SYS_getdents64, fd, entries, sizeof entries)) > 0;) {
      for (long at = 0; at < n;) {
        // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
        unsigned short length;
        std::memcpy(&length, entries + at + 16, sizeof length);
        const char* name = entries + at + 19;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) ::unlinkat(fd, name, 0);
        at += length;
      }
    }
    ::close(fd);
    ::rmdir(g_folders[i]);
  }
#endif
}

}  // namespace pc
