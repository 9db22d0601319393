// modplay.cpp: the module player's shared pieces (see modplay.h).
#include "tools/modplay/modplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "music/player.h"
#include "music/sb_mixer.h"
#include "platform/pc/cards/gus.h"

namespace modplay {

RowWatch g_watch;

namespace {

const char* const kNoteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

}  // namespace

// The song's own title (20 bytes, not always ended), shown as far as it is printable.
std::string Title() {
  std::string t;
  for (char c : SongTitle) {
    if (c == '\0') break;
    t += (c >= 32 && c < 127) ? c : '.';
  }
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

std::string Clock(double seconds) {
  char text[48];
  const long s = long(seconds);
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

std::string StatusLine(const LiveStatus* live, int width) {
  char text[160];
  // Before the first row is played there is no row to show.
  char row[8] = "--";
  if (LastRowStart.rows > 0) std::snprintf(row, sizeof row, "%2u", unsigned(SongRow & 63));
  std::string time, title;
  if (live) {
    title = Title();
    // Over and over (--loop): the time into this pass.
    const double played =
        live->loop && live->passSeconds > 0 ? std::fmod(live->playedSeconds, live->passSeconds) : live->playedSeconds;
    time = Clock(played) + "/" + Clock(live->passSeconds);
    time += std::string(live->paused ? " PAUSED" : "") +
            (live->volume != 100 ? " vol " + std::to_string(live->volume) + "%" : "");
  }
  std::snprintf(text, sizeof text, "pos %3u/%-3u pat %2u row %2s", unsigned(SongPosition == 0xFFFF ? 0 : SongPosition),
                unsigned(SongLength), unsigned(CurrentPattern), row);
  const std::string position = text;
  std::snprintf(text, sizeof text, "  speed %2u tempo %3u", unsigned(Speed), unsigned(SongTempo));
  const std::string pace = text;
  // Each channel's note and sample ("C-2 01"), and the compact form of the notes alone.
  std::string notes = " |", compact = " |";
  for (int ch = 0; ch < kChannels; ++ch) {
    const ChannelState& c = Channels[ch];
    if (MutedChannels >> ch & 1) {
      notes += " off .. |";
      compact += " off";
    } else if (c.Active && c.MixVolume > 0) {
      std::snprintf(text, sizeof text, " %s%u", kNoteNames[c.Note % 12], unsigned(c.Note / 12 + 1));
      compact += text;
      std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text), " %02u |",
                    unsigned(c.CurrentSample + 1));
      notes += text;
    } else {
      notes += " --- .. |";
      compact += " ---";
    }
  }
  enum Notes { kNone, kCompact, kFull };
  auto compose = [&](bool withTitle, bool withPace, Notes withNotes) {
    std::string line;
    if (live) line = (withTitle && !title.empty() ? title + " " : "") + time + " | ";
    return line + position + (withPace ? pace : "") +
           (withNotes == kFull      ? notes
            : withNotes == kCompact ? compact
                                    : "");
  };
  const std::size_t most = width > 0 ? std::size_t(width) : std::string::npos;
  std::string line = compose(true, true, kFull);
  if (line.size() > most) line = compose(true, true, kCompact);
  if (line.size() > most) line = compose(false, true, kCompact);
  if (line.size() > most) line = compose(true, true, kNone);
  if (line.size() > most) line = compose(true, false, kNone);
  if (line.size() > most) line = compose(false, false, kNone);
  if (line.size() > most) line.resize(most);
  return line;
}

std::uint8_t MutedAfterKey(std::uint8_t muted, char key, bool solo) {
  if (key == '0') return 0;
  if (key < '1' || key > '4') return muted;
  const std::uint8_t bit = std::uint8_t(1 << (key - '1'));
  const std::uint8_t alone = std::uint8_t(0xF & ~bit);
  return solo ? (muted == alone ? 0 : alone) : std::uint8_t(muted ^ bit);
}

namespace {

std::string NoteName(int index) { return std::string(kNoteNames[index % 12]) + std::to_string(index / 12 + 1); }

// The next kScopePoints x `framesPerPoint` output frames of channel `ch`, one byte a point,
// as the mixer will read them: from its channel's 16.16 position by its step, back to the
// loop's start at the sample's end (or silent after the end of an unlooped sample).
void MixerScope(int ch, int volume, std::int8_t* scope) {
  const MixChannel& m = MixChannels[ch];
  const SampleInfo& sample = Samples[Channels[ch].CurrentSample % 31];
  std::uint32_t position = std::uint32_t(m.Position) << 16 | m.Fraction;
  const std::uint32_t step = std::uint32_t(m.StepInt) << 16 | m.StepFrac;
  for (int i = 0; i < kScopePoints; ++i) {
    const std::uint32_t at = position >> 16;
    scope[i] = std::int8_t(at < m.DataLength && m.SampleData ? m.SampleData[at] * volume / 64 : 0);
    for (int f = 0; f < 4; ++f) {
      position += step;
      if ((position >> 16) < m.PlayLimit) continue;
      if (!sample.Looped) return;
      position = std::uint32_t(sample.LoopStart) << 16 | (position & 0xFFFF);
    }
  }
}

// The same from the card's voice `ch`: its position (address << 9 | fraction) steps by half
// its frequency register a frame (44.1 kHz with the driver's 14 voices), back to the start on
// a looping voice, still on a stopping one. False when the voice has stopped (its sample ran
// out: the card plays nothing there, whatever the channel's note).
bool VoiceScope(const pc::Gus& card, int ch, int volume, std::int8_t* scope) {
  const pc::GusVoice& voice = card.state.voices[std::size_t(ch)];
  constexpr std::uint8_t kStopped = 0x03, kLooping = 0x08;
  if (voice.control & kStopped) return false;
  std::uint32_t position = voice.current;
  const std::uint32_t step = voice.frequency >> 1;
  for (int i = 0; i < kScopePoints; ++i) {
    const std::uint32_t at = (position >> 9) & (pc::kGusMemoryBytes - 1);
    scope[i] = std::int8_t(std::int8_t(card.memory[at]) * volume / 64);
    for (int f = 0; f < 8; ++f) {
      position += step;
      if ((position >> 9) < (voice.end >> 9)) continue;
      if (!(voice.control & kLooping)) return true;
      position = voice.start + (position - voice.end);
    }
  }
  return true;
}

}  // namespace

std::vector<ChannelView> ChannelViews(const pc::Gus* gravis) {
  std::vector<ChannelView> views(kChannels);
  for (int ch = 0; ch < kChannels; ++ch) {
    const ChannelState& c = Channels[ch];
    ChannelView& v = views[std::size_t(ch)];
    v.note = "---";
    if (!c.Active || c.MixVolume <= 0) continue;
    const int volume = std::min<int>(c.MixVolume, 64);
    if (gravis && DeviceKind == kDeviceGravis) {
      if (!VoiceScope(*gravis, ch, volume, v.scope)) continue;
    } else {
      MixerScope(ch, volume, v.scope);
    }
    v.sounding = true;
    v.note = NoteName(c.Note);
    v.sample = c.CurrentSample + 1;
    v.volume = volume;
    int peak = 0;
    for (const std::int8_t point : v.scope) peak = std::max(peak, std::abs(int(point)));
    // A meter's usual scale: the square root of the peak, so that quiet channels still show.
    v.level = int(std::lround(std::sqrt(peak / 127.0) * 100));
  }
  return views;
}

std::string PatternRowText(int pattern, int row, bool effects) {
  char text[24];
  std::snprintf(text, sizeof text, "%02d |", row & 63);
  std::string line = text;
  const bool known = pattern >= 0 && pattern < PatternCount && Patterns[pattern];
  for (int ch = 0; ch < kChannels; ++ch) {
    const PatternCell cell = known ? Patterns[pattern][kChannels * (row & 63) + ch] : PatternCell{};
    line += " " + (cell.Note ? NoteName(cell.Note - 1) : std::string("---"));
    if (cell.Sample) std::snprintf(text, sizeof text, " %02u", unsigned(cell.Sample));
    else std::snprintf(text, sizeof text, " ..");
    line += text;
    if (effects) {
      if (cell.Effect || cell.Param)
        std::snprintf(text, sizeof text, " %X%02X", unsigned(cell.Effect), unsigned(cell.Param));
      else std::snprintf(text, sizeof text, " ...");
      line += text;
    }
    line += " |";
  }
  return line;
}

int PatternHeard() {
  if (SongPosition == 0xFFFF || SongPosition >= SongLength) return -1;
  return OrderTable[SongPosition];
}

std::vector<std::string> ViewLines(const pc::Gus* gravis, int width, int rows) {
  std::vector<std::string> lines;
  const std::size_t most = width > 0 ? std::size_t(width) : std::string::npos;
  auto add = [&](std::string line) {
    if (line.size() > most) line.resize(most);
    lines.push_back(std::move(line));
  };
  char text[32];
  for (const ChannelView& v : ChannelViews(gravis)) {
    char sample[8] = "..";
    if (v.sample) std::snprintf(sample, sizeof sample, "%02d", v.sample);
    std::snprintf(text, sizeof text, "%zu %s %s %2d ", lines.size() + 1, v.note.c_str(), sample, v.volume);
    std::string line = text;
    const int bar = std::clamp(width > 0 ? width - int(line.size()) - 2 : 32, 0, 32);
    const int filled = v.level * bar / 100;
    line += "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(bar - filled), ' ') + "]";
    add(line);
  }
  const int pattern = PatternHeard();
  const int heard = pattern < 0 ? -1 : int(SongRow & 63);
  const bool effects = width <= 0 || width >= 57;
  for (int i = 0; i < rows; ++i) {
    const int row = heard - rows / 2 + i;
    if (pattern < 0 || row < 0 || row > 63) add("");
    else add((row == heard ? ">" : " ") + PatternRowText(pattern, row, effects));
  }
  return lines;
}

