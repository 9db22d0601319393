// files.h: DOS file services over the data folder. Names without a folder are looked up in
// the data folder; a name with a folder (given by a host program such as the module player)
// is used as it stands.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace pc {

struct File {
  std::FILE* handle = nullptr;
  std::string name;  // as the program asked for it
  std::string path;  // where it was opened
  std::uint32_t size = 0;
};

// Where a program of the show finds the data files: the current directory when it holds
// them, else the "data" folder beside the program (a build), else share/mode13 beside the
// program's bin/ folder (an installation).
std::string FindDataFolder(const char* argv0);

class Files {
 public:
  void Reset(const std::string& folder) {
    folder_ = folder;
    inMemory_.clear();
  }
  const std::string& Folder() const { return folder_; }
  std::string PathOf(const std::string& name) const;

  // A file held in memory under `name`, found before any of the folder's: the fuzz targets
  // hand their inputs over this way, with no disk between. The bytes must outlive its use.
  struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
  };
  void PutInMemory(const std::string& name, const std::uint8_t* data, std::size_t size) {
    inMemory_[name] = {data, size};
  }
  const Bytes* InMemory(const std::string& name) const {
    const auto it = inMemory_.find(name);
    return it == inMemory_.end() ? nullptr : &it->second;
  }

  // Opens `path` for reading if it is a plain file, without waiting (a FIFO or a device given
  // as a file would block the open, or never end): nullptr otherwise, with LastError() saying
  // why ("No such file or directory", "a folder, not a file", ...).
  std::FILE* OpenPlain(const std::string& path);
  const std::string& LastError() const { return lastError_; }

 private:
  std::string folder_;
  std::map<std::string, Bytes> inMemory_;
  std::string lastError_;
};

}  // namespace pc
