// sb_mixer.h: the software mixer of the Sound Blaster and the port DAC. The timer
// interrupts at MixRate; every interrupt mixes the four channels into one 8-bit sample and
// sends it to the DSP's direct output (Sound Blaster) or to the DAC's port, and every
// SamplesPerTick-th interrupt first runs a sequencer tick.
#pragma once

#include <cstdint>

#include "platform/pc.h"

extern std::uint16_t TempoBase;  // MixRate div 50: interrupts per tick at tempo 125
extern std::uint16_t SamplesPerTick;
extern std::uint16_t TickCountdown;  // interrupts left until the next tick
extern std::uint16_t DspPort;        // PortBase + 0Ch: status (bit 7 busy) and command
// The handlers' ports, looked up once when playback starts (FindMixPorts): the DSP's
// status and command port, the port DAC's byte (PortBase) and the interrupt controller's
// command port (the end of interrupt).
extern pc::PortHandle DspHandle, DacHandle, EoiHandle;
void FindMixPorts();

// A 16.16 step per period 0..1023: sample bytes advanced per output sample.
extern std::uint32_t StepTable[1024];

struct MixChannel {
  const std::int8_t* SampleData;  // the playing sample's bytes (none: nullptr)
  std::uint16_t DataLength;       // bytes behind SampleData: nothing past them is read
  // The 16.16 read position and step, each fraction first: the advance of the position by
  // the step (the fraction's carry into the integer part, both wrapping at 16 bits) is one
  // 32-bit addition of the pair, which the compiler makes one load, add and store.
  std::uint16_t Fraction;
  std::uint16_t Position;
  std::uint16_t StepFrac, StepInt;
  std::uint16_t PlayLimit;  // where the sample ends or loops
};
extern MixChannel MixChannels[4];

// 1 when a DSP answers 0AAh at `port` within 100 reset pulses.
std::uint16_t ResetDsp(std::uint16_t port);
// Sends a command or data byte once the DSP is ready. The wait is bounded: a DSP that
// stays busy for 1000 status reads (about a millisecond) loses the byte.
void DspWrite(std::uint8_t value);
void BuildStepTable();
void ResetMixChannels();

void SbMixHandler();
void DacMixHandler();
void SampleEnded(int ch);

// The mixed devices' side of the sequencer's device operations.
void MixStartSample(int ch);
void MixApplyPeriod(int ch, std::int16_t period);
void MixSetSampleOffset(int ch, std::uint16_t offset);
void MixSetTempo(std::uint16_t tempo);
// The mix arithmetic of one interrupt (four channels, advance, end of sample): the output
// byte, 128 for silence.
std::uint8_t MixOneSample();
