// mode13-synth: synthesises the instruments of instruments.cpp into 8-bit mono WAV files
// (with their loops in the "smpl" chunk), which the module compiler reads.
//
//   mode13-synth OUTDIR
//
// Every step is plain arithmetic on doubles and a fixed noise generator, so a build makes the
// same bytes each time.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "data/music/instruments.h"
#include "tools/modc/wav.h"
#include "tools/program_args.h"

namespace synth {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rendered {
  std::vector<double> wave;
  bool looped = false;
  std::uint32_t loopStart = 0, loopEnd = 0;
  double rateHz = kRateC2;
};

// Amplitude of harmonic h of a wave and whether it is a cosine term (pulses).
double HarmonicAmplitude(Wave wave, int h) {
  switch (wave) {
    case Wave::Saw: return 1.0 / h;
    case Wave::Square: return h % 2 ? 1.0 / h : 0.0;
    case Wave::Pulse25: return 2.0 * std::sin(kPi * h * 0.25) / h;
    case Wave::Pulse12: return 2.0 * std::sin(kPi * h * 0.125) / h;
    case Wave::Triangle: return h % 2 ? ((h / 2) % 2 ? -1.0 : 1.0) / (double(h) * h) : 0.0;
    case Wave::Sine: return h == 1 ? 1.0 : 0.0;
  }
  return 0.0;
}
bool CosineTerms(Wave wave) { return wave == Wave::Pulse25 || wave == Wave::Pulse12; }

// Low-pass of the second order with a resonant lift around the cut-off, as a gain per partial.
double FilterGain(double hz, double cutoffHz, double resonance) {
  const double r = hz / cutoffHz;
  const double bump = 1.0 + 2.0 * resonance * std::exp(-std::pow((r - 1.0) / 0.3, 2));
  return bump / std::sqrt(1.0 + r * r * r * r);
}

// The loop: L samples holding exactly k periods of the base wave at the C-2 rate, the pair
// that tunes the note best (within a fraction of a cent for the lengths used here).
void ChooseLoop(const ToneRecipe& r, int& lengthOut, int& cyclesOut) {
  const double perCycle = kRateC2 / r.baseHz;
  double bestError = 1e9;
  for (int length = r.loopMinSamples + (r.loopMinSamples & 1); length <= 2 * r.loopMinSamples + 64; length += 2) {
    int cycles = static_cast<int>(std::lround(length / perCycle));
    if (r.layerOctave < 0 && cycles % 2) continue;  // the octave below must fit whole too
    if (cycles - r.detuneCycles < 1) continue;
    const double cents = std::fabs(1200.0 * std::log2(cycles * kRateC2 / length / r.baseHz));
    if (cents < bestError - 1e-9) {
      bestError = cents;
      lengthOut = length;
      cyclesOut = cycles;
    }
    if (cents < 0.5) break;
  }
}

struct Partial {
  double cyclesPerSample;
  double amplitude;
  bool cosine;
};

Rendered RenderTone(const ToneRecipe& r) {
  int loopLength = 0, cycles = 0;
  ChooseLoop(r, loopLength, cycles);
  const int attackPart = 2 * static_cast<int>(std::lround(r.attackPartMs * kRateC2 / 2000.0));
  const int total = attackPart + loopLength;

  // Every layer as partials; each frequency is a whole number of periods over the loop.
  std::vector<Partial> partials;
  auto addLayer = [&](Wave wave, double layerCycles, double level) {
    const double c = layerCycles / loopLength;
    for (int h = 1; h * c < 0.45; ++h) {
      const double a = HarmonicAmplitude(wave, h) * level;
      if (a != 0.0) partials.push_back({h * c, a, CosineTerms(wave)});
    }
  };
  addLayer(r.wave, cycles, 1.0);
  if (r.layerLevel > 0) addLayer(r.layerWave, cycles * std::pow(2.0, r.layerOctave), r.layerLevel);
  if (r.detuneCycles > 0) {
    addLayer(r.wave, cycles - r.detuneCycles, r.detuneLevel);
    addLayer(r.wave, cycles + r.detuneCycles, r.detuneLevel);
  }

  Rendered out;
  out.looped = true;
  out.loopStart = static_cast<std::uint32_t>(attackPart);
  out.loopEnd = static_cast<std::uint32_t>(total);
  out.wave.resize(total);
  const double attackSamples = std::max(1.0, r.attackMs * kRateC2 / 1000.0);
  for (int t = 0; t < total; ++t) {
    // Over the attack part the cut-off glides and the level settles; after it both hold, so the
    // loop repeats one unchanging waveform.
    const double u = t < attackPart ? 1.0 - double(t) / attackPart : 0.0;
    const double cutoff = r.cutoffHz + (r.cutoffStartHz - r.cutoffHz) * u * u;
    double level = r.sustain + (1.0 - r.sustain) * u * u;
    if (t < attackSamples) level *= t / attackSamples;
    double v = 0.0;
    for (const Partial& p : partials) {
      const double hz = p.cyclesPerSample * kRateC2;
      const double phase = 2.0 * kPi * std::fmod(p.cyclesPerSample * t, 1.0);
      v += p.amplitude * FilterGain(hz, cutoff, r.resonance) * (p.cosine ? std::cos(phase) : std::sin(phase));
    }
    out.wave[t] = v * level;
  }
  if (r.drive > 0) {
    double peak = 1e-9;
    for (double v : out.wave) peak = std::max(peak, std::fabs(v));
    for (double& v : out.wave) v = std::tanh(r.drive * v / peak);
  }
  return out;
}

// xorshift32: the same noise on every build.
struct Noise {
  std::uint32_t state;
  double Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state / 2147483648.0 - 1.0;
  }
};