LoopState CurrentLoopState() {
  LoopState s;
  for (int ch = 0; ch < kChannels; ++ch) s.count[ch] = Channels[ch].LoopCount;
  return s;
}

namespace {

// A new row has started: notes where the pass ends, and prints the row when asked. Apart
// from the handler, so that the handler's every interrupt stays a call and a comparison.
[[gnu::noinline]] void RowStarted(std::uint64_t at) {
  g_watch.seen = LastRowStart.rows;
  const RowStart& r = LastRowStart;
  // One pass ends where the song starts over: at a row reached again in the same loop state,
  // from where everything that follows repeats (the order list wrapping, a backward Bxx or
  // Dxy). A pattern loop's repeats reach their rows with other repeat counts, so they never
  // end the pass, nor do the rows of other positions that a loop's body jumps through.
  std::vector<LoopState>& states = g_watch.visited[r.position & 127][r.row & 63];
  if (std::find(states.begin(), states.end(), g_watch.before) != states.end()) g_watch.passEnded = true;
  else states.push_back(g_watch.before);
  g_watch.before = CurrentLoopState();
  if (g_watch.print && (g_watch.printAfterPass || !g_watch.passEnded))
    std::printf("%u\t%u\t%u\t%u\t%.6f\n", unsigned(r.position), unsigned(r.pattern), unsigned(r.row),
                unsigned(r.ticksBefore), pc::SecondsFromTicks(at - g_watch.startTime));
}

}  // namespace

