// Fuzz target for LoadModule: any bytes as a module file, loaded for the mixed devices and,
// when it loads, played for 200 ticks through the sequencer and the mixer. Nothing may read
// or write outside the song model's blocks (AddressSanitizer watches every heap block of
// the emulated PC on its own host allocation).
#include <cstdint>

#include "fuzz/reader_fixture.h"
#include "music/module.h"
#include "music/player.h"
#include "music/sb_mixer.h"
#include "music/sequencer.h"
#include "music/song_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunOnFile("fuzz.mod", data, size, [] {
    ResetSongModel();
    InitSoundDevice(kDevicePortDac, kPortDacPort);
    if (LoadModule("fuzz.mod") != 1) return;
    MixRate = kShowMixRate;
    TempoBase = SamplesPerTick = kShowMixRate / 50;
    BuildStepTable();
    ResetSongState();
    ResetMixChannels();
    ResetSongPositionHistory(SequencerPosition, SequencerRow);
    for (int tick = 0; tick < 200; ++tick) {
      SequencerTick();
      for (int i = 0; i < 8; ++i) MixOneSample();
    }
  });
  return 0;
}
