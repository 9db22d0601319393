// instruments.h: the recipes of the show's instruments, synthesised into 8-bit samples by
// mode13-synth (synth.cpp). The recipes themselves are the table in instruments.cpp.
#pragma once

#include <cstdint>
#include <vector>

namespace synth {

// Amiga sample clock over the periods of C-2 and C-3: the rate at which a module plays a
// sample for those notes. A tonal instrument is tuned so that C-2 sounds its BaseHz; a drum
// is made at the C-3 rate and played on C-3 to sound as made.
constexpr double kRateC2 = 3546836.0 / 428.0;  // 8287.0 Hz
constexpr double kRateC3 = 3546836.0 / 214.0;  // 16574.0 Hz

enum class Wave { Saw, Square, Pulse25, Pulse12, Triangle, Sine };

// A tone: waves summed from band-limited harmonics, a low-pass whose cut-off glides from
// CutoffStartHz to CutoffHz over the attack, an amplitude that rises in AttackMs and falls to
// Sustain by the end of the attack part, then a loop of whole wave periods at the settled
// sound, so that the loop is the same waveform on both sides of its seam.
struct ToneRecipe {
  Wave wave = Wave::Saw;
  double baseHz = 261.6256;    // what C-2 sounds
  Wave layerWave = Wave::Saw;  // second layer, mixed at LayerLevel
  double layerLevel = 0.0;
  int layerOctave = 0;   // the second layer an octave or two up (or down: -1)
  int detuneCycles = 0;  // extra layers k - d and k + d cycles over the loop (chorus)
  double detuneLevel = 0.0;
  double cutoffStartHz = 4000.0;
  double cutoffHz = 4000.0;
  double resonance = 0.0;  // 0..1: a lift of the harmonics near the cut-off
  double attackMs = 2.0;
  double sustain = 1.0;      // level the attack part settles to
  int attackPartMs = 60;     // length of the unlooped part before the loop
  int loopMinSamples = 512;  // the loop is at least this long (longer: slower chorus)
  double drive = 0.0;        // tanh overdrive after the sum, 0 = clean
};

// A hit: a swept sine and filtered noise, each with an exponential decay, then a soft drive.
struct HitRecipe {
  double toneStartHz = 0, toneEndHz = 0, toneSweepMs = 1;  // 0 Hz: no tone
  double toneDecayMs = 1, toneLevel = 0;
  double noiseDecayMs = 1, noiseLevel = 0;
  double noiseLowPassHz = 8000;  // one-pole low-pass on the noise
  double noiseHighPassHz = 0;    // one-pole high-pass on the noise
  double clickLevel = 0;         // a 2 ms burst at the very start
  double drive = 0;
  int lengthMs = 200;
  std::uint32_t seed = 1;
};

struct Instrument {
  const char* name;  // the WAV file is <name>.wav
  bool tonal;
  ToneRecipe tone;
  HitRecipe hit;
};

const std::vector<Instrument>& Instruments();

}  // namespace synth
