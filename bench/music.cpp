// The music player on the emulated Sound Blaster: seconds of sound made per CPU second
// (counter "sound_s/cpu_s") through the whole path (22000 timer interrupts a second, the
// sequencer ticks, the four-channel mix, two DSP writes per sample, the DSP's output
// stream), beside libopenmpt rendering the same module the same way (mono, 22050 Hz, no
// interpolation). The ratio of the two counters is the figure to watch.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "music/player.h"
#include "platform/machine.h"
#include "platform/sound_cards.h"
#include "platform/virtual_backend.h"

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
BENCHMARK_CAPTURE(BM_SoundBlasterPlayer, demomod_port_dac, "demomod.mod", kDevicePortDac)->Unit(benchmark::kMillisecond);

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

void BM_OpenMptMono22050Nearest(benchmark::State& state, const char* module) {
  const std::vector<char> bytes = ReadFile(std::string(MODE13_DATA_DIR) + "/" + module);
  openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (!mod) {
    state.SkipWithError((std::string("libopenmpt cannot read ") + module).c_str());
    return;
  }
  openmpt_module_set_repeat_count(mod, -1);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);   // none
  std::vector<std::int16_t> buffer(2205);
  for (auto _ : state) {
    for (int block = 0; block < kSecondsPerIteration * 10; ++block) openmpt_module_read_mono(mod, 22050, 2205, buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
  openmpt_module_destroy(mod);
  ReportRate(state);
}
BENCHMARK_CAPTURE(BM_OpenMptMono22050Nearest, demomod, "demomod.mod")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenMptMono22050Nearest, brutal, "brutal.mod")->Unit(benchmark::kMillisecond);
#endif

}  // namespace
