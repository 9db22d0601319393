/*
 * Converts between WAV bytes in memory and signed 8-bit mono samples with an optional forward
 * loop. ReadWav passes the file through ReadInput, which limits what may be loaded, and hands the
 * bytes to ParseWav. ParseWav first walks the chunks, noting the format, the loop and where the
 * data lies, and converts frames only afterwards. MakeWav goes the other way, and its loop fields
 * mirror those ParseWav reads. Reading failures are thrown as InputError with the file's name in
 * front.
 */
#include "tools/modc/wav.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/host/wav.h"

namespace modc {
namespace {

// Little-endian read with no bounds check of its own: the caller makes sure that at + 3 is inside.
// The top byte is widened before the shift so that it cannot land in the sign bit of an int.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

}  // namespace

WavSample ParseWav(const std::vector<std::uint8_t>& b, const std::string& fileName) {
  // Throws, so the code after each check may rely on the condition having held.
  auto fail = [&](const std::string& what) { throw InputError(fileName + ": " + what); };
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 12) != "WAVE") {
    fail("not a WAV file (no RIFF/WAVE header)");
  }
  bool haveFormat = false, haveData = false;
  std::uint16_t bits = 0;
  std::size_t dataAt = 0, dataSize = 0;
  WavSample sample;
  std::size_t at = 12;
  // Fewer than 8 bytes left cannot hold a chunk header and end the walk quietly. The condition
  // also keeps body within b.size(), so the subtraction in the size check cannot wrap.
  while (at + 8 <= b.size()) {
    const std::string tag(b.begin() + at, b.begin() + at + 4);
    const std::uint32_t size = Le32(b, at + 4);
    const std::size_t body = at + 8;
    if (size > b.size() - body) fail("chunk \"" + tag + "\" runs past the end of the file");
    if (tag == "fmt ") {
      if (size < 16) fail("format chunk too short");
      const std::uint16_t format = Le16(b, body);
      const std::uint16_t channels = Le16(b, body + 2);
      bits = Le16(b, body + 14);
      if (format != 1) fail("not PCM (format " + std::to_string(format) + ")");
      if (channels != 1) fail("has " + std::to_string(channels) + " channels; an instrument is mono");
      if (bits != 8 && bits != 16) fail(std::to_string(bits) + "-bit samples; 8 or 16 bits are read");
      haveFormat = true;
    } else if (tag == "data") {
      // Only the place is noted, because the sample width may not be known yet. If the chunk
      // occurs twice, the later one counts.
      dataAt = body;
      dataSize = size;
      haveData = true;
    } else if (tag == "smpl" && size >= 36) {
      const std::uint32_t loops = Le32(b, body + 28);
      if (loops > 0) {
        // The loop record is 24 bytes after 36 fixed ones. Only the first record is read, however
        // many the chunk announces.
        if (size < 36 + 24) fail("sampler chunk too short for its loop");
        const std::size_t loop = body + 36;
        if (Le32(b, loop + 4) != 0) fail("only forward loops are played");
        sample.looped = true;
        sample.loopStart = Le32(b, loop + 8);
        sample.loopEnd = Le32(b, loop + 12) + 1;  // the file names the loop's last frame
      }
    }
    // Chunks start on even offsets: one at 12 with 5 bytes of content ends at 25, and the next
    // begins at 26.
    at = body + size + (size & 1);
  }
  if (!haveFormat) fail("no format chunk");
  if (!haveData) fail("no data chunk");
  // The format check has left bits at 8 or 16, so the divisor is 1 or 2. An odd last byte of
  // 16-bit data is dropped: 5 bytes give 2 frames.
  const std::size_t frames = dataSize / (bits / 8);
  sample.data.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    if (bits == 8) {
      // 8-bit WAV data is unsigned around 128; flipping the top bit turns 128 into 0, 0 into -128
      // and 255 into 127.
      sample.data[i] = static_cast<std::int8_t>(b[dataAt + i] ^ 0x80);
    } else {
      // Keeps the high byte, sign included: 0x12FF becomes 0x12.
      sample.data[i] = static_cast<std::int8_t>(static_cast<std::int16_t>(Le16(b, dataAt + 2 * i)) >> 8);
    }
  }
  // Checked after the walk, since the sampler chunk may come before the data. A loop end that
  // wrapped to 0 is caught here too.
  if (sample.looped && (sample.loopStart >= sample.loopEnd || sample.loopEnd > frames)) {
    fail("loop " + std::to_string(sample.loopStart) + ".." + std::to_string(sample.loopEnd) + " lies outside the " +
         std::to_string(frames) + " frames of the sample");
  }
  return sample;
}

std::vector<std::uint8_t> ReadInput(const std::string& path, std::uintmax_t mostBytes, const char* what) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) throw InputError(path + ": cannot open the file (it does not exist)");
  if (fs::is_directory(status)) throw InputError(path + ": a folder, not " + what);
  if (!fs::is_regular_file(status)) throw InputError(path + ": not a plain file, so not " + what);
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error && size > mostBytes)
    throw InputError(path + ": " + std::to_string(size) + " bytes, far more than " + what + " can be (at most " +
                     std::to_string(mostBytes) + ")");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path + ": cannot open the file");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw InputError(path + ": cannot read the file");
  return bytes;
}

WavSample ReadWav(const std::string& path) {
  // A sample holds at most 65534 bytes; 64 MB leaves room for any WAV a person would use.
  return ParseWav(ReadInput(path, 64u << 20, "a WAV instrument"), path);
}

std::vector<std::uint8_t> MakeWav(const std::vector<std::int8_t>& data, std::uint32_t rateHz, bool looped,
                                  std::uint32_t loopStart, std::uint32_t loopEnd) {
  const std::uint32_t dataSize = static_cast<std::uint32_t>(data.size());
  const std::uint32_t smplSize = looped ? 36 + 24 : 0;
  // The last argument counts the bytes that follow the samples: 5 looped samples give 1 pad byte
  // plus 8 + 60, so 69.
  std::vector<std::uint8_t> out = pc::WavHeader({rateHz, 1, 8}, dataSize, (dataSize & 1) + (looped ? 8 + smplSize : 0));
  for (std::int8_t s : data) out.push_back(static_cast<std::uint8_t>(s) ^ 0x80);
  if (dataSize & 1) out.push_back(0);
  if (looped) {
    PutTag(out, "smpl");
    Put32(out, smplSize);
    Put32(out, 0);                     // manufacturer
    Put32(out, 0);                     // product
    // A looped sample needs a nonzero rateHz; 8000 Hz gives 125000.
    Put32(out, 1000000000u / rateHz);  // sample period in ns
    Put32(out, 60);                    // unity note
    Put32(out, 0);                     // pitch fraction
    Put32(out, 0);                     // SMPTE format
    Put32(out, 0);                     // SMPTE offset
    Put32(out, 1);                     // one loop
    Put32(out, 0);                     // no extra data
    Put32(out, 0);                     // cue id
    Put32(out, 0);                     // forward
    Put32(out, loopStart);
    // Back to the inclusive end that ParseWav adds one to, so loopEnd must be at least 1.
    Put32(out, loopEnd - 1);  // last frame of the loop
    Put32(out, 0);            // fraction
    Put32(out, 0);            // play count: endless
  }
  return out;
}

}  // namespace modc
