// The music player on the emulated Gravis Ultrasound: seconds of sound made per CPU second
// (counter "sound_s/cpu_s"), playing the show's modules through the whole path (the 50 Hz
// tick, the register writes, the card's voices at 44100 Hz stereo), beside libopenmpt
// rendering the same module in stereo at 44100 Hz with linear interpolation.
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

// Each benchmark sets up its player once, outside the timed loop, then advances one continuous
// playback by this many seconds per iteration. Both hand their iteration count to the same rate
// helper, so the two figures share a unit. The libopenmpt half is built only when
// MODE13_HAVE_OPENMPT is defined.
constexpr int kSecondsPerIteration = 10;

void ReportRate(benchmark::State& state) {
  // The library divides a kIsRate counter by the measured time, CPU time by default: 3 iterations
  // in 0.5 s give 3 * 10 / 0.5 = 60.
  state.counters["sound_s/cpu_s"] =
      benchmark::Counter(double(state.iterations()) * kSecondsPerIteration, benchmark::Counter::kIsRate);
}

void BM_GravisPlayer(benchmark::State& state, const char* module) {
  pc::VirtualBackend backend(MODE13_DATA_DIR);
  backend.hashFrames = false;
  pc::Machine machine(backend);
  pc::SoundCards cards(machine);
  machine.Run([&] {
    // The || chain keeps the order device, module, playback, and stops at the first step that does
    // not return 1.
    if (InitSoundDevice(kDeviceGravis, 0x220) != 1 || LoadModule(module) != 1 ||
        StartPlayback(kShowMixRate) != 1) {
      state.SkipWithError((std::string("cannot play ") + module).c_str());
      return;
    }
    // The delay is in milliseconds, 10 * 1000 = 10000 an iteration; the music is not restarted
    // between iterations.
    for (auto _ : state) pc::Delay(kSecondsPerIteration * 1000);
    StopPlayback();
  });
  ReportRate(state);
}
BENCHMARK_CAPTURE(BM_GravisPlayer, demomod, "demomod.mod")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GravisPlayer, brutal, "brutal.mod")->Unit(benchmark::kMillisecond);

#ifdef MODE13_HAVE_OPENMPT
// A file that cannot be opened gives an empty vector, not an error.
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

void BM_OpenMptStereo44100Linear(benchmark::State& state, const char* module) {
  const std::vector<char> bytes = ReadFile(std::string(MODE13_DATA_DIR) + "/" + module);
  openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (!mod) {
    state.SkipWithError((std::string("libopenmpt cannot read ") + module).c_str());
    return;
  }
  // -1 repeats the song for ever, so later iterations still render music however many the library
  // runs.
  openmpt_module_set_repeat_count(mod, -1);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);   // linear
  std::vector<std::int16_t> buffer(2 * 4410);
  for (auto _ : state) {
    // 10 * 10 = 100 blocks of 4410 frames, a tenth of a second each at 44100 Hz, make the ten
    // seconds that ReportRate counts.
    for (int block = 0; block < kSecondsPerIteration * 10; ++block)
      openmpt_module_read_interleaved_stereo(mod, 44100, 4410, buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
  openmpt_module_destroy(mod);
  ReportRate(state);
}
BENCHMARK_CAPTURE(BM_OpenMptStereo44100Linear, demomod, "demomod.mod")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenMptStereo44100Linear, brutal, "brutal.mod")->Unit(benchmark::kMillisecond);
#endif

}  // namespace
