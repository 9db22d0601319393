// program_args.h: the start every one of our programs shares: --help and --version are
// answered, any other option is refused (exit code 2), and what remains are the program's
// own arguments. A data maker's output folder is made if missing, but not its parents: a
// mistyped path is an error, not a new tree of folders.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tools {

// The arguments after the program's name, options answered or refused; exits on --help,
// --version or an unknown option. `usage` is printed for --help and after a refusal.
inline std::vector<std::string> PlainArguments(int argc, char** argv, const char* name, const char* usage) {
  std::vector<std::string> plain;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(usage, stdout);
      std::exit(0);
    }
    if (a == "--version") {
      std::printf("%s %s\n%s\n", name, MODE13_VERSION, MODE13_LICENCE);
      std::exit(0);
    }
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s\n%s", name, a.c_str(), usage);
      std::exit(2);
    }
    plain.push_back(a);
  }
  return plain;
}

// Makes `folder` if it is not there (its parent must be); "" when it is a folder now, else
// why not.
inline std::string MakeOutputFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::is_directory(folder, error)) return "";
  if (fs::exists(folder, error)) return "\"" + folder + "\" is not a folder";
  const fs::path parent = fs::path(folder).parent_path();
  if (!parent.empty() && !fs::is_directory(parent, error))
    return "cannot make \"" + folder + "\": the folder \"" + parent.string() + "\" does not exist";
  if (!fs::create_directory(folder, error) && !fs::is_directory(folder))
    return "cannot make \"" + folder + "\": " + error.message();
  return "";
}

// Catches SIGINT and SIGTERM with `handler`, without restarting what they interrupt: an open
// that waits for a FIFO's other end (an output nobody reads yet) returns, so that a stop
// always ends the run at once.
inline void CatchStopSignals(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// How a program that stops on a signal names it in its last line.
inline const char* SignalName(int signal) {
  return signal == SIGINT ? "SIGINT (Ctrl-C)" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

}  // namespace tools
