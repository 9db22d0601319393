// run_digest.h: a run of the show as hashes: each frame's (HashFrame) and the sound's, so
// that two runs of the same script on different builds (the capture and the web page) can
// be compared frame by frame and sample by sample without keeping either.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/frame.h"

namespace pc {

// The 64-bit hash of one frame as the tests compare them (what is shown: mode, picture or
// text, palette).
std::uint64_t HashFrame(const Frame& frame, std::uint64_t seed = 0xcbf29ce484222325ull);

class RunDigest {
 public:
  // Every frame scanned out, in order.
  void Frame(const pc::Frame& frame);
  // Each frame's hash as it comes, to whoever writes them as the run goes; with `keep` false
  // the digest holds none of them (a run of hours would hold hundreds of megabytes).
  std::function<void(std::uint64_t number, std::uint64_t hash)> onFrame;
  bool keep = true;
  // Every sound block the cards make, in order: FNV-1a over the samples' bytes
  // (little-endian 16-bit), and the frames counted.
  void Sound(const SoundBlock& block);

  std::uint64_t SoundHash() const { return soundHash_; }
  std::uint64_t SoundFrames() const { return soundFrames_; }
  std::uint64_t Frames() const { return frames_; }
  // The hash of frame `number` (frames since power-on, as Frame::number), 0 if none.
  std::uint64_t FrameHash(std::uint64_t number) const;

  // One JSON object: {"frames":{"N":"hash",...},"sound":"hash","soundFrames":N,"frameCount":N}
  // with the frames asked for (every frame when `numbers` is empty).
  std::string Json(const std::vector<std::uint64_t>& numbers) const;
  // The object's members after "frames": "sound":"hash","soundFrames":N,"frameCount":N.
  std::string SoundJson() const;

 private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> hashes_;  // frame number, hash
  std::uint64_t soundHash_ = 0xcbf29ce484222325ull;
  std::uint64_t soundFrames_ = 0;
  std::uint64_t frames_ = 0;
};

// "%016x".
std::string HexHash(std::uint64_t hash);

}  // namespace pc
