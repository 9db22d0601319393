// song_state.h: the three words the music player shares with the main program. Each is one
// 16-bit word read and written whole; the main program and the timer interrupt run on one
// CPU, so no lock is needed.
#pragma once

#include <cstdint>

extern volatile std::uint16_t SongPosition;   // order-list index; 0xFFFF before the first row
extern volatile std::uint16_t SongRow;        // row of the playing pattern
extern volatile std::uint16_t MasterVolume;   // 0..64, scales every channel
