#include "platform/backends/window/audio_out.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pc::realtime {

namespace {

constexpr int kWantedRateHz = 44100;
// 5.8 ms a callback: with the server's own delay after it, the sound reaches the loudspeaker
// about 18 ms after the machine made it (scripts/measure-av.sh, the null sink), with no
// underrun over the whole show.
constexpr int kWantedBufferFrames = 256;
// Beyond the device's own buffer, the queue holds this much so that the CPU thread's batches
// (a few milliseconds each, and the cards' blocks of 3 to 6 ms) never leave the device
// without a frame.
constexpr int kQueueMarginMs = 12;
// PulseAudio's own delay after SDL's buffer when it cannot be asked (measured with
// scripts/measure-sync.sh: the clicks of rows came that much after the device took them).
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
  // A machine that was kept from running (a busy host) catches up at once and hands over
  // all it owed: what is far beyond the target is late already, and goes at once, down to
  // the target, so that the delay stays what it was.
  if (queued > 2 * target_ + slack_) {
    average_ = double(target_);
    return -int(queued - target_);
  }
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
  // A sound server says how long it holds the sound after SDL's buffer (server_latency.h);
  // where it cannot be asked PulseAudio's is estimated, and other drivers play the buffer
  // directly.
  const char* driver = SDL_GetCurrentAudioDriver();
  driver_ = driver ? driver : "";
  if (driver_ == "pulseaudio") serverLatencyTicks_ = kTimerHz * kPulseLatencyMs / 1000;
  if (driver_ == "pulseaudio" || driver_ == "pipewire")
    server_.Start([this](std::int64_t latencyNs, std::int64_t answeredNs) { Answered(latencyNs, answeredNs); });
  const std::size_t target = std::size_t(have.samples) + std::size_t(have.freq) * kQueueMarginMs / 1000;
  keeper_ = new FillKeeper(target, std::max<std::size_t>(32, have.samples / 4));
  ring_ = new SpscRing<std::uint32_t>(std::size_t(have.freq) / 2 + target);
  open_.store(true, std::memory_order_release);
  SDL_PauseAudioDevice(device_, 0);
  return "";
}

