// command.h: a shell command run as a user runs it, for the programs' tests: what it wrote
// read back whole, and its exit code (-1 when a signal ended it).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace test {

struct CommandResult {
  int exitCode;
  std::string output;  // what the command wrote to the pipe (the caller's redirections decide which)
};

inline CommandResult RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace test
