// mode13-modc: compiles a score text into a four-channel "M.K." module.
//
//   mode13-modc [--samples DIR] SCORE OUTPUT
//
// The score's sample files are read from DIR (by default the score's own folder). Errors name
// the file and line and what is wrong; the exit code is then 1 and no output file is left.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/host/output_file.h"
#include "tools/modc/module.h"
#include "tools/modc/score.h"
#include "tools/modc/wav.h"

namespace {

constexpr const char* kUsage =
    "Usage: mode13-modc [--samples DIR] SCORE OUTPUT\n"
    "Compiles a score text into a four-channel \"M.K.\" module.\n"
    "\n"
    "  --samples DIR   where the score's WAV instruments are (default: the score's folder)\n"
    "  --help          this text\n"
    "  --version       the program's version\n"
    "\n"
    "Exit codes: 0 written, 1 an error in the score or its instruments (reported as\n"
    "FILE:LINE: what is wrong; no output is left), 2 bad arguments.\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string sampleDir, scorePath, outputPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--version") {
      std::cout << "mode13-modc " << MODE13_VERSION << "\n" << MODE13_LICENCE << "\n";
      return 0;
    } else if (arg == "--samples" && i + 1 < argc) {
      sampleDir = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else if (scorePath.empty()) {
      scorePath = arg;
    } else if (outputPath.empty()) {
      outputPath = arg;
    } else {
      return Usage();
    }
  }
  if (scorePath.empty() || outputPath.empty()) return Usage();
  namespace fs = std::filesystem;
  if (sampleDir.empty()) sampleDir = fs::path(scorePath).parent_path().string();

  std::vector<std::uint8_t> bytes;
  try {
    // A score is text of a few kilobytes; a megabyte is far past any.
    const std::vector<std::uint8_t> input = modc::ReadInput(scorePath, 1u << 20, "a score");
    const std::string text(input.begin(), input.end());
    const modc::Module module = modc::CompileScore(
        text, scorePath, [&](const std::string& file) { return modc::ReadWav((fs::path(sampleDir) / file).string()); });
    bytes = modc::WriteModule(module);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }

  // Written under a name of this run's own beside the target and renamed over it, so that a
  // failed run leaves nothing behind (output_file.h).
  pc::OutputFile out;
  if (!out.Open(outputPath) || std::fwrite(bytes.data(), 1, bytes.size(), out.File()) != bytes.size() ||
      !out.Commit()) {
    std::cerr << outputPath << ": cannot write the module (" << out.Error() << ")\n";
    return 1;
  }
  return 0;
}
