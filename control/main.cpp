// mode13: the show. No arguments, no settings: the dialog, the show, exit code 0.
//
// Runs on the virtual-time machine with the dialog's keys read from standard input, until the
// window of the real-time back end takes its place.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "control/startup.h"
#include "platform/machine.h"
#include "platform/virtual_backend.h"

namespace {

// The data files are looked for in the current directory when it holds them, else in the
// folder installed next to the program.
std::string FindDataFolder(const char* argv0) {
  namespace fs = std::filesystem;
  if (fs::exists("demomod.mod") || fs::exists("auvod.pcx")) return ".";
  std::error_code error;
  const fs::path self = fs::canonical("/proc/self/exe", error);
  const fs::path beside = (error ? fs::path(argv0).parent_path() : self.parent_path()) / "data";
  return fs::exists(beside) ? beside.string() : ".";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "mode13 takes no arguments; it asks for the sound device when it starts.\n");
    return 2;
  }
  pc::VirtualBackend backend(FindDataFolder(argv[0]));
  pc::Machine machine(backend);
  // Keys typed on standard input arrive one by one, each a little after the last.
  std::uint64_t at = 0;
  for (int c; (c = std::getchar()) != EOF;) {
    if (c == '\n') continue;
    at += pc::TicksFromMs(100);
    backend.ScheduleChar(at, static_cast<char>(c));
  }
  return machine.Run(Mode13Main);
}
