#include "platform/backends/window/audio_out.h"

#include <dlfcn.h>

#include <chrono>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace pc::realtime {

namespace {

constexpr int kWantedRateHz = 44100;
constexpr int kWantedBufferFrames = 1024;
// Beyond the device's own buffer, the queue holds this much so that the CPU thread's batches
// (a few milliseconds each) never leave the device without a frame.
constexpr int kQueueMarginMs = 20;
constexpr int kPulseLatencyMs = 45;

}  // namespace

bool FillKeeper::Playing(std::size_t queued) {
  if (!playing_ && queued >= target_) {
    playing_ = true;
    average_ = double(queued);
  }
  return playing_;
}

int FillKeeper::Adjustment(std::size_t queued) {
  // The fill seen at a callback wobbles with the producer's batches; its running average
  // follows only the slow drift between the two clocks.
  average_ += (double(queued) - average_) / 32.0;
  if (average_ > double(target_ + slack_)) {
    average_ -= 1;
    return -1;
  }
  if (average_ + double(slack_) < double(target_)) {
    average_ += 1;
    return +1;
  }
  return 0;
}

AudioOut::AudioOut() = default;

AudioOut::~AudioOut() {
  Close();
  if (stream_) SDL_FreeAudioStream(stream_);
  delete keeper_;
  delete ring_;
}

namespace {

// alsa-lib reports every failed probe of a card on standard error itself (eight lines when
// there is no sound card), before SDL can say in one line that there is no device. Its
// handler is set to one that says nothing, in the library SDL opens (the same one, found by
// name; without ALSA there is nothing to quiet).
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsaErrors() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (!alsa) return;
  if (auto set = reinterpret_cast<int (*)(Handler)>(::dlsym(alsa, "snd_lib_error_set_handler"))) set(QuietAlsa);
}

}  // namespace

std::string AudioOut::Open() {
  QuietAlsaErrors();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    return std::string("the audio system did not start (") + SDL_GetError() + ")";
  SDL_AudioSpec want{}, have{};
  want.freq = kWantedRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kWantedBufferFrames;
  want.callback = Callback;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    const std::string why = std::string("no audio device could be opened (") + SDL_GetError() + ")";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return why;
  }
  deviceRateHz_ = have.freq;
  deviceBufferFrames_ = have.samples;
  // PulseAudio keeps about 45 ms of its own after SDL's buffer (measured with
  // scripts/measure-sync.sh: the clicks of rows came that much after the device took them).
  // SDL cannot ask the server, so the figure is ours; other drivers play the buffer directly.
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver && std::strcmp(driver, "pulseaudio") == 0) serverLatencyTicks_ = kTimerHz * kPulseLatencyMs / 1000;
  const std::size_t target = std::size_t(have.samples) + std::size_t(have.freq) * kQueueMarginMs / 1000;
  keeper_ = new FillKeeper(target, std::max<std::size_t>(32, have.samples / 4));
  ring_ = new SpscRing<std::uint32_t>(std::size_t(have.freq) / 2 + target);
  open_.store(true, std::memory_order_release);
  SDL_PauseAudioDevice(device_, 0);
  return "";
}

