// wav.h: reads an instrument from a mono PCM WAV file (8 or 16 bits) with its loop, as the
// sampler chunk ("smpl") of the file gives it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace modc {

struct WavSample {
  std::vector<std::int8_t> data;
  bool looped = false;
  std::uint32_t loopStart = 0;  // sample frames
  std::uint32_t loopEnd = 0;    // first frame after the loop
};

// Thrown with a message that already names the file.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The bytes of an input file: a regular file of at most `mostBytes` (a folder, a device or a
// file far larger than `what` can sensibly be is refused with a message naming it).
std::vector<std::uint8_t> ReadInput(const std::string& path, std::uintmax_t mostBytes, const char* what);

WavSample ParseWav(const std::vector<std::uint8_t>& bytes, const std::string& fileName);
WavSample ReadWav(const std::string& path);

// Writes an 8-bit mono WAV with an optional forward loop [loopStart, loopEnd).
std::vector<std::uint8_t> MakeWav(const std::vector<std::int8_t>& data, std::uint32_t rateHz, bool looped,
                                  std::uint32_t loopStart, std::uint32_t loopEnd);

}  // namespace modc
