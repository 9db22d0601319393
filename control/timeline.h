// timeline.h: the script of the show, from the opening sweep over the title picture to the
// end scroller: the order of the scenes, what each finds prepared in the screen, the pages
// and the palette, the white flashes between them, the closing card, and the second module.
//
// Each scene's start and end is reported through pc::Trace("scene-start" / "scene-end",
// name, SongPosition, SongRow), each white flash of the script through pc::Trace("flash",
// name of the step it belongs to, SongPosition, SongRow).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The whole script; entered from start-up with "auvod.pcx" on the screen, returns when the
// end scroller has seen its key, with module 2 still playing, for the shutdown.
void Timeline();

// The parts of the script, in the order Timeline runs them (open to the tests).
void HelixBackground();     // screen cleared, module 1 started, master.pcx shown in grey 0..63
void PrepareCube();         // angles 0, grey ramp, step 1, WorkPage cleared but byte 0, words from 1
void PrepareStarfield();    // the zen picture on screen and in WorkPage, the stars
void PrepareBall();         // one last warp picture as the ball's background, the ball's tables
void EndCard();             // "END" for four seconds between two fades; the pages given back
void PrepareEndScroller();  // never.pcx, module 2 loaded, the scroller and sprites ready, playing

// The scenes in the order the show runs them, by their names in the trace.
inline const std::vector<std::string> kSceneNames = {
    "opening-sweep", "point-helix",   "shaded-cube",         "starfield-words", "tunnel-warp", "tunnel-warp-transposed",
    "sphere-warp-1", "sphere-warp-2", "starfield-greetings", "rolling-ball",    "end-card",    "end-scroller"};

// The programs' help texts list the scenes from kSceneNames: `text` with its "@SCENES@" made
// the names, comma-separated and wrapped before column `width`, each new line starting with
// `indent` spaces; the first line goes on from `firstColumn`.
inline std::string WithSceneNames(std::string text, std::size_t firstColumn, std::size_t indent,
                                  std::size_t width = 92) {
  std::string list;
  std::size_t column = firstColumn;
  for (std::size_t i = 0; i < kSceneNames.size(); ++i) {
    const std::string word = kSceneNames[i] + (i + 1 < kSceneNames.size() ? "," : "");
    if (i > 0 && column + 1 + word.size() > width) {
      list += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (i > 0) {
      list += ' ';
      ++column;
    }
    list += word;
    column += word.size();
  }
  const std::size_t at = text.find("@SCENES@");
  if (at != std::string::npos) text.replace(at, 8, list);
  return text;
}

// The closing card's text and where it stands.
constexpr const char* kEndText = "END";
constexpr std::int16_t kEndTextX = 148, kEndTextY = 80;
constexpr std::uint16_t kEndPauseMs = 4000;

// About how long the show runs up to its end scroller, in machine seconds (about 16 s of
// opening, 18 patterns of 7.68 s, the flashes and the closing card): what a recording expects,
// and how it tells a run that will never end.
constexpr double kSecondsBeforeScroller = 16 + 18 * 7.68 + 12 + 2;
