// device_ops.h: the five operations through which the sequencer reaches the sound device,
// each a switch on DeviceKind: the mixed devices (Sound Blaster, port DAC: sb_mixer.h) and
// the Gravis Ultrasound (its voices). They run inside the timer interrupt.
#pragma once

#include <cstdint>

void SelectChannelVoice(int ch);                     // Gravis: voice ch before channel ch's work
void StartSample(int ch);                            // last step of a new note
void ApplyPeriod(int ch, std::int16_t period);       // every pitch change
void SetSampleOffset(int ch, std::uint16_t offset);  // effect 9xx
void SetTempo(std::uint16_t tempo);                  // effect Fxx, xx >= 32
void ApplyVolume(int ch);                            // end of every tick: MixVolume is final
