/*
 * Locates the data folder, turns names into paths and opens regular files for reading, keeping the
 * reason for a failed open as text.
 */
#include "platform/pc/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace pc {

std::string FindDataFolder(const char* argv0) {
  namespace fs = std::filesystem;
  if (fs::exists("demomod.mod") && fs::exists("auvod.pcx")) return ".";
  std::error_code error;
  const fs::path self = fs::canonical("/proc/self/exe", error);
  // Without a readable /proc link the folder comes from argv0; a bare program name has an empty
  // parent, so the candidates become relative to the current directory.
  const fs::path bin = error ? fs::path(argv0).parent_path() : self.parent_path();
  // The build's bin/data, or an installation's share/mode13 beside its bin/.
  for (const fs::path& folder : {bin / "data", bin / ".." / "share" / "mode13"})
    if (fs::exists(folder / "demomod.mod", error)) return fs::weakly_canonical(folder, error).string();
  return ".";
}

std::string Files::PathOf(const std::string& name) const {
  // With folder "data", "a.pcx" becomes "data/a.pcx", but "x/a.pcx" stays unchanged.
  if (name.find('/') != std::string::npos || folder_.empty()) return name;
  return folder_ + "/" + name;
}

std::FILE* Files::OpenPlain(const std::string& path) {
  lastError_.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    lastError_ = std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    lastError_ = S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a plain file (a pipe or a device)";
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // On success the stream owns the descriptor and fclose releases it; only a failed fdopen leaves
  // it to be closed here.
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    lastError_ = std::strerror(errno);
    ::close(fd);
  }
  return file;
}

}  // namespace pc
