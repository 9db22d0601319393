// The sequencer, one tick at a time, on small modules written for each effect. Each test's
// comment says what its rows exercise.
#include <gtest/gtest.h>

#include "tests/music/music_fixture.h"

namespace {

using test::kC2;
using test::kC3;
using test::kD2;
using test::ModWriter;
using test::RowsPlayed;
using test::WithSong;

// Sample 1: 2048 bytes of square wave, looped over the whole, volume 64; sample 2: the same
// at volume 20.
ModWriter Base() {
  ModWriter w;
  w.samples[0].data = test::Square(2048);
  w.samples[0].loopStart = 0;
  w.samples[0].loopLength = 1024;
  w.samples[1] = w.samples[0];
  w.samples[1].volume = 20;
  return w;
}

std::uint32_t StepNow(int ch) { return std::uint32_t(MixChannels[ch].StepInt) << 16 | MixChannels[ch].StepFrac; }

TEST(Sequencer, TheFirstTickPlaysRowZeroOfPositionZero) {
  ModWriter w = Base();
  w.Cell(0, 0, 0, kC2, 1);
  WithSong(w, "first-tick", [] {
    EXPECT_EQ(SequencerPosition, 0xFFFF);
    EXPECT_EQ(SequencerRow, 63);
    EXPECT_EQ(SongPosition, 0xFFFF);
    EXPECT_EQ(SongRow, 63);
    SequencerTick();
    PublishHeardSongPosition();  // what the handler does after the tick
    EXPECT_EQ(SequencerPosition, 0);
    EXPECT_EQ(SequencerRow, 0);
    EXPECT_EQ(Tick, 0);
    EXPECT_EQ(Channels[0].Period, 428);
    EXPECT_EQ(Channels[0].Volume, 64);
    EXPECT_EQ(Channels[0].MixVolume, 64);
    EXPECT_EQ(SongPosition, 0);  // heard at once in virtual time
    EXPECT_EQ(SongRow, 0);
  });
}

TEST(Sequencer, PatternBreakD32ReadsRow95ThenPlaysRow32OfTheNextPosition) {
  // Row 0: D32. The rest of row 0 shows row 95; the next row tick plays position 1, row 32.
  ModWriter w = Base();
  w.orders = {0, 1};
  w.Cell(0, 0, 0, 0, 0, 0xD, 0x32);
  w.Cell(1, 0, 0, 0, 0);
  WithSong(w, "d32", [] {
    SequencerTick();
    PublishHeardSongPosition();
    EXPECT_EQ(SequencerRow, 95);
    EXPECT_EQ(SongRow, 95);
    const auto rows = RowsPlayed(6);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], std::make_pair(1, 32));
  });
}

TEST(Sequencer, PatternBreakPastRow63BreaksToRowZero) {
  // Row 0: D70 (row 70 is outside the pattern): the next position starts at row 0.
  ModWriter w = Base();
  w.orders = {0, 1};
  w.Cell(0, 0, 0, 0, 0, 0xD, 0x70);
  WithSong(w, "d70", [] {
    SequencerTick();
    EXPECT_EQ(SequencerRow, 63);
    const auto rows = RowsPlayed(6);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], std::make_pair(1, 0));
  });
}

TEST(Sequencer, PositionJumpsWrapAndShowTheirTransientPosition) {
  // A song of five positions; row 0 of the last jumps to 5 (B05), which is position 0.
  ModWriter w = Base();
  w.orders = {0, 0, 0, 0, 1};
  w.Cell(0, 0, 0, 0, 0, 0xB, 0x04);  // positions 0..3 jump straight to 4
  w.Cell(1, 0, 0, 0, 0, 0xB, 0x05);
  WithSong(w, "b05", [] {
    const auto rows = RowsPlayed(1 + 6 + 6);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], std::make_pair(4, 0));
    EXPECT_EQ(rows[2], std::make_pair(0, 0));
  });
  // B00 reads as position 0xFFFF, row 63 until the next row tick.
  ModWriter b00 = Base();
  b00.Cell(0, 0, 0, 0, 0, 0xB, 0x00);
  WithSong(b00, "b00", [] {
    SequencerTick();
    PublishHeardSongPosition();
    EXPECT_EQ(SongPosition, 0xFFFF);
    EXPECT_EQ(SongRow, 63);
    const auto rows = RowsPlayed(6);
    EXPECT_EQ(rows[0], std::make_pair(0, 0));
  });
}

