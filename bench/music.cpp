// The music player: seconds of sound made per CPU second (counter "sound_s/cpu_s") through
// the whole path of each card, beside libopenmpt rendering the same module the same way.
// - Sound Blaster (and port DAC): 22000 timer interrupts a second, the sequencer ticks, the
//   four-channel mix, two DSP writes per sample, the DSP's output stream; libopenmpt mono at
//   22050 Hz without interpolation.
// - Gravis Ultrasound: the 50 Hz tick, the register writes, the card's voices at 44100 Hz
//   stereo; libopenmpt stereo at 44100 Hz with linear interpolation.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "music/player.h"
#include "platform/pc/machine.h"
#include "platform/pc/cards/sound_cards.h"
#include "platform/backends/virtual/virtual_backend.h"

#ifdef MODE13_HAVE_OPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

namespace {

constexpr int kSecondsPerIteration = 10;

void ReportRate(benchmark::State& state) {
  state.counters["sound_s/cpu_s"] =
      benchmark::Counter(double(state.iterations()) * kSecondsPerIteration, benchmark::Counter::kIsRate);
}

void BM_SoundBlasterPlayer(benchmark::State& state, const char* module, std::uint16_t kind) {
  pc::VirtualBackend backend(MODE13_DATA_DIR);
  backend.hashFrames = false;
  std::uint64_t frames = 0;
  backend.onSound = [&frames](const pc::SoundBlock& block) { frames += block.frames; };
  pc::Machine machine(backend);
  pc::SoundCardPorts ports;
  ports.soundBlaster = {0x220};
  ports.gravis = {};
  pc::SoundCards cards(machine, ports);
  machine.Run([&] {
    if (InitSoundDevice(kind, kind == kDevicePortDac ? kPortDacPort : 0x220) != 1 || LoadModule(module) != 1 ||
        StartPlayback(kShowMixRate) != 1) {
      state.SkipWithError((std::string("cannot play ") + module).c_str());
      return;
    }
    for (auto _ : state) pc::Delay(kSecondsPerIteration * 1000);
    StopPlayback();
  });
  benchmark::DoNotOptimize(frames);
  ReportRate(state);
}
BENCHMARK_CAPTURE(BM_SoundBlasterPlayer, demomod, "demomod.mod", kDeviceSoundBlaster)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SoundBlasterPlayer, brutal, "brutal.mod", kDeviceSoundBlaster)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SoundBlasterPlayer, demomod_port_dac, "demomod.mod", kDevicePortDac)
    ->Unit(benchmark::kMillisecond);

void BM_GravisPlayer(benchmark::State& state, const char* module) {
  pc::VirtualBackend backend(MODE13_DATA_DIR);
  backend.hashFrames = false;
  pc::Machine machine(backend);
  pc::SoundCards cards(machine);
  machine.Run([&] {
    if (InitSoundDevice(kDeviceGravis, 0x220) != 1 || LoadModule(module) != 1 || StartPlayback(kShowMixRate) != 1) {
      state.SkipWithError((std::string("cannot play ") + module).c_str());
      return;
    }
    for (auto _ : state) pc::Delay(kSecondsPerIteration * 1000);
    StopPlayback();
  });
  ReportRate(state);
}
BENCHMARK_CAPTURE(BM_GravisPlayer, demomod, "demomod.mod")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GravisPlayer, brutal, "brutal.mod")->Unit(benchmark::kMillisecond);

#ifdef MODE13_HAVE_OPENMPT
std::vector<char> ReadFile(const std::string& path) {
  std::vector<char> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

// libopenmpt over the module, looping, with `taps` interpolation taps (1 none, 2 linear),
// rendered in tenths of a second at `rateHz` in one or two channels.
void RenderWithOpenMpt(benchmark::State& state, const char* module, int taps, int rateHz, int channels) {
  const std::vector<char> bytes = ReadFile(std::string(MODE13_DATA_DIR) + "/" + module);
  openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (!mod) {
    state.SkipWithError((std::string("libopenmpt cannot read ") + module).c_str());
    return;
  }
  openmpt_module_set_repeat_count(mod, -1);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, taps);
  const int frames = rateHz / 10;
  std::vector<std::int16_t> buffer(std::size_t(frames) * channels);
  for (auto _ : state) {
    for (int block = 0; block < kSecondsPerIteration * 10; ++block) {
      if (channels == 1) openmpt_module_read_mono(mod, rateHz, frames, buffer.data());
      else openmpt_module_read_interleaved_stereo(mod, rateHz, frames, buffer.data());
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  openmpt_module_destroy(mod);
  ReportRate(state);
}

void BM_OpenMptMono22050Nearest(benchmark::State& state, const char* module) {
  RenderWithOpenMpt(state, module, 1, 22050, 1);
}
BENCHMARK_CAPTURE(BM_OpenMptMono22050Nearest, demomod, "demomod.mod")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenMptMono22050Nearest, brutal, "brutal.mod")->Unit(benchmark::kMillisecond);

void BM_OpenMptStereo44100Linear(benchmark::State& state, const char* module) {
  RenderWithOpenMpt(state, module, 2, 44100, 2);
}
BENCHMARK_CAPTURE(BM_OpenMptStereo44100Linear, demomod, "demomod.mod")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenMptStereo44100Linear, brutal, "brutal.mod")->Unit(benchmark::kMillisecond);
#endif

}  // namespace
