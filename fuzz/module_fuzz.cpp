// Fuzz target for LoadModule: any bytes as a module file, loaded for the mixed devices and,
// when it loads, played for 200 ticks through the sequencer and the mixer. Nothing
// may read or write outside the song model's blocks (AddressSanitizer watches every heap
// block of the emulated PC on its own host allocation).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "music/module.h"
#include "music/player.h"
#include "music/sb_mixer.h"
#include "music/sequencer.h"
#include "music/song_state.h"
#include "platform/machine.h"
#include "platform/virtual_backend.h"

namespace {
std::string Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/mode13-module-fuzz-XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string folder = Folder();
  if (std::FILE* f = std::fopen((folder + "/fuzz.mod").c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  // One machine for every input; its heap starts empty each time, as at power-on.
  static pc::VirtualBackend backend(folder);
  static pc::Machine machine(backend);
  backend.hashFrames = false;
  machine.errorOutput = [](const std::string&) {};
  machine.heap.Reset(machine.config().heapBytes);
  for (auto& file : machine.openFiles)   // a load that ended in a read error left its file open
    if (file && file->handle) std::fclose(file->handle);
  machine.openFiles.clear();
  machine.Run([] {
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
