// modplay.h: what the module player's programs share (mode13-modplay and the web page's
// player): the status line, the watch on the rows that finds the end of one pass, going
// to another order position, and the machine the player runs on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "music/module.h"
#include "music/sequencer.h"
#include "platform/pc/machine.h"
#include "platform/pc.h"
#include "platform/host/wav.h"

namespace pc {
class Gus;
}

namespace modplay {

// The song's own title, as far as it is printable.
std::string Title();
// "m:ss".
std::string Clock(double seconds);

// What live play shows beside the song position: the title, the time played of the song's
// length (one pass; with `loop`, the time into the pass playing), and whether it is paused or
// at another volume.
struct LiveStatus {
  double playedSeconds = 0, passSeconds = 0;
  bool paused = false, loop = false;
  int volume = 100;
};

// The status line: the song position, speed and tempo and the four channels' notes (with
// their samples, or in a compact form of the notes alone; a channel muted by MutedChannels
// shows "off"), with `live` (when given) the title, time and state before them; at most
// `width` columns (0: no limit), the least useful fields left out first: the channels'
// samples, then the notes (the title first, when that lets the compact notes fit), the speed
// and tempo, and the title; what is left is cut at the width.
std::string StatusLine(const LiveStatus* live = nullptr, int width = 0);

// The channels muted (MutedChannels' bits) after a listener's key, the terminal's and the
// page's alike: '1' to '4' mutes or unmutes that channel, or with `solo` (s pressed just
// before) plays it alone (all of them again when it already played alone); '0' unmutes them
// all; any other key leaves them as they are.
std::uint8_t MutedAfterKey(std::uint8_t muted, char key, bool solo);

// The views (the terminal's --view, the page's pattern view and scopes) show what the card
// is playing as the player holds it: the row heard (SongPosition, SongRow), each channel's
// note, sample and volume as the sequencer left them, and the bytes its play position reads
// next, from the mixer's channels or, on the Gravis Ultrasound, from the card's voices.
constexpr int kScopePoints = 64;  // a scope's points: about 12 ms of the channel's sound
struct ChannelView {
  bool sounding = false;                 // a note plays and is heard
  std::string note;                      // "C-2"; "---" when nothing sounds
  int sample = 0;                        // 1..31; 0 when nothing sounds
  int volume = 0;                        // 0..64, with the master volume
  int level = 0;                         // 0..100: the loudest of the scope, on a square-root scale
  std::int8_t scope[kScopePoints] = {};  // what the channel plays next, scaled by its volume
};
// `gravis`: the machine's Gravis Ultrasound; when it is the device playing, its voices hold
// the play positions (else the mixer's channels do).
std::vector<ChannelView> ChannelViews(const pc::Gus* gravis);
// Row `row` of pattern `pattern` as text, "12 | C-2 01 C40 | --- .. ... | ...", without the
// effects when `effects` is false.
std::string PatternRowText(int pattern, int row, bool effects = true);
// The pattern playing (of the heard position); -1 before the first row.
int PatternHeard();
// The terminal view: a meter line per channel, then `rows` rows of the pattern playing
// around the row heard, that one marked with '>'; each line at most `width` columns.
std::vector<std::string> ViewLines(const pc::Gus* gravis, int width, int rows);

// The pattern loops' repeats left, one count a channel (-1: no loop running). With the row,
// they decide the rows that follow. (A loop's start row does too when a later E6y has no E60
// before it, but songs set it anew before each loop; counting it would let a song that left a
// start row behind run a second pass.)
struct LoopState {
  std::int16_t count[kChannels] = {};
  bool operator==(const LoopState& o) const { return std::equal(count, count + kChannels, o.count); }
};
LoopState CurrentLoopState();

// --rows and the end of one pass, seen from the timer interrupt: the player's handler runs,
// then a new row start (if any) is noted with the machine time of its interrupt.
struct RowWatch {
  pc::InterruptHandler inner = nullptr;
  std::uint64_t startTime = 0;
  std::uint32_t seen = 0;
  bool print = false;
  bool passEnded = false;
  bool printAfterPass = false;
  // The loop state as the row now starting began: by the time the watch sees a new row, the
  // handler has applied that row's effects (an E6y there has already counted), and the loop
  // state only changes on a row's first tick, so the state noted at the previous row start
  // is the one this row began with.
  LoopState before;
  std::vector<LoopState> visited[128][64];  // the loop states each row began with so far
  double passSeconds = 0;                   // how long the run played
};
extern RowWatch g_watch;

// Puts the watch in front of the player's timer handler, from machine time `now` on.
void WatchRows(std::uint64_t now, bool print, bool printAfterPass);

// One pass of a song plays at most this long: a song whose pass the watch never sees end
// (a loop that never gives way) stops there.
constexpr double kLongestPassSeconds = 3600;
// The machine time at which a play from `now` stops: after `seconds` (when above 0), or else
// at the end of one pass but no later than kLongestPassSeconds.
std::uint64_t PlayLimit(std::uint64_t now, double seconds = 0);
// Whether a play goes on at machine time `now`: before its limit, and (when it ends with the
// pass) before the end of the pass.
bool PlayGoesOn(std::uint64_t now, std::uint64_t limit, bool endsWithPass);

// Goes to order position `position` at the next sequencer tick, as a position jump does; the
// pass starts anew there (its visited rows are forgotten).
void JumpTo(int position);

// The module's insides as the loader read them (the model after LoadModule), with what the
// model does not keep (the format's mark and the samples' names) from the file's header at
// `path`: the text --info prints and the player page shows.
std::string ModuleInfo(const std::string& path);

// The machine the player runs on: room for any module the loader accepts.
pc::MachineConfig PlayerMachine();

// Finds the card of `kind` (kDevice...) at its port and loads the module at `path` for it:
// "" when it is ready to play, else why not ("no Gravis Ultrasound answers at 220h",
// "PATH: refused: REASON").
std::string LoadOnCard(std::uint16_t kind, const std::string& path);

// A render's WAV file: it takes the rate and channels of the card's first block (the
// Gravis card sends 44.1 kHz stereo, the others 22096 Hz mono).
class WavSink {
 public:
  // `mostSeconds`: the longest the render may run (past 4 GiB the header is RF64).
  WavSink(std::string path, double mostSeconds) : path_(std::move(path)), mostSeconds_(mostSeconds) {}
  void Sound(const pc::SoundBlock& block);
  bool Failed() const { return failed_; }
  // Ends the file (a render that made no sound gets an empty Sound Blaster WAV); false
  // with Error() when it could not be written.
  bool Finish();
  void Abandon() { wav_.Abandon(); }
  std::string Error() const { return wav_.Error(); }
  // What the finished file holds: "0:42 at 22096 Hz mono".
  std::string Holds() const;

 private:
  bool Open(std::uint32_t rateHz, int channels, std::uint64_t mostFrames);

  pc::WavWriter wav_;
  std::string path_;
  double mostSeconds_;
  bool failed_ = false;
  std::uint32_t rateHz_ = 0;
  int channels_ = 0;
};

}  // namespace modplay
