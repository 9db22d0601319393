#include "music/song_state.h"

volatile std::uint16_t SongPosition = 0xFFFF;
volatile std::uint16_t SongRow = 63;
volatile std::uint16_t MasterVolume = 64;
