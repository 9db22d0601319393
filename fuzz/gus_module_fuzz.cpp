// Fuzz target for the Gravis Ultrasound path: any bytes as a module, loaded onto the card
// (its samples uploaded through the DRAM ports) and, when it loads, played for a fifth of a
// second of machine time: the timer interrupt's sequencer ticks program the GF1's voices,
// which render 44.1 kHz stereo. Nothing may read or write outside the song model's blocks or
// the card's megabyte. The card is found and reset once (its 3001 reset delays were nine
// tenths of a run); each input ends with StopPlayback, which resets it for the next.
#include <cstdint>

#include "fuzz/reader_fixture.h"
#include "music/module.h"
#include "music/player.h"
#include "music/song_state.h"
#include "platform/pc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunOnFile(
      "fuzz.mod", data, size,
      [] {
        static const bool found = InitSoundDevice(kDeviceGravis, 0x220) == 1;
        if (!found) return;
        ResetSongModel();
        if (LoadModule("fuzz.mod") != 1) return;
        if (StartPlayback(kShowMixRate) != 1) return;
        pc::Delay(200);
        StopPlayback();
      },
      true);
  return 0;
}
