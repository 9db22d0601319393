// sequencer.h: the pattern sequencer. One SequencerTick per tick, from the timer interrupt
// (the Sound Blaster and port DAC mixers run it every SamplesPerTick-th interrupt, the
// Gravis Ultrasound driver on every interrupt). It walks the order list and the patterns,
// starts notes, runs the effects, and leaves each channel a period and a volume that the
// device operations hand to the sound device.
#pragma once

#include <cstdint>

#include "music/module.h"

struct ChannelState {
  std::int16_t Period;     // base pitch before vibrato and arpeggio
  std::int16_t Volume;     // 0..64
  std::int16_t MixVolume;  // MasterVolume x Volume / 64 while Active, else 0
  std::int16_t PortaTarget;
  std::uint16_t PortaSpeed;
  std::uint16_t LoopStartRow;
  std::int16_t LoopCount;       // -1: no pattern loop running
  std::uint16_t CurrentSample;  // 0..30
  std::uint16_t PendingSample;  // the last sample number given in this channel, less 1
  std::uint16_t Note;           // note index 0..35 of the last note started
  std::uint16_t VibratoPos, VibratoSpeed, VibratoDepth;
  std::uint16_t TremoloPos, TremoloSpeed, TremoloDepth;
  bool Active;  // a note started and (mixed devices) its sample has not run out
};

extern ChannelState Channels[kChannels];
// The channels a listener silenced (bit n: channel n), by the module player's keys; the show
// never sets it. A muted channel plays on unheard: its MixVolume stays 0.
extern volatile std::uint8_t MutedChannels;

// The song position as the sequencer has it: the row just mixed. SongPosition and SongRow
// (song_state.h) are the same words as they are being heard.
extern std::uint16_t SequencerPosition;  // 0xFFFF before the first row
extern std::uint16_t SequencerRow;
extern std::uint16_t Speed;  // ticks per row, compared unsigned
// The tempo playing (125 until an Fxx of 32 or more sets another), on every device alike: the
// mixer turns it into samples per tick, the Gravis driver into the timer's rate.
extern std::uint16_t SongTempo;
extern std::uint16_t Tick;  // 0 is the row tick
extern std::uint16_t CurrentPattern;
extern std::uint16_t SavedSpeed;
extern bool PatternDelayActive;
extern PatternCell CurrentCell;

// One sine period of amplitude 255, for vibrato and tremolo.
extern const std::int16_t VibratoTable[64];

void SequencerTick();

// StartPlayback's reset of the song state and of the four channels (the mixer's channels
// are reset by the mixer). The first tick after it plays row 0 of position 0.
void ResetSongState();

// For the module player's row listing and the timeline tests: ticks run since
// ResetSongState, and the row tick most recently played.
struct RowStart {
  std::uint32_t rows;         // rows started so far
  std::uint32_t ticksBefore;  // ticks run before this row's first tick
  std::uint16_t position, pattern, row;
};
extern std::uint32_t SequencerTicks;
extern RowStart LastRowStart;
