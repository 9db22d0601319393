// Fuzz target: the module compiler's WAV instrument reader, on any file.
#include <cstdint>
#include <vector>

#include "tools/modc/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    modc::ParseWav(std::vector<std::uint8_t>(data, data + size), "fuzz.wav");
  } catch (const modc::InputError&) {
  }
  return 0;
}
