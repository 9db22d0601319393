// wav.h: a WAV file of signed 16-bit PCM from the SoundBlocks of one device, for the
// virtual-time back end (the capture, the module player). The file is written beside its
// final name and renamed when it is closed complete, so a failed run leaves no half file.
// Blocks are placed by their machine time: a gap between two blocks becomes silence.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/machine.h"

namespace pc {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // False (with Error() saying why) when the file cannot be created.
  bool Open(const std::string& path, std::uint32_t rateHz, int channels);
  // Appends a block of the opened rate and channel count (others are refused: false).
  bool Append(const SoundBlock& block);
  void AppendSamples(const std::int16_t* samples, std::size_t frames);
  // Writes the header's sizes and puts the file in its place.
  bool Close();
  // Drops the unfinished file.
  void Abandon();

  bool IsOpen() const { return file_ != nullptr; }
  std::uint64_t Frames() const { return frames_; }
  const std::string& Error() const { return error_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_, partPath_, error_;
  std::uint32_t rateHz_ = 0;
  int channels_ = 1;
  std::uint64_t frames_ = 0;
  bool haveTime_ = false;
  std::uint64_t firstTime_ = 0;
  double firstRate_ = 0;
};

// The WAV header's integer rate for a device rate (22095.96 Hz is written as 22096).
std::uint32_t WavRate(double rateHz);

}  // namespace pc