TEST(Sequencer, PatternLoopE60E63PlaysRowsFourToTenFourTimes) {
  // Row 4: E60 sets the loop start; row 10: E63 jumps back three times.
  ModWriter w = Base();
  w.Cell(0, 4, 1, 0, 0, 0xE, 0x60);
  w.Cell(0, 10, 1, 0, 0, 0xE, 0x63);
  WithSong(w, "e6", [] {
    const auto rows = RowsPlayed(6 * (4 + 7 * 4 + 2));
    std::vector<int> got;
    for (const auto& r : rows) got.push_back(r.second);
    std::vector<int> want = {0, 1, 2, 3};
    for (int pass = 0; pass < 4; ++pass)
      for (int r = 4; r <= 10; ++r) want.push_back(r);
    want.push_back(11);
    want.push_back(12);
    EXPECT_EQ(got, want);
  });
}

TEST(Sequencer, PatternLoopFromRowZeroLeavesTheRowWordAt0xFFFF) {
  // Row 0: E60; row 1: E61. After row 1, the row word reads 0xFFFF; the next row is row 0
  // of the same position.
  ModWriter w = Base();
  w.orders = {0, 0};
  w.Cell(0, 0, 2, 0, 0, 0xE, 0x60);
  w.Cell(0, 1, 2, 0, 0, 0xE, 0x61);
  WithSong(w, "e60-row0", [] {
    RowsPlayed(7);
    EXPECT_EQ(SequencerRow, 0xFFFF);
    const auto rows = RowsPlayed(6);
    EXPECT_EQ(rows[0], std::make_pair(0, 0));
  });
}

struct TimedRow {
  int row;
  std::uint32_t ticksBefore;
};

std::vector<TimedRow> RowTicks(int ticks) {
  std::vector<TimedRow> out;
  std::uint32_t seen = LastRowStart.rows;
  for (int t = 0; t < ticks; ++t) {
    SequencerTick();
    if (LastRowStart.rows != seen) {
      seen = LastRowStart.rows;
      out.push_back({LastRowStart.row, LastRowStart.ticksBefore});
    }
  }
  return out;
}

TEST(Sequencer, PatternDelayAndSpeed) {
  struct Case {
    const char* name;
    std::vector<std::tuple<int, std::uint8_t, std::uint8_t>> row0;  // channel, effect, param
    std::vector<std::uint32_t> rowStarts;                           // ticks before rows 0, 1, 2, 3
  };
  const Case cases[] = {
      // EE2 at speed 6: row 0 lasts 18 ticks, row 1 is back at 6.
      {"ee2", {{0, 0xE, 0xE2}}, {0, 18, 24, 30}},
      // Two delays in one row: the highest channel's (EE2) wins; speed 6 after.
      {"ee1-ee2", {{0, 0xE, 0xE1}, {1, 0xE, 0xE2}}, {0, 18, 24, 30}},
      // F00 leaves the speed at 6 (a speed of 0 would make every tick a row tick).
      {"f00", {{0, 0xF, 0x00}}, {0, 6, 12, 18}},
      // F03 then F00 in a later channel: still speed 3.
      {"f03-f00", {{0, 0xF, 0x03}, {2, 0xF, 0x00}}, {0, 3, 6, 9}},
      // F03 then EE1 in a later channel: the delay multiplies the new speed.
      {"f03-ee1", {{0, 0xF, 0x03}, {3, 0xE, 0xE1}}, {0, 6, 9, 12}},
  };
  for (const Case& c : cases) {
    ModWriter w = Base();
    for (const auto& [ch, effect, param] : c.row0) w.Cell(0, 0, ch, 0, 0, effect, param);
    WithSong(w, c.name, [&c] {
      const auto rows = RowTicks(int(c.rowStarts.back()) + 1);
      ASSERT_GE(rows.size(), c.rowStarts.size()) << c.name;
      for (std::size_t i = 0; i < c.rowStarts.size(); ++i) {
        EXPECT_EQ(rows[i].row, int(i)) << c.name;
        EXPECT_EQ(rows[i].ticksBefore, c.rowStarts[i]) << c.name << " row " << i;
      }
    });
  }
}

