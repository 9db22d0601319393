/*
 * Builds WAV headers field by field and writes 16-bit samples behind them, turning machine times
 * into frame positions. The counter frames_ ties the writer together: AppendSamples advances it,
 * Append and PadUntil measure gaps against it, and Complete derives the final sizes from it. Open
 * writes a provisional header that Complete overwrites on a seekable file, so both must have the
 * same length. After a failed write further samples are ignored and Complete drops the file.
 */
#include "platform/host/wav.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace pc {

namespace {

void PutTag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  Put32(out, static_cast<std::uint32_t>(v));
  Put32(out, static_cast<std::uint32_t>(v >> 32));
}

void PutFormat(std::vector<std::uint8_t>& out, const WavFormat& f) {
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, f.channels);
  Put32(out, f.rateHz);
  Put32(out, f.ByteRate());
  Put16(out, f.BlockAlign());
  Put16(out, f.bitsPerSample);
}

constexpr std::uint32_t kDs64Bytes = 28;  // the ds64 chunk's body (no table)
constexpr std::uint32_t kUnknown = 0xFFFFFFFF;

}  // namespace

std::vector<std::uint8_t> WavHeader(const WavFormat& format, std::uint64_t dataBytes, std::uint64_t bytesAfterData,
                                    bool roomForRf64) {
  // The RIFF size counts everything after the tag and the size field itself: 1000 data bytes and
  // nothing after them give 1036, in a file of 1044.
  const std::uint64_t plainRiff = 4 + (8 + 16) + 8 + dataBytes + bytesAfterData;
  // The reserved chunk counts towards the 32-bit limit too, so with room the limit is 36 bytes
  // lower.
  const bool rf64 = plainRiff > kUnknown - (roomForRf64 ? 8 + kDs64Bytes : 0);
  std::vector<std::uint8_t> h;
  const std::uint64_t riffBytes = plainRiff + ((rf64 || roomForRf64) ? 8 + kDs64Bytes : 0);
  PutTag(h, rf64 ? "RF64" : "RIFF");
  Put32(h, rf64 ? kUnknown : static_cast<std::uint32_t>(riffBytes));
  PutTag(h, "WAVE");
  if (rf64) {
    PutTag(h, "ds64");
    Put32(h, kDs64Bytes);
    Put64(h, riffBytes);
    Put64(h, dataBytes);
    Put64(h, format.BlockAlign() ? dataBytes / format.BlockAlign() : 0);
    Put32(h, 0);  // no table of other chunk sizes
  } else if (roomForRf64) {
    // As long as the ds64 chunk, 8 + 28 bytes, so the fmt and data chunks keep their offsets when
    // the header turns into RF64.
    PutTag(h, "JUNK");
    Put32(h, kDs64Bytes);
    h.insert(h.end(), kDs64Bytes, 0);
  }
  PutFormat(h, format);
  PutTag(h, "data");
  Put32(h, rf64 ? kUnknown : static_cast<std::uint32_t>(dataBytes));
  return h;
}

std::vector<std::uint8_t> StreamedWavHeader(const WavFormat& format) {
  std::vector<std::uint8_t> h;
  PutTag(h, "RIFF");
  Put32(h, kUnknown);
  PutTag(h, "WAVE");
  PutFormat(h, format);
  PutTag(h, "data");
  Put32(h, kUnknown);
  return h;
}

std::uint32_t WavRate(double rateHz) { return static_cast<std::uint32_t>(std::lround(rateHz)); }

WavWriter::~WavWriter() { Abandon(); }

bool WavWriter::Open(const std::string& path, std::uint32_t rateHz, int channels, std::uint64_t mostFrames) {
  Abandon();
  format_ = {rateHz, static_cast<std::uint16_t>(channels), 16};
  frames_ = 0;
  // The time origin is forgotten here, so StartAt has to come after Open.
  haveTime_ = false;
  failed_ = false;
  path_ = path;
  // Decided once and kept, since the header's length must not change when Complete rewrites it.
  // Stereo takes 4 bytes a frame, so room is made from 1,073,741,804 frames on.
  roomForRf64_ = mostFrames * format_.BlockAlign() > 0xFFFFFFFFull - 80;
  if (!out_.Open(path)) {
    error_ = out_.Error();
    return false;
  }
  const std::vector<std::uint8_t> h =
      out_.Seekable() ? WavHeader(format_, 0, 0, roomForRf64_) : StreamedWavHeader(format_);
  std::fwrite(h.data(), 1, h.size(), out_.File());
  return true;
}

