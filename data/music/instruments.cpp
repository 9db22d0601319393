// The instruments of "demomod.mod" and "brutal.mod". Tonal ones say what C-2 sounds; drums
// are played on C-3. Levels are relative: every sample is normalised to full 8-bit scale, and
// the scores balance them with default volumes.
#include "data/music/instruments.h"

namespace synth {
namespace {

// Fills Instrument by position, so the arguments must follow the field order of the struct. The
// true flag makes main call RenderTone, which loops the sample, and the empty braces leave the hit
// recipe at its defaults, unread on that path. Only the name's pointer is kept, so the text must
// outlive the table, as string literals do.
Instrument Tone(const char* name, ToneRecipe r) { return Instrument{name, true, r, {}}; }
// The mirror of Tone: the false flag sends the entry to RenderHit, which works at kRateC3 and
// leaves the sample unlooped, so Quantise zeroes its first two bytes. For the kick, 330 ms at
// 16574 Hz gives 5469 samples, rounded down to an even 5468.
Instrument Hit(const char* name, HitRecipe r) { return Instrument{name, false, {}, r}; }

}  // namespace

// Main walks the entries in table order and writes one WAV per entry, named after it. Names must
// therefore be distinct and usable as file names: of two entries with the same name, the later
// file would replace the earlier.
const std::vector<Instrument>& Instruments() {
  // Designated initialisers must keep the declaration order of the recipe's fields, and a field
  // left out takes its default: the hats and the crash set no toneLevel, so RenderHit skips their
  // sine. A seed must not be 0, since xorshift would stay at 0 and give a constant instead of
  // noise. The loopMinSamples values are lower bounds: for the bass, ChooseLoop starts at 1000,
  // skips odd cycle counts because its layer lies an octave below, and stops at 1520 samples
  // holding 12 cycles, about 0.46 cents off.
  static const std::vector<Instrument> table = {
      // Drums.
      Hit("kick", {.toneStartHz = 190,
                   .toneEndHz = 46,
                   .toneSweepMs = 28,
                   .toneDecayMs = 170,
                   .toneLevel = 1.0,
                   .noiseDecayMs = 6,
                   .noiseLevel = 0.35,
                   .noiseLowPassHz = 3000,
                   .clickLevel = 0.5,
                   .drive = 1.8,
                   .lengthMs = 330,
                   .seed = 11}),
      Hit("snare", {.toneStartHz = 260,
                    .toneEndHz = 180,
                    .toneSweepMs = 20,
                    .toneDecayMs = 45,
                    .toneLevel = 0.7,
                    .noiseDecayMs = 85,
                    .noiseLevel = 1.0,
                    .noiseLowPassHz = 7000,
                    .noiseHighPassHz = 600,
                    .clickLevel = 0.3,
                    .drive = 1.4,
                    .lengthMs = 260,
                    .seed = 23}),
      Hit("hat", {.noiseDecayMs = 18,
                  .noiseLevel = 1.0,
                  .noiseLowPassHz = 8000,
                  .noiseHighPassHz = 5000,
                  .lengthMs = 70,
                  .seed = 37}),
      Hit("openhat", {.noiseDecayMs = 120,
                      .noiseLevel = 1.0,
                      .noiseLowPassHz = 8000,
                      .noiseHighPassHz = 4200,
                      .lengthMs = 320,
                      .seed = 41}),
      Hit("crash", {.noiseDecayMs = 420,
                    .noiseLevel = 1.0,
                    .noiseLowPassHz = 7600,
                    .noiseHighPassHz = 2400,
                    .clickLevel = 0.4,
                    .drive = 0.8,
                    .lengthMs = 1300,
                    .seed = 53}),
      // A plucked saw bass: C-2 sounds C2.
      Tone("bass", {.wave = Wave::Saw,
                    .baseHz = 65.4064,
                    .layerWave = Wave::Square,
                    .layerLevel = 0.35,
                    .layerOctave = -1,
                    .cutoffStartHz = 2600,
                    .cutoffHz = 520,
                    .resonance = 0.5,
                    .attackMs = 1.5,
                    .sustain = 0.7,
                    .attackPartMs = 140,
                    .loopMinSamples = 1000}),
      // The lead: a pulse with a slow chorus, C-2 sounds C4.
      Tone("lead", {.wave = Wave::Pulse25,
                    .baseHz = 261.6256,
                    .layerWave = Wave::Saw,
                    .layerLevel = 0.4,
                    .detuneCycles = 1,
                    .detuneLevel = 0.45,
                    .cutoffStartHz = 3600,
                    .cutoffHz = 2600,
                    .resonance = 0.2,
                    .attackMs = 4,
                    .sustain = 0.9,
                    .attackPartMs = 50,
                    .loopMinSamples = 3600}),
      // Chords as fast arpeggios: a plucked square, C-2 sounds C4.
      Tone("arp", {.wave = Wave::Square,
                   .baseHz = 261.6256,
                   .cutoffStartHz = 4100,
                   .cutoffHz = 2200,
                   .attackMs = 1,
                   .sustain = 0.35,
                   .attackPartMs = 200,
                   .loopMinSamples = 256}),
      // A pad of detuned saws, C-2 sounds C3.
      Tone("pad", {.wave = Wave::Saw,
                   .baseHz = 130.8128,
                   .layerWave = Wave::Saw,
                   .layerLevel = 0.5,
                   .layerOctave = 1,
                   .detuneCycles = 1,
                   .detuneLevel = 0.9,
                   .cutoffStartHz = 900,
                   .cutoffHz = 1500,
                   .attackMs = 60,
                   .sustain = 1.0,
                   .attackPartMs = 120,
                   .loopMinSamples = 7000}),
      // The end scroller's bass: saw and square driven hard, C-2 sounds C2.
      Tone("distbass", {.wave = Wave::Saw,
                        .baseHz = 65.4064,
                        .layerWave = Wave::Square,
                        .layerLevel = 0.6,
                        .detuneCycles = 1,
                        .detuneLevel = 0.5,
                        .cutoffStartHz = 3000,
                        .cutoffHz = 1200,
                        .resonance = 0.4,
                        .attackMs = 1,
                        .sustain = 0.85,
                        .attackPartMs = 90,
                        .loopMinSamples = 2400,
                        .drive = 4.0}),
  };
  // The reference stays valid until the program ends, because the static table is built once, on
  // the first call, and later calls return the same object.
  return table;
}

}  // namespace synth