void AudioOut::Close() {
  if (!device_) return;
  open_.store(false, std::memory_order_release);
  SDL_CloseAudioDevice(device_);  // returns once the callback has stopped for good
  device_ = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SDLCALL AudioOut::Callback(void* self, Uint8* stream, int bytes) {
  static_cast<AudioOut*>(self)->Fill(reinterpret_cast<std::uint32_t*>(stream), bytes / 4);
}

void AudioOut::Fill(std::uint32_t* out, int frames) {
  const std::size_t queued = ring_->Size();
  if (!keeper_->Playing(queued)) {
    std::memset(out, 0, std::size_t(frames) * 4);  // silence until the queue is primed
    return;
  }
  int adjust = keeper_->Adjustment(queued);
  std::uint32_t frame = lastFrame_;
  if (adjust < 0 && ring_->Pop(frame)) ++takenTotal_;  // drop one
  for (int i = 0; i < frames; ++i) {
    if (adjust > 0 && i == frames / 2) {  // repeat one
      out[i] = frame;
      adjust = 0;
      continue;
    }
    if (!ring_->Pop(frame)) {
      std::memset(out + i, 0, std::size_t(frames - i) * 4);
      keeper_->Underrun();
      frame = 0;
      break;
    }
    ++takenTotal_;
    out[i] = frame;
  }
  lastFrame_ = frame;
  if (const int volume = volumePercent_.load(std::memory_order_relaxed); volume != 100) {
    for (int i = 0; i < frames; ++i) {
      const auto left = std::int16_t(out[i] & 0xFFFF), right = std::int16_t(out[i] >> 16);
      out[i] = std::uint16_t(left * volume / 100) | std::uint32_t(std::uint16_t(right * volume / 100)) << 16;
    }
  }
  // The frames just taken are played from now on, over one device buffer.
  const std::int64_t hostNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  stampSequence_.fetch_add(1, std::memory_order_acq_rel);
  stampTaken_.store(takenTotal_, std::memory_order_relaxed);
  stampHostNs_.store(hostNs, std::memory_order_relaxed);
  stampSequence_.fetch_add(1, std::memory_order_release);
}

void AudioOut::ReadStamp(std::uint64_t& taken, std::int64_t& hostNs) const {
  for (;;) {
    const std::uint64_t before = stampSequence_.load(std::memory_order_acquire);
    taken = stampTaken_.load(std::memory_order_relaxed);
    hostNs = stampHostNs_.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (!(before & 1) && before == stampSequence_.load(std::memory_order_relaxed)) return;
  }
}

void AudioOut::Put(const SoundBlock& block) {
  if (!block.frames || block.rateHz <= 0 || block.channels < 1 || block.channels > 2) return;
  heard_.Made(block);
  if (!open_.load(std::memory_order_acquire)) return;

  if (!stream_ || block.rateHz != streamRateHz_ || block.channels != streamChannels_) {
    if (stream_) SDL_FreeAudioStream(stream_);
    stream_ = SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(block.channels),
                                 static_cast<int>(std::lround(block.rateHz)), AUDIO_S16SYS, 2, deviceRateHz_);
    streamRateHz_ = block.rateHz;
    streamChannels_ = block.channels;
    if (!stream_) return;
  }
  if (SDL_AudioStreamPut(stream_, block.samples, static_cast<int>(block.frames * std::size_t(block.channels) * 2)) != 0)
    return;
  const int available = SDL_AudioStreamAvailable(stream_);
  if (available < 4) return;
  converted_.resize(std::size_t(available) / 4);
  const int got = SDL_AudioStreamGet(stream_, converted_.data(), int(converted_.size() * 4));
  if (got > 0) pushedTotal_ += ring_->PushSome(converted_.data(), std::size_t(got) / 4);  // a full queue drops the rest
}

std::uint64_t AudioOut::HeardTime(std::uint64_t now) const {
  if (!open_.load(std::memory_order_acquire) || !heard_.Playing(now)) return now;
  // Between the last frame made and the loudspeaker: what the converter holds back, the
  // queue, the device's buffer and the sound server after it. The device plays the frames
  // of its last callback over one buffer from the moment it took them, so the point now
  // being heard moves on smoothly between two callbacks.
  std::uint64_t taken;
  std::int64_t stampNs;
  ReadStamp(taken, stampNs);
  const std::int64_t nowNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  const std::uint64_t buffer = std::uint64_t(deviceBufferFrames_);
  const std::uint64_t played =
      stampNs ? std::min<std::uint64_t>(buffer, std::uint64_t(std::max<std::int64_t>(0, nowNs - stampNs)) *
                                                    std::uint64_t(deviceRateHz_) / 1000000000u)
              : 0;
  const std::uint64_t heardFrames = taken + played > buffer ? taken + played - buffer : 0;
  std::uint64_t frames = pushedTotal_ > heardFrames ? pushedTotal_ - heardFrames : 0;
  if (stream_) frames += std::uint64_t(std::max(0, SDL_AudioStreamAvailable(stream_))) / 4;
  return heard_.HeardTime(now, frames * kTimerHz / std::uint64_t(deviceRateHz_) + serverLatencyTicks_);
}

}  // namespace pc::realtime