void WatchedHandler() {
  const std::uint64_t at = pc::CurrentMachine().Now();
  g_watch.inner();
  if (LastRowStart.rows != g_watch.seen) RowStarted(at);
}

void JumpTo(int position) {
  if (position < 0) position = 0;
  if (position >= SongLength) position = 0;
  SequencerPosition = static_cast<std::uint16_t>(position - 1);
  SequencerRow = 63;
  Tick = Speed;
  for (auto& row : g_watch.visited)
    for (auto& states : row) states.clear();
}

pc::MachineConfig PlayerMachine() {
  pc::MachineConfig config;
  // Room for any module the loader accepts (100 patterns, 31 samples of 65528 bytes), more
  // than the show's 600 KB of conventional memory.
  config.heapBytes = 4u << 20;
  return config;
}

void WatchRows(std::uint64_t now, bool print, bool printAfterPass) {
  g_watch = RowWatch{};
  g_watch.inner = pc::GetTimerVector();
  g_watch.startTime = now;
  g_watch.print = print;
  g_watch.printAfterPass = printAfterPass;
  g_watch.before = CurrentLoopState();
  pc::SetTimerVector(WatchedHandler);
}

std::string LoadOnCard(std::uint16_t kind, const std::string& path) {
  const std::uint16_t port = kind == kDevicePortDac ? kPortDacPort : 0x220;
  if (InitSoundDevice(kind, port) != 1) {
    char text[80];
    std::snprintf(text, sizeof text, "no %s answers at %Xh",
                  kind == kDeviceGravis ? "Gravis Ultrasound" : "Sound Blaster", unsigned(port));
    return text;
  }
  // Shorter than the smallest header (title, 15 sample records, length, restart byte and
  // order list): not a module at all, rather than one cut short.
  constexpr std::uintmax_t kSmallestModule = 20 + 15 * 30 + 1 + 1 + 128;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!error && std::filesystem::is_regular_file(path, error) && size < kSmallestModule)
    return path + ": refused: not a module (" + std::to_string(size) + " bytes; a MOD file has at least " +
           std::to_string(kSmallestModule) + ")";
  if (LoadModule(path.c_str()) != 1) return path + ": refused: " + LoadModuleError();
  return "";
}

