// Fuzz target: the module compiler's score reader and module writer, on any text. Every file
// the score names reads as one small looped instrument.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/modc/module.h"
#include "tools/modc/score.h"
#include "tools/modc/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::uint8_t> wav = modc::MakeWav({0, 40, 80, 40, 0, -40, -80, -40}, 8287, true, 0, 8);
  try {
    const modc::Module module =
        modc::CompileScore(text, "fuzz.score", [&](const std::string& file) { return modc::ParseWav(wav, file); });
    modc::WriteModule(module);
  } catch (const modc::ScoreError&) {
  }
  return 0;
}
