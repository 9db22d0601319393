// gus_driver.h: the Gravis Ultrasound driver (the card it drives is the emulated PC's,
// platform/pc/cards/gus.h). The card's own synthesizer plays the samples: the loader copies
// them into the card's memory, and during playback voices 0 to 3, one per channel, are given
// their addresses, loop mode, frequency, volume and pan by the sequencer's device operations,
// one tick per timer interrupt (50 a second at tempo 125).
//
// Ports, relative to PortBase (2x0h):
//   +000h  mix control      +102h voice select     +103h register select
//   +104h  data low (16)    +105h data high (8)    +107h card memory data
// Card memory: addresses 0..15 hold a silent block of zero bytes that empty samples point
// at; the samples follow from address 16 in module order.
#pragma once

#include <cstdint>

#include "platform/pc.h"

constexpr std::uint32_t kCardMemoryBytes = 1u << 20;  // the card: 1 MB, 20-bit addresses
constexpr std::uint32_t kCardSilentBytes = 16;
constexpr std::uint32_t kStagingBytes = 65528;

extern std::uint16_t GusRate;           // the synthesizer's output rate, Hz (14 voices)
extern const std::uint8_t PanTable[4];  // each channel's voice: 0 and 3 left, 1 and 2 right
extern std::uint32_t CardNextFree;      // while loading: the next free card address
extern std::uint8_t* StagingBuffer;     // while loading: kStagingBytes of main memory

// Register and memory access (PortBase must be set).
void GusWriteByte(std::uint8_t reg, std::uint8_t value);
void GusWriteWord(std::uint8_t reg, std::uint16_t value);
void GusSelectVoice(std::uint8_t voice);
void GusPoke(std::uint32_t address, std::uint8_t value);
std::uint8_t GusPeek(std::uint32_t address);
// Copies `count` bytes to consecutive card addresses from `address`, interrupts off.
void GusUpload(const std::uint8_t* source, std::uint32_t address, std::uint32_t count);
// An address register pair (02h start, 04h end, 0Ah current) at a whole card address.
void GusSetAddress(std::uint8_t reg, std::uint32_t address);

// A wait of a little more than 6 timer counts on counter 0, which it leaves running at the
// count B4B4h (about 25.8 interrupts a second) until it is next programmed.
void GusDelay();
// Holds the synthesizer in reset, then runs it with every voice and ramp stopped.
void GusReset();
// Keeps `port` as PortBase, resets the card and tests card address 0: 1 when a card answered.
std::uint16_t GusInit(std::uint16_t port);

// On the selected voice. Period 0 writes nothing.
void GusSetFrequency(std::uint16_t period);
void GusSetVolume(std::uint16_t volume);

// LoadModule's sample data on the Gravis Ultrasound: the silent block, then each sample's
// Length bytes (read from `dataOffset` on; sample i takes fileLength[i] bytes of the file)
// uploaded through the StagingBuffer, with the card addresses set. 0 and *why when there is
// not memory enough for the StagingBuffer or the samples do not fit the card.
std::uint16_t GusLoadSamples(pc::File* file, std::uint32_t dataOffset, const std::uint32_t* fileLength,
                             const char** why);

// Playback (from player control): StartPlayback's card setup after the song state is reset,
// and the timer interrupt handler it installs.
void GusStartPlayback();
void GusTickHandler();

// The Gravis Ultrasound side of the sequencer's device operations (device_ops.h); voice ch
// is selected before each.
void GusStartSample(int ch);
void GusApplyPeriod(int ch, std::int16_t period);
void GusSetSampleOffset(int ch, std::uint16_t offset);
void GusSetTempo(std::uint16_t tempo);
void GusApplyVolume(int ch);
