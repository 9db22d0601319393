// song_state.h: the three words the music player shares with the main program. Each is one
// 16-bit word read and written whole; the main program and the timer interrupt run on one
// CPU, so no lock is needed.
//
// SongPosition and SongRow are the position being heard: the sequencer runs ahead of the
// loudspeaker by what the host still has queued, so the player keeps a short history of its
// positions, stamped with the machine time of the tick that made them, and publishes each
// one when the sound of that moment is leaving the speakers (pc::HeardTime). In virtual
// time that is the moment of the tick itself, and the words change exactly as the
// sequencer changes them.
#pragma once

#include <cstdint>

extern volatile std::uint16_t SongPosition;  // order-list index; 0xFFFF before the first row
extern volatile std::uint16_t SongRow;       // row of the playing pattern
extern volatile std::uint16_t MasterVolume;  // 0..64, scales every channel

// The player's side, from the timer interrupt. RecordSongPosition: the position at the end
// of a tick (the sequencer's). PublishHeardSongPosition: on every interrupt, publishes the
// recorded positions whose time is now being heard. ResetSongPositionHistory: StartPlayback
// publishes its start position at once; FlushSongPositionHistory: StopPlayback publishes
// the last one.
void RecordSongPosition(std::uint16_t position, std::uint16_t row);
void PublishHeardSongPosition();
void ResetSongPositionHistory(std::uint16_t position, std::uint16_t row);
void FlushSongPositionHistory();
