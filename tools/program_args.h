// program_args.h: the start every one of our programs shares: --help and --version are
// answered, any other option is refused (exit code 2), and what remains are the program's
// own arguments. A data maker's output folder is made if missing, but not its parents: a
// mistyped path is an error, not a new tree of folders.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tools {

// Makes a failed write of standard output (a full disk, "> /dev/full") the program's failure,
// as the standard tools do: at its exit, "NAME: write error: ..." and exit code 1 in place of
// its own. A closed pipe is not said again (the program has stopped on its SIGPIPE).
inline void CheckOutputAtExit(const char* name) {
  static const char* program = name;
  std::atexit([] {
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    if (!failed) return;
    if (errno != EPIPE) std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(errno));
    ::_exit(1);
  });
}

// Why `path` can name no file at all (a part longer than the 255 bytes a file system allows a
// name, or the whole longer than a path may be), or "": a bad argument, said at once.
inline std::string NameProblem(const std::string& path) {
  if (path.size() >= 4096) return "\"" + path.substr(0, 60) + "...\": the path is longer than 4095 bytes";
  for (const auto& part : std::filesystem::path(path))
    if (part.native().size() > 255)
      return "\"" + path + "\": a name in it is longer than 255 bytes, which no file system takes";
  return "";
}

// The arguments after the program's name, options answered or refused; exits on --help,
// --version or an unknown option. `usage` is printed for --help and after a refusal.
inline std::vector<std::string> PlainArguments(int argc, char** argv, const char* name, const char* usage) {
  CheckOutputAtExit(name);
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
    if (const std::string problem = NameProblem(a); !problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", name, problem.c_str());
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
  if (const std::string problem = NameProblem(folder); !problem.empty()) return problem;
  if (fs::is_directory(folder, error)) return "";
  if (fs::exists(folder, error)) return "\"" + folder + "\" is not a folder";
  const fs::path parent = fs::path(folder).parent_path();
  if (!parent.empty() && !fs::is_directory(parent, error))
    return "cannot make \"" + folder + "\": the folder \"" + parent.string() + "\" does not exist";
  if (!fs::create_directory(folder, error) && !fs::is_directory(folder, error))
    return "cannot make \"" + folder + "\": " + error.message();
  return "";
}

// Catches SIGINT, SIGTERM and SIGHUP (a closed terminal, a dropped remote login) with
// `handler`, and with `pipeToo` SIGPIPE (the reader of its output gone), without restarting
// what they interrupt: an open that waits for a FIFO's other end (an output nobody reads
// yet) returns, so that a stop always ends the run at once.
inline void CatchStopSignals(void (*handler)(int), bool pipeToo = false) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  if (pipeToo) sigaction(SIGPIPE, &action, nullptr);
}

// How a program that stops on a signal names it in its last line.
inline const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT (Ctrl-C)";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP (the terminal closed)";
    case SIGPIPE: return "SIGPIPE (the reader of its output went away)";
    default: return "a signal";
  }
}

}  // namespace tools