TEST(Sequencer, VolumeEffects) {
  struct Case {
    const char* name;
    std::uint8_t effect1, param1;  // on row 1 (row 0 starts C-2 with sample 1 at C-effect 32)
    int volumeAfterRow1;
  };
  const Case cases[] = {
      {"a12", 0xA, 0x12, 32 + 5},                          // both nibbles: up by x on each of ticks 1..5
      {"a02", 0xA, 0x02, 32 - 10},                         // down by 2
      {"a0f", 0xA, 0x0F, 0},                               // held at 0
      {"af0", 0xA, 0xF0, 64},                              // held at 64
      {"c50", 0xC, 0x50, 64},                              // 80 is taken as 64
      {"ea5", 0xE, 0xA5, 37},                              // fine up on the row tick only
      {"eb5", 0xE, 0xB5, 27},      {"ec2", 0xE, 0xC2, 0},  // cut from tick 2
  };
  for (const Case& c : cases) {
    ModWriter w = Base();
    w.Cell(0, 0, 0, kC2, 1, 0xC, 32);
    w.Cell(0, 1, 0, 0, 0, c.effect1, c.param1);
    WithSong(w, c.name, [&c] {
      RowsPlayed(12);
      EXPECT_EQ(Channels[0].Volume, c.volumeAfterRow1) << c.name;
      EXPECT_EQ(Channels[0].MixVolume, c.volumeAfterRow1) << c.name;
    });
  }
  // EA5 on volume 62 gives 64.
  ModWriter w = Base();
  w.Cell(0, 0, 0, kC2, 1, 0xC, 62);
  w.Cell(0, 1, 0, 0, 0, 0xE, 0xA5);
  WithSong(w, "ea5-62", [] {
    RowsPlayed(7);
    EXPECT_EQ(Channels[0].Volume, 64);
  });
}

TEST(Sequencer, MasterVolumeScalesFromTheNextTick) {
  ModWriter w = Base();
  w.Cell(0, 0, 0, kC2, 1);
  WithSong(w, "master", [] {
    SequencerTick();
    EXPECT_EQ(Channels[0].MixVolume, 64);
    MasterVolume = 32;
    SequencerTick();
    EXPECT_EQ(Channels[0].MixVolume, 32);
    MasterVolume = 0;
    SequencerTick();
    EXPECT_EQ(Channels[0].MixVolume, 0);
    MasterVolume = 64;
  });
}

TEST(Sequencer, ArpeggioRunsIntoTheNextFinetuneRowAndStopsAtTheTableEnd) {
  // Row 0: note index 30 (period 151) with 037.
  ModWriter w = Base();
  w.Cell(0, 0, 0, 151, 1, 0x0, 0x37);
  WithSong(w, "arp", [] {
    SequencerTick();
    const std::uint32_t expected[] = {StepTable[127], StepTable[802], StepTable[151], StepTable[127], StepTable[802]};
    for (std::uint32_t step : expected) {
      SequencerTick();
      EXPECT_EQ(StepNow(0), step);
    }
    EXPECT_EQ(Channels[0].Period, 151);
  });
  // Finetune row 15, top note (114) with 0FF: entry 590 is past the table: its last entry.
  ModWriter last = Base();
  last.samples[0].finetune = 15;
  last.Cell(0, 0, 0, 113, 1, 0x0, 0xFF);
  WithSong(last, "arp-end", [] {
    SequencerTick();
    EXPECT_EQ(Channels[0].Period, 114);
    SequencerTick();
    EXPECT_EQ(StepNow(0), StepTable[114]);
  });
}

