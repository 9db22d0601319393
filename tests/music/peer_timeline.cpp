/*
 * Plays one module through three players and turns each run into a list of rows with the tick at
 * which each began, so that the lists can be compared. Each player is stepped a tick at a time,
 * and its position goes to Add, which drops repeats. A module that fails to load gives an empty
 * list, and only our own player can say why.
 */
#include "tests/music/peer_timeline.h"

#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/music/music_fixture.h"

namespace test {

std::string Describe(const TimelineRow& r) {
  return "(" + std::to_string(r.order) + ", " + std::to_string(r.row) + ", " + std::to_string(r.ticks) + ")";
}

namespace {
// The first tick seen on a row is the one kept: at speed 6, calls for ticks 0 to 5 leave one entry
// with 0, and the next row enters with 6.
void Add(Timeline& t, int order, int row, long ticks) {
  if (!t.empty() && t.back().order == order && t.back().row == row) return;
  t.push_back({order, row, ticks});
}
}  // namespace

Timeline OurTimeline(const std::string& path, std::size_t rows, std::string* error) {
  Timeline t;
  const std::filesystem::path p(path);
  pc::MachineConfig config;
  config.heapBytes = 4u << 20;
  VirtualPc pc(p.parent_path().string(), config);
  pc.Run([&] {
    ResetSongModel();
    InitSoundDevice(kDevicePortDac, kPortDacPort);
    if (LoadModule(p.filename().string().c_str()) != 1) {
      if (error) *error = LoadModuleError();
      return;
    }
    MixRate = kShowMixRate;
    TempoBase = SamplesPerTick = kShowMixRate / 50;
    BuildStepTable();
    ResetSongState();
    ResetMixChannels();
    std::uint32_t seen = 0;
    // The tick cap ends the run when a song stops reaching new rows, since t would then never grow
    // to the size asked for.
    for (long tick = 0; t.size() < rows && tick < 2000000; ++tick) {
      SequencerTick();
      if (LastRowStart.rows != seen) {
        seen = LastRowStart.rows;
        Add(t, LastRowStart.position, LastRowStart.row, long(LastRowStart.ticksBefore));
      }
    }
  });
  // An error that stopped the run replaces any load message; rows gathered before it are still
  // returned.
  if (error && !pc.errors.empty()) *error = pc.errors.front();
  return t;
}

Timeline XmpTimeline(const std::string& path, std::size_t maxRows) {
  Timeline t;
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module(ctx, const_cast<char*>(path.c_str())) != 0) {
    xmp_free_context(ctx);
    return t;
  }
  xmp_start_player(ctx, 8000, XMP_FORMAT_MONO);
  xmp_frame_info fi;
  for (long tick = 0; t.size() < maxRows && xmp_play_frame(ctx) == 0; ++tick) {
    xmp_get_frame_info(ctx, &fi);
    // Checked before Add, so the first row of the second pass is not recorded.
    if (fi.loop_count > 0) break;
    Add(t, fi.pos, fi.row, tick);
  }
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return t;
}

Timeline OpenmptTimeline(const std::string& path, std::size_t maxRows) {
  Timeline t;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (!mod) return t;
  openmpt_module_set_repeat_count(mod, 0);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  // At 8000 Hz and tempo 125 a tick is exactly 160 frames: one read is one tick.
  constexpr int kRate = 8000, kTickFrames = 160;
  std::int16_t buffer[kTickFrames];
  bool ticksValid = true;
  for (long tick = 0; t.size() < maxRows; ++tick) {
    if (openmpt_module_read_mono(mod, kRate, kTickFrames, buffer) == 0) break;
    // At tempo 150 a tick would be 133.3 frames, so reads and ticks part. The count cannot be
    // recovered afterwards, so the flag stays false even if 125 returns, and later rows carry -1.
    if (openmpt_module_get_current_tempo(mod) != 125) ticksValid = false;
    Add(t, openmpt_module_get_current_order(mod), openmpt_module_get_current_row(mod), ticksValid ? tick : -1);
  }
  openmpt_module_destroy(mod);
  return t;
}

}  // namespace test
