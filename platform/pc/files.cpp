#include "platform/pc/files.h"

#include <filesystem>

namespace pc {

std::string FindDataFolder(const char* argv0) {
  namespace fs = std::filesystem;
  if (fs::exists("demomod.mod") && fs::exists("auvod.pcx")) return ".";
  std::error_code error;
  const fs::path self = fs::canonical("/proc/self/exe", error);
  const fs::path bin = error ? fs::path(argv0).parent_path() : self.parent_path();
  // The build's bin/data, or an installation's share/mode13 beside its bin/.
  for (const fs::path& folder : {bin / "data", bin / ".." / "share" / "mode13"})
    if (fs::exists(folder / "demomod.mod", error)) return fs::weakly_canonical(folder, error).string();
  return ".";
}

std::string Files::PathOf(const std::string& name) const {
  if (name.find('/') != std::string::npos || folder_.empty()) return name;
  return folder_ + "/" + name;
}

}  // namespace pc
