// player.h: the music player's face to the rest of the show: the sound device, the module,
// starting and stopping playback, and the timer programming that goes with it.
//
// The show calls, in this order: InitSoundDevice, LoadModule, StartPlayback; while the
// music plays it reads SongPosition and SongRow and may write MasterVolume (song_state.h);
// then StopPlayback. Every operation answers 1 for success and 0 for failure; the show
// goes on either way, and StartPlayback refuses (0) unless the last InitSoundDevice and
// LoadModule both succeeded, so that a missing card or a broken module only costs the music.
#pragma once

#include <cstdint>

#include "music/song_state.h"

// Sound devices (DeviceKind).
constexpr std::uint16_t kDevicePortDac = 0;  // an 8-bit DAC at an I/O port (PortBase)
constexpr std::uint16_t kDeviceSoundBlaster = 1;
constexpr std::uint16_t kDeviceGravis = 2;

constexpr std::uint16_t kShowMixRate = 22000;  // what the show passes to StartPlayback
constexpr std::uint16_t kPortDacPort = 0x378;  // the port DAC on our PC (the printer port)

extern std::uint16_t DeviceKind;  // 0 port DAC, 1 Sound Blaster, 2 Gravis Ultrasound
extern std::uint16_t PortBase;    // the card's base port; for the port DAC the DAC's port
extern std::uint16_t MixRate;     // Hz, as given to StartPlayback

// 1 when the device answers at the port (kind 1: a DSP reset gives 0AAh; kind 0: always);
// 0 otherwise, and for an unknown kind (DeviceKind then stays as it was). Sets
// MasterVolume to 64.
std::uint16_t InitSoundDevice(std::uint16_t kind, std::uint16_t port);

// Reads a four-channel MOD file (31 samples "M.K."/"FLT4", or 15 samples with no mark) from
// the data folder into the song model (module.h). 1 loaded, 0 refused; LoadModuleError()
// then says why. A file that ends early stops the program with the run time's read error.
// Call with playback stopped, after InitSoundDevice.
std::uint16_t LoadModule(const char* fileName);
const char* LoadModuleError();  // "" after a successful load

// Starts the song from position 0 at `rate` interrupts a second (Sound Blaster and port
// DAC: one output sample each). 0 and nothing started: no ready device or no loaded module,
// a Sound Blaster rate above 44000 Hz, or a rate below 50 Hz (no interrupt per tick).
std::uint16_t StartPlayback(std::uint16_t rate);
// Puts back the timer rate, the timer vector and the DOS clock; silences the card.
// Nothing happens when nothing plays.
void StopPlayback();
bool Playing();

// The timer: counter 0 at `hz` interrupts a second (a count that does not fit 16 bits
// becomes 0, the slowest rate, 18.2 Hz), and back to the BIOS's 18.2 Hz.
void SetTimerRate(std::uint16_t hz);
void ResetTimerRate();
// Sets the DOS date and time from the real-time clock (the BIOS clock stood still while
// the player owned the timer interrupt).
void RestoreClockFromRtc();