TEST(Sequencer, PortamentosAndVibrato) {
  struct Case {
    const char* name;
    std::uint16_t period0;
    std::uint16_t period1;  // a note on row 1 (0: none)
    std::uint8_t effect1, param1;
    std::vector<int> periods;   // Period after each tick of row 1
    std::vector<int> applied;   // the period whose step is applied after each tick (0: Period)
    std::uint8_t finetune = 0;  // sample 1's
  };
  const Case cases[] = {
      {"1xx", kC3, 0, 0x1, 0x40, {214, 150, 113, 113, 113, 113}, {}},
      {"2xx", 808, 0, 0x2, 0x20, {808, 840, 856, 856, 856, 856}, {}},
      {"e13", kC2, 0, 0xE, 0x13, {425, 425, 425, 425, 425, 425}, {}},
      {"e23", kC2, 0, 0xE, 0x23, {431, 431, 431, 431, 431, 431}, {}},
      // Tone portamento towards D-2 (381) at 16 a tick, held at the target.
      {"3xx", kC2, kD2, 0x3, 0x10, {428, 412, 396, 381, 381, 381}, {}},
      // Towards a lower note, the period rising from D-2 (381) to C-2 (428): held exactly at
      // the target too (413 + 16 would pass it).
      {"3xx-down", kD2, kC2, 0x3, 0x10, {381, 397, 413, 428, 428, 428}, {}},
      // The same with a sample of finetune +4: C-2 starts at its row's 416, and the target
      // is still the finetune-0 D-2 (381), not the sample's own row (370).
      {"3xx-finetune", kC2, kD2, 0x3, 0x10, {416, 400, 384, 381, 381, 381}, {}, 4},
      // Vibrato speed 4, depth 8: 0, 97*8/128, 180*8/128, 235*8/128 ... on top of 428.
      {"4xy", kC2, 0, 0x4, 0x48, {428, 428, 428, 428, 428, 428}, {0, 428, 434, 439, 442, 443}},
  };
  for (const Case& c : cases) {
    ModWriter w = Base();
    w.samples[0].finetune = c.finetune;
    w.Cell(0, 0, 0, c.period0, 1);
    w.Cell(0, 1, 0, c.period1, 0, c.effect1, c.param1);
    WithSong(w, c.name, [&c] {
      RowsPlayed(6);
      for (std::size_t t = 0; t < c.periods.size(); ++t) {
        SequencerTick();
        EXPECT_EQ(Channels[0].Period, c.periods[t]) << c.name << " tick " << t;
        if (!c.applied.empty() && c.applied[t]) {
          EXPECT_EQ(StepNow(0), StepTable[c.applied[t]]) << c.name << " tick " << t;
        }
      }
    });
  }
}

TEST(Sequencer, TonePortamentoWithoutSampleOnlyMovesTheTarget) {
  // Row 0: C-2 on sample 1; row 1: D-2 with 300 and no sample: the sample plays on.
  ModWriter w = Base();
  w.Cell(0, 0, 0, kC2, 1);
  w.Cell(0, 1, 0, kD2, 0, 0x3, 0x00);
  WithSong(w, "porta-keep", [] {
    RowsPlayed(6);
    for (int i = 0; i < 100; ++i) MixOneSample();
    const std::uint16_t before = MixChannels[0].Position;
    SequencerTick();  // row 1
    EXPECT_EQ(Channels[0].PortaTarget, 381);
    EXPECT_EQ(Channels[0].Period, 428);
    EXPECT_EQ(MixChannels[0].Position, before);
    EXPECT_EQ(Channels[0].CurrentSample, 0);
  });
}