Rendered RenderHit(const HitRecipe& r) {
  Rendered out;
  out.rateHz = kRateC3;
  const int total = static_cast<int>(r.lengthMs * kRateC3 / 1000.0) & ~1;
  out.wave.resize(total);
  Noise noise{r.seed};
  const double lowAlpha = 1.0 - std::exp(-2.0 * kPi * r.noiseLowPassHz / kRateC3);
  const double highAlpha = 1.0 - std::exp(-2.0 * kPi * r.noiseHighPassHz / kRateC3);
  double low = 0.0, highBase = 0.0, phase = 0.0;
  const int clickSamples = static_cast<int>(0.002 * kRateC3);
  for (int t = 0; t < total; ++t) {
    const double seconds = t / kRateC3;
    double v = 0.0;
    if (r.toneLevel > 0) {
      const double hz = r.toneEndHz + (r.toneStartHz - r.toneEndHz) * std::exp(-seconds * 1000.0 / r.toneSweepMs);
      v += r.toneLevel * std::exp(-seconds * 1000.0 / r.toneDecayMs) * std::sin(2.0 * kPi * phase);
      phase = std::fmod(phase + hz / kRateC3, 1.0);
    }
    const double n = noise.Next();
    low += lowAlpha * (n - low);
    highBase += highAlpha * (low - highBase);
    const double filtered = r.noiseHighPassHz > 0 ? low - highBase : low;
    v += r.noiseLevel * std::exp(-seconds * 1000.0 / r.noiseDecayMs) * filtered;
    if (t < clickSamples) v += r.clickLevel * n * (1.0 - double(t) / clickSamples);
    out.wave[t] = v;
  }
  double peak = 1e-9;
  for (double v : out.wave) peak = std::max(peak, std::fabs(v));
  if (r.drive > 0) {
    for (double& v : out.wave) v = std::tanh(r.drive * v / peak);
  }
  // The tail fades to silence over its last 8 ms, so a sample that plays out ends without a step.
  const int fade = std::min(total, static_cast<int>(0.008 * kRateC3));
  for (int i = 0; i < fade; ++i) out.wave[total - 1 - i] *= double(i) / fade;
  return out;
}

std::vector<std::int8_t> Quantise(const Rendered& r) {
  double peak = 1e-9;
  for (double v : r.wave) peak = std::max(peak, std::fabs(v));
  std::vector<std::int8_t> bytes(r.wave.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const long q = std::lround(r.wave[i] * 127.0 / peak);
    bytes[i] = static_cast<std::int8_t>(std::clamp(q, -128L, 127L));
  }
  // A sample that is not looped starts on two zero bytes, where trackers park a voice that
  // has finished.
  if (!r.looped) {
    for (std::size_t i = 0; i < 2 && i < bytes.size(); ++i) bytes[i] = 0;
  }
  return bytes;
}

}  // namespace
}  // namespace synth

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "Usage: mode13-synth OUTPUT_FOLDER\n"
      "Synthesises the show's instruments as WAV files into OUTPUT_FOLDER (made if missing;\n"
      "its parent must exist).\n";
  const std::vector<std::string> args = tools::PlainArguments(argc, argv, "mode13-synth", kUsage);
  if (args.size() != 1) {
    std::cerr << kUsage;
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path dir = args[0];
  std::error_code error;
  if (const std::string problem = tools::MakeOutputFolder(args[0]); !problem.empty()) {
    std::cerr << "mode13-synth: " << problem << "\n";
    return 1;
  }
  for (const synth::Instrument& instrument : synth::Instruments()) {
    const synth::Rendered r = instrument.tonal ? synth::RenderTone(instrument.tone) : synth::RenderHit(instrument.hit);
    const std::vector<std::int8_t> bytes = synth::Quantise(r);
    const std::vector<std::uint8_t> wav =
        modc::MakeWav(bytes, static_cast<std::uint32_t>(std::lround(r.rateHz)), r.looped, r.loopStart, r.loopEnd);
    const fs::path path = dir / (std::string(instrument.name) + ".wav");
    const fs::path part = path.string() + ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    out.close();
    if (!out) {
      std::cerr << path.string() << ": cannot write the instrument\n";
      fs::remove(part, error);
      return 1;
    }
    fs::rename(part, path, error);
    if (error) {
      std::cerr << path.string() << ": cannot write the instrument (" << error.message() << ")\n";
      return 1;
    }
  }
  return 0;
}
