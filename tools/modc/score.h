// score.h: the score text of a module, compiled into a Module.
//
// A score is plain text, one statement a line; a word starting with '#' begins a comment:
//
//   title "demomod"                          module title, at most 20 characters
//   sample 1 kick "kick.wav" volume 64       sample slot 1..31, its name, its WAV file
//                                            (8/16-bit mono; the loop of its "smpl" chunk),
//                                            optional volume 0..64 and finetune -8..7
//   track beat 16                            a track: one channel's rows, here 16 of them
//     00 C-3 kick                            row, then any of: note, sample, effect
//     04 C-3 snare 930                       (a sample by name or number, an effect as
//     06 --- --  C20                         three hex digits; "---", "--", "..." are empty)
//   end
//   pattern verse                            a pattern: four channels of tracks
//     1: beat                                tracks play one after the other; shorter than
//     2: bass+2                              64 rows they repeat; "+2" transposes by two
//     3: chords chords_b                     semitones
//   end
//   order verse verse chorus                 the song's positions (lines add up)
//
// Names must be defined before they are used. Notes run C-1 to B-3 as in ProTracker.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "tools/modc/module.h"
#include "tools/modc/wav.h"

namespace modc {

// Its message reads "file:line: what is wrong".
struct ScoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Turns a sample file name of the score into its sample; throws InputError.
using SampleReader = std::function<WavSample(const std::string& file)>;

Module CompileScore(const std::string& text, const std::string& fileName, const SampleReader& read);

}  // namespace modc
