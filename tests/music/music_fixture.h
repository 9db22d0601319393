// music_fixture.h: a song loaded on a virtual-time PC, with the song state reset as
// StartPlayback resets it but no timer running, so that a test can step the sequencer one
// tick at a time and look at every channel between ticks.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "music/module.h"
#include "music/player.h"
#include "music/sb_mixer.h"
#include "music/sequencer.h"
#include "music/song_state.h"
#include "tests/music/mod_writer.h"
#include "tests/support/virtual_pc.h"

namespace test {

// Loads `writer` for the port DAC (no card needed) and runs `body` on the machine.
inline void WithSong(const ModWriter& writer, const std::string& name, const std::function<void()>& body) {
  VirtualPc pc(writer.WriteTo(name));
  pc.Run([&] {
    ResetSongModel();
    ASSERT_EQ(InitSoundDevice(kDevicePortDac, kPortDacPort), 1);
    ASSERT_EQ(LoadModule("test.mod"), 1) << LoadModuleError();
    MixRate = kShowMixRate;
    TempoBase = SamplesPerTick = kShowMixRate / 50;
    BuildStepTable();
    ResetSongState();
    ResetMixChannels();
    TickCountdown = 1;
    ResetSongPositionHistory(SequencerPosition, SequencerRow);
    body();
  });
  for (const std::string& e : pc.errors) ADD_FAILURE() << e;
}

// The (position, row) of every row the sequencer starts in `ticks` ticks.
inline std::vector<std::pair<int, int>> RowsPlayed(int ticks) {
  std::vector<std::pair<int, int>> rows;
  std::uint32_t seen = LastRowStart.rows;
  for (int t = 0; t < ticks; ++t) {
    SequencerTick();
    if (LastRowStart.rows != seen) {
      seen = LastRowStart.rows;
      rows.emplace_back(LastRowStart.position, LastRowStart.row);
    }
  }
  return rows;
}

// Period 0 is no note; these are row 0 of the period table.
constexpr std::uint16_t kC2 = 428, kD2 = 381, kC3 = 214;

}  // namespace test
