// capture_run.h: mode13-capture run as a user runs it, for the capture's tests: in a folder
// of the test's own, its standard output and error read back, and the trace's fields.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/command.h"

namespace capture_test {

namespace fs = std::filesystem;

inline const std::string kCapture = MODE13_BINARY_DIR "/bin/mode13-capture";

struct Result {
  int exitCode;
  std::string output;  // standard output and standard error
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the capture in `folder` with `args` (each quoted), `env` put before the command.
// `quiet`: with --quiet (no progress bar).
inline Result Capture(const fs::path& folder, const std::vector<std::string>& args, const std::string& env = "",
                      bool quiet = true) {
  std::string command =
      "cd " + Quote(folder.string()) + " && " + env + " " + Quote(kCapture) + (quiet ? " --quiet" : "");
  for (const std::string& a : args) command += " " + Quote(a);
  command += " 2>&1";
  const test::CommandResult r = test::RunCommand(command);
  return {r.exitCode, r.output};
}

inline fs::path FreshFolder(const std::string& name) {
  const fs::path folder = fs::path(MODE13_BINARY_DIR) / "capture-tests" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

inline std::vector<std::string> Contents(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// The value of "key" in one line of the JSON trace, as written (strings keep their quotes);
// "" when the line has no such key.
inline std::string Field(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  const std::size_t at = line.find(tag);
  if (at == std::string::npos) return "";
  const std::size_t from = at + tag.size();
  std::size_t to = from;
  if (to < line.size() && line[to] == '"') to = line.find('"', to + 1) + 1;
  else
    while (to < line.size() && line[to] != ',' && line[to] != '}') ++to;
  return line.substr(from, to - from);
}

// An ffmpeg in `folder`/bin that runs `stop` (a shell command: "kill -TERM $PPID") as the
// video's segments are joined, then does the join: the environment that puts it first on the
// PATH.
inline std::string StopDuringTheJoin(const fs::path& folder, const std::string& stop) {
  fs::create_directories(folder / "bin");
  {
    std::ofstream wrapper(folder / "bin" / "ffmpeg");
    wrapper << "#!/bin/bash\n"
               "for a; do [ \"$a\" = concat ] && "
            << stop
            << "; done\n"
               "PATH=${PATH#*:} exec ffmpeg \"$@\"\n";
  }
  fs::permissions(folder / "bin" / "ffmpeg", fs::perms::owner_all);
  return "PATH=" + Quote((folder / "bin").string()) + ":\"$PATH\"";
}

inline bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

}  // namespace capture_test