void AudioOut::Close() {
  if (!device_) return;
  server_.Stop();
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
  if (adjust < -1) caughtUp_.fetch_add(1, std::memory_order_relaxed);
  for (; adjust < 0 && ring_->Pop(frame); ++adjust) ++takenTotal_;  // drop one, or the late ones
  for (int i = 0; i < frames; ++i) {
    if (adjust > 0 && i == frames / 2) {  // repeat one
      out[i] = frame;
      adjust = 0;
      continue;
    }
    if (!ring_->Pop(frame)) {
      std::memset(out + i, 0, std::size_t(frames - i) * 4);
      keeper_->Underrun();
      ranDry_.store(true, std::memory_order_relaxed);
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
  const std::int64_t hostNs = SteadyNs();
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

void AudioOut::Answered(std::int64_t latencyNs, std::int64_t answeredNs) {
  // The server's latency is that of the newest frame it holds: the last one SDL handed over,
  // just after the callback stamped. From the callback on, that frame is played this long
  // later. An answer long after the last callback (the device stopped) says nothing of it.
  std::uint64_t taken;
  std::int64_t stampNs;
  ReadStamp(taken, stampNs);
  const std::int64_t bufferNs = std::int64_t(deviceBufferFrames_) * 1000000000 / std::max(1, deviceRateHz_);
  if (!stampNs || answeredNs < stampNs || answeredNs - stampNs > 2 * bufferNs) return;
  const double after = double(latencyNs + (answeredNs - stampNs));
  // The answers wobble with the server's scheduling: a running average of eight.
  afterCallbackAverageNs_ =
      afterCallbackAverageNs_ == 0 ? after : afterCallbackAverageNs_ + (after - afterCallbackAverageNs_) / 8;
  afterCallbackNs_.store(std::int64_t(afterCallbackAverageNs_), std::memory_order_relaxed);
}

void AudioOut::Put(const SoundBlock& block) {
  if (!block.frames || block.rateHz <= 0 || block.channels < 1 || block.channels > 2) return;
  heard_.Made(block);
  if (!open_.load(std::memory_order_acquire)) return;
  // The queue ran dry since the last block although the machine kept making sound.
  if (ranDry_.exchange(false, std::memory_order_relaxed)) underruns_.fetch_add(1, std::memory_order_relaxed);

  if (!converter_.Converts(block.rateHz, block.channels)) converter_.Reset(block.rateHz, block.channels, deviceRateHz_);
  converted_.clear();
  converter_.Convert(block.samples, block.frames, converted_);
  pushedTotal_ += ring_->PushSome(converted_.data(), converted_.size());  // a full queue drops the rest
}

std::uint64_t AudioOut::HeardTime(std::uint64_t now) const {
  if (!open_.load(std::memory_order_acquire) || !heard_.Playing(now)) return now;
  // Between the last frame made and the loudspeaker: the queue, the device's buffer and the
  // sound server after it. The device plays the frames of its last callback over one buffer
  // from the moment it took them, so the point now being heard moves on smoothly between two
  // callbacks. With the server's answer, the time from a callback to the sound of its last
  // frame is the server's; without it, one device buffer and the estimate of the server's
  // own delay.
  std::uint64_t taken;
  std::int64_t stampNs;
  ReadStamp(taken, stampNs);
  const std::int64_t nowNs = SteadyNs();
  const std::uint64_t rate = std::uint64_t(deviceRateHz_);
  const std::uint64_t buffer = std::uint64_t(deviceBufferFrames_);
  const std::int64_t afterNs = afterCallbackNs_.load(std::memory_order_relaxed);
  const std::uint64_t after = afterNs > 0 ? std::uint64_t(afterNs) * rate / 1000000000u : buffer;
  const std::uint64_t serverTicks = afterNs > 0 ? 0 : serverLatencyTicks_;
  const std::uint64_t played =
      stampNs ? std::min<std::uint64_t>(buffer,
                                        std::uint64_t(std::max<std::int64_t>(0, nowNs - stampNs)) * rate / 1000000000u)
              : 0;
  const std::uint64_t heardFrames = taken + played > after ? taken + played - after : 0;
  std::uint64_t frames = pushedTotal_ > heardFrames ? pushedTotal_ - heardFrames : 0;
  const std::uint64_t behind = frames * kTimerHz / rate + serverTicks;
  // For the report: what waits before the server (the queue) and in all.
  const std::uint64_t queued = pushedTotal_ > taken ? pushedTotal_ - taken : 0;
  queueSum_ += double(queued) * 1000.0 / double(rate);
  totalSum_ += double(behind) * 1000.0 / double(kTimerHz);
  ++samples_;
  if (afterNs > 0) {
    serverSum_ += double(afterNs) / 1e6;
    ++serverSamples_;
  }
  return heard_.HeardTime(now, behind);
}

AudioOut::Report AudioOut::Summary() const {
  Report r;
  r.driver = driver_;
  r.deviceBufferFrames = deviceBufferFrames_;
  r.rateHz = deviceRateHz_;
  r.underruns = underruns_.load();
  r.caughtUp = caughtUp_.load();
  if (samples_) {
    r.queueMs = queueSum_ / double(samples_);
    r.totalMs = totalSum_ / double(samples_);
  }
  r.serverSaid = serverSamples_ > 0;
  r.serverMs = r.serverSaid    ? serverSum_ / double(serverSamples_)
               : deviceRateHz_ ? double(deviceBufferFrames_) * 1000.0 / deviceRateHz_ +
                                     double(serverLatencyTicks_) * 1000.0 / kTimerHz
                               : 0;
  return r;
}

}  // namespace pc::realtime