bool WavSink::Open(std::uint32_t rateHz, int channels, std::uint64_t mostFrames) {
  rateHz_ = rateHz;
  channels_ = channels;
  return wav_.Open(path_, rateHz, channels, mostFrames);
}

void WavSink::Sound(const pc::SoundBlock& block) {
  if (failed_) return;
  if (!wav_.IsOpen() &&
      !Open(pc::WavRate(block.rateHz), block.channels, std::uint64_t(mostSeconds_ * block.rateHz) + 1)) {
    failed_ = true;
    return;
  }
  wav_.Append(block);
  // A write that failed (a full disk) ends the render: what follows would not be written.
  if (wav_.Failed()) failed_ = true;
}

bool WavSink::Finish() {
  if (failed_) return false;
  if (!wav_.IsOpen() && !Open(pc::WavRate(double(pc::kTimerHz) / 54), 1, 0)) return false;
  return wav_.Close();
}

std::string WavSink::Holds() const {
  const double seconds = rateHz_ ? double(wav_.Frames()) / rateHz_ : 0;
  return Clock(seconds) + " at " + std::to_string(rateHz_) + " Hz " + (channels_ == 2 ? "stereo" : "mono");
}

std::string ModuleInfo(const std::string& path) {
  // The header's fixed layout: the title, 31 (or 15) sample records of 30 bytes with the name
  // in the first 22, the song length, the restart byte, the order list, and the mark at 1080.
  std::vector<std::uint8_t> header(1084, 0);
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    header.resize(std::fread(header.data(), 1, header.size(), f));
    std::fclose(f);
  }
  auto printable = [](const std::uint8_t* bytes, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n && bytes[i]; ++i) text += (bytes[i] >= 32 && bytes[i] < 127) ? char(bytes[i]) : '.';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  std::string mark = SampleCount == 31 && header.size() >= 1084 ? printable(&header[1080], 4) : "";
  char line[160];
  std::string info;
  std::snprintf(line, sizeof line, "format    %s, 4 channels, %u samples\n",
                mark.empty() ? "no mark (the 15-sample layout)" : ("\"" + mark + "\"").c_str(), unsigned(SampleCount));
  info += line;
  info += "title     " + Title() + "\n";
  std::snprintf(line, sizeof line, "song      %u positions, %u patterns\n", unsigned(SongLength),
                unsigned(PatternCount));
  info += line;
  info += "sample  name                    length  loop start+length  volume  finetune\n";
  for (int i = 0; i < SampleCount; ++i) {
    const SampleInfo& sample = Samples[i];
    const std::size_t at = 20 + std::size_t(i) * 30;
    const std::string name = header.size() >= at + 22 ? printable(&header[at], 22) : "";
    const int finetune = sample.Finetune < 8 ? sample.Finetune : int(sample.Finetune) - 16;
    std::string loop = "-";
    if (sample.Looped) loop = std::to_string(sample.LoopStart) + "+" + std::to_string(sample.LoopLength);
    std::snprintf(line, sizeof line, "%6d  %-22s  %6u  %-17s  %6u  %+8d\n", i + 1, name.c_str(),
                  unsigned(sample.Length), loop.c_str(), unsigned(sample.Volume), finetune);
    info += line;
  }
  return info;
}

std::uint64_t PlayLimit(std::uint64_t now, double seconds) {
  const double most = seconds > 0 ? seconds : kLongestPassSeconds;
  return now + std::uint64_t(most * double(pc::kTimerHz));
}

bool PlayGoesOn(std::uint64_t now, std::uint64_t limit, bool endsWithPass) {
  return now < limit && !(endsWithPass && g_watch.passEnded);
}

}  // namespace modplay
