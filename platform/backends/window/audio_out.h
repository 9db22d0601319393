// audio_out.h: the sound of the emulated cards on the host's audio device.
//
// The CPU thread hands over each SoundBlock (Put), converted from the card's rate and
// channels to the device's (rate_converter.h), and the finished frames wait in a lock-free queue
// that SDL's audio thread drains. The queue is kept near a small target fill: a jitter buffer
// that starts playing once it holds the target and, when the device's clock and the machine's
// drift apart, drops or repeats one frame in a callback now and then. Without a device the
// frames are dropped and the show keeps its timing.
#pragma once

#include <SDL.h>

#include <atomic>
#include <string>
#include <cstdint>
#include <vector>

#include "platform/host/heard_time.h"
#include "platform/pc/machine.h"
#include "platform/backends/window/rate_converter.h"
#include "platform/backends/window/server_latency.h"
#include "platform/backends/window/spsc_ring.h"
#include "platform/backends/window/steady_ns.h"

namespace pc::realtime {

// The queue's fill policy, apart from SDL so that it can be tested: called at every device
// callback with the frames queued, it says whether to drop one frame (-1), repeat one (+1)
// or play them as they come (0).
class FillKeeper {
 public:
  FillKeeper(std::size_t targetFrames, std::size_t slackFrames) : target_(targetFrames), slack_(slackFrames) {}
  // False while the queue is still filling up to the target after a start or an underrun.
  bool Playing(std::size_t queuedFrames);
  int Adjustment(std::size_t queuedFrames);
  void Underrun() { playing_ = false; }
  std::size_t Target() const { return target_; }

 private:
  std::size_t target_, slack_;
  bool playing_ = false;
  double average_ = 0;
};

class AudioOut {
 public:
  AudioOut();
  ~AudioOut();
  // Window thread, before the CPU thread starts. On failure the output stays silent and the
  // reason is returned ("" when the device plays).
  std::string Open();
  // Window thread: stops the device (SDL's audio thread ends here).
  void Close();

  // Any thread: the level the card's sound is played at, 0 to 100 percent (100: as made).
  void SetVolume(int percent) { volumePercent_.store(percent < 0 ? 0 : percent > 100 ? 100 : percent); }
  int Volume() const { return volumePercent_.load(); }

  // CPU thread.
  void Put(const SoundBlock& block);
  std::uint64_t HeardTime(std::uint64_t now) const;
  // CPU thread: the machine makes no sound for a while on purpose (paused, running ahead):
  // the queue that runs dry meanwhile is not an underrun.
  void Resumed() { ranDry_.store(false, std::memory_order_relaxed); }

  // How the sound went, for a report at the end (any thread, after Close).
  struct Report {
    std::string driver;
    int deviceBufferFrames = 0, rateHz = 0;
    double queueMs = 0;           // mean time a frame waited between the machine and the server
    double serverMs = 0;          // mean time it then waited in the server before it was played
    bool serverSaid = false;      // serverMs is the server's own report (else the estimate)
    double totalMs = 0;           // mean machine time minus heard time
    std::uint64_t underruns = 0;  // the queue ran dry while the machine was making sound
    std::uint64_t caughtUp = 0;   // the machine fell behind and its late sound was dropped
  };
  Report Summary() const;

 private:
  static void SDLCALL Callback(void* self, Uint8* stream, int bytes);
  void Fill(std::uint32_t* out, int frames);  // audio thread

  // Set by Open, before the other threads start, and read-only afterwards.
  SDL_AudioDeviceID device_ = 0;
  int deviceRateHz_ = 0;
  int deviceBufferFrames_ = 0;
  SpscRing<std::uint32_t>* ring_ = nullptr;  // stereo frames, left in the low half
  FillKeeper* keeper_ = nullptr;

  std::atomic<bool> open_{false};
  std::atomic<int> volumePercent_{100};

  // What the audio thread last took from the queue, and when: frames taken in all, and the
  // host's clock (ns) at that callback, under a sequence count (odd while it is written).
  std::atomic<std::uint64_t> stampSequence_{0};
  std::atomic<std::uint64_t> stampTaken_{0};
  std::atomic<std::int64_t> stampHostNs_{0};
  void ReadStamp(std::uint64_t& taken, std::int64_t& hostNs) const;
  // What the host's sound server holds after the device's buffer when the server cannot be
  // asked, by driver (measured once).
  std::uint64_t serverLatencyTicks_ = 0;
  std::string driver_;
  // The server's answers (server_latency.h), taken on its thread: how long after a callback
  // the last frame it took is played (ns, smoothed; 0 until the first answer).
  ServerLatency server_;
  void Answered(std::int64_t latencyNs, std::int64_t answeredNs);
  std::atomic<std::int64_t> afterCallbackNs_{0};
  double afterCallbackAverageNs_ = 0;  // the server's thread only
  std::atomic<bool> ranDry_{false};
  std::atomic<std::uint64_t> underruns_{0};
  std::atomic<std::uint64_t> caughtUp_{0};

  // CPU thread only.
  RateConverter converter_;
  HeardClock heard_;
  std::uint64_t pushedTotal_ = 0;  // frames put in the queue in all
  std::vector<std::uint32_t> converted_;
  // Sums for the report: the queue's and the whole delay's, in frames and ticks, and how
  // many times they were taken.
  mutable double queueSum_ = 0, serverSum_ = 0, totalSum_ = 0;
  mutable std::uint64_t samples_ = 0, serverSamples_ = 0;

  // Audio thread only.
  std::uint32_t lastFrame_ = 0;
  std::uint64_t takenTotal_ = 0;
};

}  // namespace pc::realtime