void WavWriter::AppendSamples(const std::int16_t* samples, std::size_t frames) {
  if (!out_.IsOpen() || failed_ || frames == 0) return;
  const std::size_t count = frames * format_.channels;
  // WAV samples are little-endian: on such a host they are written as they are in memory.
  const void* data = samples;
  if constexpr (std::endian::native != std::endian::little) {
    bytes_.resize(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
      bytes_[2 * i] = static_cast<std::uint8_t>(samples[i]);
      bytes_[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(samples[i]) >> 8);
    }
    data = bytes_.data();
  }
  if (std::fwrite(data, 2, count, out_.File()) != count) {
    failed_ = true;
    error_ = "cannot write \"" + path_ + "\": " + std::strerror(errno);
  }
  frames_ += frames;
}

void WavWriter::StartAt(std::uint64_t origin, double rateHz) {
  haveTime_ = true;
  firstTime_ = origin;
  firstRate_ = rateHz;
}

void WavWriter::PadUntil(std::uint64_t end) {
  if (!haveTime_ || end <= firstTime_) return;
  // A total counted from the first frame, not a number to add: one second after the origin at
  // 22050 Hz gives 22050, so with 20000 frames written 2050 follow.
  const std::uint64_t expected =
      static_cast<std::uint64_t>(std::llround(double(end - firstTime_) * firstRate_ / double(kTimerHz)));
  AppendSilence(expected);
}

void WavWriter::AppendSilence(std::uint64_t until) {
  // In blocks of a fixed size: a long gap costs no more memory than a short one, and a write
  // that failed ends the filling at once.
  std::vector<std::int16_t> silence(4096 * std::size_t(format_.channels), 0);
  while (frames_ < until && !failed_ && out_.IsOpen())
    AppendSamples(silence.data(), std::min<std::uint64_t>(4096, until - frames_));
}

bool WavWriter::Append(const SoundBlock& block) {
  if (!out_.IsOpen() || block.channels != format_.channels) return false;
  if (!haveTime_) StartAt(block.time, block.rateHz);
  // Where this block belongs, in frames from the first; a gap is filled with silence, and
  // frames before the first are dropped.
  const double at = (double(block.time) - double(firstTime_)) * firstRate_ / double(kTimerHz);
  // Rounded from the origin for each block, so rounding errors do not add up over a long run.
  const std::int64_t start = std::llround(at);
  std::size_t skip = 0;
  // The block begins before the origin: at start -100 a block of 256 frames loses 100 and gives
  // 156, and one that lies wholly before it gives none.
  if (start < 0) {
    skip = static_cast<std::size_t>(std::min<std::int64_t>(-start, std::int64_t(block.frames)));
  } else if (std::uint64_t(start) > frames_) {
    AppendSilence(std::uint64_t(start));
  }
  // A block due at or before the end of the written frames follows straight on. True is returned
  // even when the write fails; Failed() tells that.
  AppendSamples(block.samples + skip * std::size_t(format_.channels), block.frames - skip);
  return true;
}

bool WavWriter::Close() {
  if (!Complete()) return false;
  if (!out_.Commit()) {
    error_ = out_.Error();
    return false;
  }
  return true;
}

bool WavWriter::Complete() {
  if (!out_.IsOpen()) return false;
  if (failed_) {
    out_.Abandon();
    return false;
  }
  // A stream cannot go back, so it keeps the unknown sizes it began with. Two-byte samples make
  // the data length even, so no pad byte is counted.
  if (out_.Seekable()) {
    const std::vector<std::uint8_t> h = WavHeader(format_, frames_ * format_.BlockAlign(), 0, roomForRf64_);
    std::fseek(out_.File(), 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), out_.File());
  }
  if (!out_.Complete()) {
    error_ = out_.Error();
    return false;
  }
  return true;
}

void WavWriter::Abandon() { out_.Abandon(); }

}  // namespace pc
