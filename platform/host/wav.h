// wav.h: the one WAV format of the project: the header (RIFF, or RF64 once the sizes outgrow
// 32 bits), and a writer of signed 16-bit PCM from the SoundBlocks of one device for the
// virtual-time back end (the capture, the module player). The file goes through an
// OutputFile, so a failed run leaves no half file. Blocks are placed by their machine time:
// a gap between two blocks becomes silence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/frame.h"
#include "platform/host/output_file.h"

namespace pc {

// A PCM format, and the two header fields that follow from it.
struct WavFormat {
  std::uint32_t rateHz;
  std::uint16_t channels;
  std::uint16_t bitsPerSample;
  std::uint16_t BlockAlign() const { return static_cast<std::uint16_t>(channels * ((bitsPerSample + 7) / 8)); }
  std::uint32_t ByteRate() const { return rateHz * BlockAlign(); }
};

// The header of a WAV file up to its sample data: "RIFF"/"WAVE", "fmt " and the "data"
// chunk's own header, for `dataBytes` of samples and `bytesAfterData` of later chunks (the
// data's pad byte included). 44 bytes; with `roomForRf64`, 80, where a "JUNK" chunk holds
// the place of the "ds64" chunk that RF64 needs when the file outgrows 4 GiB, so that a
// header written before the size is known can be rewritten in place. Without the room, a
// file too large for RIFF gets the 80-byte RF64 header all the same.
std::vector<std::uint8_t> WavHeader(const WavFormat& format, std::uint64_t dataBytes, std::uint64_t bytesAfterData = 0,
                                    bool roomForRf64 = false);
// The header of a file written to a stream whose size is never known (a FIFO): the sizes
// say "unknown" (all ones), as players of streamed WAV expect.
std::vector<std::uint8_t> StreamedWavHeader(const WavFormat& format);

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // False (with Error() saying why) when the file cannot be created. `mostFrames`: how long
  // the file may grow (0: under 4 GiB); a longer one gets room for an RF64 header.
  bool Open(const std::string& path, std::uint32_t rateHz, int channels, std::uint64_t mostFrames = 0);
  // Places the file's first frame at machine time `origin`, frames at `rateHz` (without it,
  // the first block's time and rate): a block's frames before the origin are dropped.
  void StartAt(std::uint64_t origin, double rateHz);
  // Appends a block of the opened rate and channel count (others are refused: false).
  bool Append(const SoundBlock& block);
  // Silence up to machine time `end` (or until a write fails).
  void PadUntil(std::uint64_t end);
  void AppendSamples(const std::int16_t* samples, std::size_t frames);
  // Writes the header's sizes and puts the file in its place.
  bool Close();
  // Writes the header's sizes and completes the file, which then waits beside its name for
  // Output().Commit() (with a run's other outputs: CommitTogether).
  bool Complete();
  OutputFile& Output() { return out_; }
  // Drops the unfinished file.
  void Abandon();

  bool IsOpen() const { return out_.IsOpen(); }
  // A write failed (a full disk): what follows is not written, and Complete says so.
  bool Failed() const { return failed_; }
  std::uint64_t Frames() const { return frames_; }
  const std::string& Error() const { return error_; }

 private:
  // Silence up to frame `until`, in blocks of a fixed size.
  void AppendSilence(std::uint64_t until);

  OutputFile out_;
  std::string error_;
  WavFormat format_{0, 1, 16};
  bool roomForRf64_ = false;
  bool failed_ = false;
  std::string path_;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t frames_ = 0;
  bool haveTime_ = false;
  std::uint64_t firstTime_ = 0;
  double firstRate_ = 0;
};

// The WAV header's integer rate for a device rate (22095.96 Hz is written as 22096).
std::uint32_t WavRate(double rateHz);

}  // namespace pc