TEST(Sequencer, NoteDelayAndRetrigger) {
  // ED3 with sample 2: its volume on the row tick, the note on tick 3.
  ModWriter w = Base();
  w.Cell(0, 0, 0, kC2, 1);
  w.Cell(0, 1, 0, kD2, 2, 0xE, 0xD3);
  WithSong(w, "ed3", [] {
    RowsPlayed(6);
    SequencerTick();
    EXPECT_EQ(Channels[0].Volume, 20);
    EXPECT_EQ(Channels[0].Period, 428);
    SequencerTick();
    SequencerTick();
    EXPECT_EQ(Channels[0].Period, 428);
    SequencerTick();  // tick 3
    EXPECT_EQ(Channels[0].Period, 381);
    EXPECT_EQ(Channels[0].CurrentSample, 1);
    EXPECT_EQ(MixChannels[0].Position, 0);
  });
  // ED0 never starts its note.
  ModWriter ed0 = Base();
  ed0.Cell(0, 0, 0, kC2, 1);
  ed0.Cell(0, 1, 0, kD2, 1, 0xE, 0xD0);
  WithSong(ed0, "ed0", [] {
    RowsPlayed(12);
    EXPECT_EQ(Channels[0].Period, 428);
  });
  // E93 and E90 on a row without a note do nothing.
  for (std::uint8_t param : {std::uint8_t(0x93), std::uint8_t(0x90)}) {
    ModWriter e9 = Base();
    e9.Cell(0, 0, 0, kC2, 1, 0xC, 30);
    e9.Cell(0, 1, 0, 0, 0, 0xE, param);
    WithSong(e9, "e9-no-note", [] {
      RowsPlayed(6);
      for (int i = 0; i < 50; ++i) MixOneSample();
      const std::uint16_t before = MixChannels[0].Position;
      RowsPlayed(5);
      EXPECT_EQ(MixChannels[0].Position, before);
      EXPECT_EQ(Channels[0].Volume, 30);
    });
  }
  // E93 with a note retriggers it on ticks 3 (and 0).
  ModWriter e93 = Base();
  e93.Cell(0, 0, 0, kC2, 1, 0xE, 0x93);
  WithSong(e93, "e93", [] {
    SequencerTick();
    for (int i = 0; i < 50; ++i) MixOneSample();
    SequencerTick();
    SequencerTick();
    EXPECT_NE(MixChannels[0].Position, 0);
    SequencerTick();
    EXPECT_EQ(MixChannels[0].Position, 0);
  });
}

TEST(Sequencer, TremoloSwingsAroundTheSampleDefaultVolume) {
  // Sample volume 40; row 0 sets volume 16 (C10); row 1: tremolo speed 4, depth 4.
  ModWriter w = Base();
  w.samples[0].volume = 40;
  w.Cell(0, 0, 0, kC2, 1, 0xC, 16);
  w.Cell(0, 1, 0, 0, 0, 0x7, 0x44);
  WithSong(w, "tremolo", [] {
    RowsPlayed(7);
    EXPECT_EQ(Channels[0].Volume, 16);
    const int want[] = {40, 40 + 97 * 4 / 64, 40 + 180 * 4 / 64, 40 + 235 * 4 / 64, 40 + 255 * 4 / 64};
    for (int v : want) {
      SequencerTick();
      EXPECT_EQ(Channels[0].Volume, v);
    }
  });
}

TEST(Sequencer, LaterTicksOfABreakRowRunTheRowsOwnEffectsOnlyWhenTheRowWordIsInThePattern) {
  // Channel 1 slides down by 4 on row 0. With D32 in channel 0 the row word leaves the
  // pattern (95): the played row's slide goes on. With B01 it reads 63, a row of the
  // pattern, whose (empty) cells are what the later ticks run: the slide stops.
  struct Case {
    const char* name;
    std::uint8_t effect, param;
    int volume;
  };
  for (const Case& c : {Case{"d32-slide", 0xD, 0x32, 32 - 20}, Case{"b01-slide", 0xB, 0x01, 32}}) {
    ModWriter w = Base();
    w.orders = {0, 0};
    w.Cell(0, 0, 0, 0, 0, c.effect, c.param);
    w.Cell(0, 0, 1, kC2, 1, 0xA, 0x04);
    w.Cell(0, 0, 2, 0, 0, 0xC, 0);
    w.samples[0].volume = 32;
    WithSong(w, c.name, [&c] {
      RowsPlayed(6);
      EXPECT_EQ(Channels[1].Volume, c.volume) << c.name;
    });
  }
}

TEST(Sequencer, SampleOffsetAndSampleNumberWithoutNote) {
  // Row 0: C-2 with 902 starts at byte 512; row 1: sample 2 alone resets the volume to 20
  // and plays nothing new.
  ModWriter w = Base();
  w.Cell(0, 0, 0, kC2, 1, 0x9, 0x02);
  w.Cell(0, 1, 0, 0, 2);
  WithSong(w, "offset", [] {
    SequencerTick();
    EXPECT_EQ(MixChannels[0].Position, 512);
    RowsPlayed(6);
    EXPECT_EQ(Channels[0].Volume, 20);
    EXPECT_EQ(Channels[0].CurrentSample, 0);
    EXPECT_EQ(Channels[0].PendingSample, 1);
  });
}

}  // namespace
