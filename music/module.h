// module.h: the song model that LoadModule (player.h) fills from a MOD file and that the
// sequencer and the mixers play. One song is held at a time; nothing writes it during
// playback.
#pragma once

#include <cstdint>

struct SampleInfo {
  std::uint16_t Length;      // bytes of sample data kept
  std::uint16_t LoopStart;   // bytes from the first byte
  std::uint16_t LoopLength;  // bytes
  std::uint8_t Finetune;     // 0..15: the row of PeriodTable for this sample's notes
  std::uint8_t Volume;       // 0..64: the default volume
  bool Looped;               // LoopLength >= 3
  std::uint16_t PlayEnd;     // Sound Blaster, port DAC: where playback ends or loops
  const std::int8_t* Data;   // Sound Blaster, port DAC: Length signed bytes (or none)
  // Gravis Ultrasound: first byte, loop start and last byte in the card's memory.
  std::uint32_t CardStart, CardLoopStart, CardEnd;
};

// A pattern cell after loading: the period has become a note number.
struct PatternCell {
  std::uint8_t Sample;  // 0 none, 1..31
  std::uint8_t Note;    // 0 none, 1..36: note index + 1 into a row of PeriodTable
  std::uint8_t Effect;  // 0..15
  std::uint8_t Param;
};

constexpr int kMaxPatterns = 100;
constexpr int kRowsPerPattern = 64;
constexpr int kChannels = 4;
constexpr std::uint32_t kPatternBytes = kRowsPerPattern * kChannels * 4;  // 1024
constexpr std::uint32_t kMaxSampleBytes = 65528;                          // the largest block a sample is kept in

extern char SongTitle[20];
extern std::uint16_t SampleCount;  // 15 or 31
extern SampleInfo Samples[31];
extern std::uint8_t SongLength;  // used OrderTable entries, 1..128
extern std::uint8_t OrderTable[128];
extern std::uint16_t PatternCount;           // 1 + the largest OrderTable byte
extern PatternCell* Patterns[kMaxPatterns];  // 64 rows x 4 cells each, in the file's order

// The ProTracker finetune period table: 16 rows of 36 Amiga periods, row f for finetune f
// (0..7 = 0..+7, 8..15 = -8..-1), indexed 36 x Finetune + note index.
constexpr int kPeriodTableSize = 16 * 36;
// The Amiga's clock that a period divides (PAL, in Hz): a note's rate is kAmigaClockHz / period.
constexpr std::uint32_t kAmigaClockHz = 3546836;
extern const std::uint16_t PeriodTable[kPeriodTableSize];

// Whether the last LoadModule succeeded for the device it loaded for; a new device clears it.
// StartPlayback plays only a module that is ready.
extern bool ModuleReady;

// The song model as at the program's start (all zero, no blocks). Records past a 15-sample
// module's SampleCount keep an earlier module's samples, whose blocks live as long as the
// machine does; a host that runs the player on a new machine in the same process (tests,
// fuzzing) starts each machine with this.
void ResetSongModel();

// The note number (1..36) of an Amiga period, by row 0 of PeriodTable; 0 for no period or
// one below 113.
std::uint8_t NoteOfPeriod(std::uint16_t period);
