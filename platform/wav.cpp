/*
 * Writes 16-bit PCM to a ".part" file and gives it its final name only on a good Close. Open
 * reserves room with a header for zero frames, Append places blocks by time through AppendSamples,
 * and Close goes back to fill in the real sizes. The frame count ties these together: it is both
 * the current position in the sound and the source of the final sizes. Any other ending,
 * destruction included, goes through Abandon, which deletes the partial file.
 */
#include "platform/wav.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace pc {

namespace {

// Written byte by byte, low byte first as WAV requires, whatever the host's byte order.
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// For 1000 stereo frames the data is 4000 bytes and the RIFF size 4036, as it counts the 44-byte
// header less its first 8 bytes.
void Header(std::uint8_t* h, std::uint32_t rate, int channels, std::uint64_t frames) {
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * 2 * std::uint64_t(channels));
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, static_cast<std::uint16_t>(channels));
  Put32(h + 24, rate);
  Put32(h + 28, rate * 2 * std::uint32_t(channels));
  Put16(h + 32, static_cast<std::uint16_t>(2 * channels));
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
}

}  // namespace

std::uint32_t WavRate(double rateHz) { return static_cast<std::uint32_t>(std::lround(rateHz)); }

WavWriter::~WavWriter() { Abandon(); }

bool WavWriter::Open(const std::string& path, std::uint32_t rateHz, int channels) {
  Abandon();
  path_ = path;
  partPath_ = path + ".part";
  rateHz_ = rateHz;
  channels_ = channels;
  frames_ = 0;
  haveTime_ = false;
  file_ = std::fopen(partPath_.c_str(), "wb");
  if (!file_) {
    error_ = "cannot create " + partPath_ + ": " + std::strerror(errno);
    return false;
  }
  std::uint8_t h[44];
  Header(h, rateHz_, channels_, 0);
  std::fwrite(h, 1, sizeof h, file_);
  return true;
}

// One frame is a sample for each channel, interleaved. The cast keeps the two's complement bits,
// so -2 is stored as FE FF.
void WavWriter::AppendSamples(const std::int16_t* samples, std::size_t frames) {
  if (!file_) return;
  std::vector<std::uint8_t> bytes(frames * std::size_t(channels_) * 2);
  for (std::size_t i = 0; i < frames * std::size_t(channels_); ++i)
    Put16(bytes.data() + 2 * i, static_cast<std::uint16_t>(samples[i]));
  std::fwrite(bytes.data(), 1, bytes.size(), file_);
  frames_ += frames;
}

bool WavWriter::Append(const SoundBlock& block) {
  if (!file_ || block.channels != channels_) return false;
  // The first block sets the origin. Its unrounded rate is used for placing, so the header's
  // whole-number rate adds no drift.
  if (!haveTime_) {
    haveTime_ = true;
    firstTime_ = block.time;
    firstRate_ = block.rateHz;
  }
  // Where this block belongs, in frames from the first block; a gap is filled with silence.
  const double at = double(block.time - firstTime_) * firstRate_ / double(kTimerHz);
  const std::uint64_t expected = static_cast<std::uint64_t>(std::llround(at));
  // At 22050 Hz a block one second after the first belongs at frame 22050; with 22000 written, 50
  // silent frames go in. The time test is needed because an earlier block makes the unsigned
  // difference wrap to a huge gap. Blocks that overlap are simply appended.
  if (block.time >= firstTime_ && expected > frames_) {
    std::vector<std::int16_t> silence((expected - frames_) * std::size_t(channels_), 0);
    AppendSamples(silence.data(), expected - frames_);
  }
  AppendSamples(block.samples, block.frames);
  return true;
}

bool WavWriter::Close() {
  if (!file_) return false;
  std::uint8_t h[44];
  Header(h, rateHz_, channels_, frames_);
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, file_);
  // The error flag is sticky, so it also shows earlier failed writes whose results were not
  // checked. It must be read before fclose.
  const bool ok = std::ferror(file_) == 0;
  std::fclose(file_);
  file_ = nullptr;
  if (!ok || std::rename(partPath_.c_str(), path_.c_str()) != 0) {
    error_ = "cannot write " + path_ + ": " + std::strerror(errno);
    std::remove(partPath_.c_str());
    return false;
  }
  return true;
}

void WavWriter::Abandon() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  std::remove(partPath_.c_str());
}

}  // namespace pc
