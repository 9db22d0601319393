// files.h: DOS file services over the data folder. Names without a folder are looked up in
// the data folder; a name with a folder (given by a host program such as the module player)
// is used as it stands.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pc {

struct File {
  std::FILE* handle = nullptr;
  std::string name;       // as the program asked for it
  std::string path;       // where it was opened
  std::uint32_t size = 0;
};

// Where a program of the show finds the data files: the current directory when it holds
// them, else the "data" folder installed next to the program.
std::string FindDataFolder(const char* argv0);

class Files {
 public:
  void Reset(const std::string& folder) { folder_ = folder; }
  const std::string& Folder() const { return folder_; }
  std::string PathOf(const std::string& name) const;

 private:
  std::string folder_;
};

}  // namespace pc
