// process_folder.h: a fixture folder of the test process's own under the build folder.
// CTest runs the tests of one program side by side, so fixtures written to a shared place
// would be rewritten under each other; the folder goes when the process ends.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test {

inline std::filesystem::path ProcessFolder(const std::filesystem::path& base, const std::string& name) {
  const std::filesystem::path folder = base / (name + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  static struct Cleanup {
    std::vector<std::filesystem::path> folders;
    ~Cleanup() {
      std::error_code ignored;
      for (const auto& f : folders) std::filesystem::remove_all(f, ignored);
    }
  } cleanup;
  cleanup.folders.push_back(folder);
  return folder;
}

// What a file holds ("" when it cannot be read).
inline std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A new empty folder `name` in the process's fixture folder `name` under `base`, for one test.
inline std::filesystem::path FreshFolder(const std::filesystem::path& base, const std::string& processName,
                                         const std::string& name) {
  const std::filesystem::path folder = ProcessFolder(base, processName) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// The names in a folder (not below it), sorted.
inline std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test
