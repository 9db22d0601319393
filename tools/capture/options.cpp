/*
 * Turns the command line into one Options value and answers later questions about it: where the
 * data is, how long the run should last and when to give up. Parse reads the arguments once from
 * left to right, checking each value by itself, and tests the combinations after the last
 * argument. Bad input goes to Usage with a message, and the lines after such a call count on it
 * not coming back. DataFolder, ExpectedSeconds and LimitSeconds read the finished Options and
 * change nothing in it.
 */
#include "tools/capture/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "control/dialog_answers.h"
#include "control/timeline.h"
#include "platform/pc/files.h"
#include "tools/capture/run_stop.h"
#include "tools/program_args.h"

namespace capture {

namespace fs = std::filesystem;

namespace {

// The limits and defaults are written out by hand here, so a change to a check in Parse, such as
// the 1 to 4 of --scale, has to be made in this text too.
constexpr const char* kUsage = R"(Usage: mode13-capture [options]

Runs the show in virtual time (deterministic, as fast as this machine allows) and records it.

The dialog's answers:
  --device sb|gus        the sound card (default sb)
  --port 210..280        its base port, one of 210 220 ... 280 (default 220)
Keys:
  --key SECONDS          press a key at this machine time (may be given more than once)
  --scroller-key SECONDS press a key this long after the end scroller starts (default 30;
                         the scroller never ends by itself)
  --seed N               power the emulated PC on N seconds later than usual, which changes
                         the random numbers the scenes draw (default 0)
Outputs (any combination; with none, the run is only timed and summarised):
  --video FILE           MP4 or WebM (by the file's ending) through the ffmpeg command, at
                         the refresh rate of mode 13h (125875/1796 frames a second)
  --fps 60               resample the video to a constant 60 frames a second (no blending)
  --safe-flashes         at most three flashes a second in the video and the frames (a
                         frame that would make one too many is the last one let through)
  --lossless             a video that decodes to exactly the captured frames: FFV1 and FLAC
                         in Matroska, 320 x 200 as the VGA made them (FILE ends in .mkv)
  --scale K              picture size 1600K x 1200K (default 1: 1600 x 1200, exact 4:3 with
                         integer factors 5 x 6); K is 1 to 4, and each video encoder then
                         needs about K x K half gigabytes of memory (8 GB at 4)
  --crf N                the video's quality: the encoder's constant rate factor, lower is
                         better and larger (MP4: 0 to 51, default 16.5; WebM: 0 to 63,
                         default 32)
  --frames DIR           every frame as DIR/frame_000000.png ... (320 x 200 or 720 x 400)
  --wav FILE             the card's own output at its own rate
  --trace FILE           JSON lines: scene starts and ends, flashes, palette changes
  --hashes FILE          one JSON object: the machine times of the keys pressed, the hash of
                         every frame the VGA scanned out and the hash of the cards' sound
                         (for comparing this run with the web page's)
  --from SCENE, --to SCENE
                         record only from the start of one scene to the end of another (the
                         show still runs from power-on, so the part is exactly as in the
                         whole show); SCENE is a name of the trace:
                         @SCENES@;
                         --scene SCENE (mode13's name) is --from SCENE
  --data DIR             where the data files are (default: as the show finds them)
  --limit SECONDS        stop with an error if the show has not ended by this machine time
                         (default: the expected length plus ten minutes)
  --quiet                no progress bar
  --help, --version      this text; the program's version
)";

}  // namespace

// The index doubles as the scene's place in the show: Parse compares two of them to see which
// scene comes first. The match is exact, case included, and -1 means no such name.
int SceneIndex(const std::string& name) {
  const auto it = std::find(kSceneNames.begin(), kSceneNames.end(), name);
  return it == kSceneNames.end() ? -1 : int(it - kSceneNames.begin());
}

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, and a plain char above 0x7F may
  // be negative, hence the cast.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Shared by the options that take a time. Fractions and exponents pass, as strtod reads them:
// "1e3" is 1000 seconds.
double ParseSeconds(const std::string& option, const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // An empty text needs its own test, since strtod reads it as 0 with nothing left over. *end
  // catches trailing text, as in "5s". Writing !(value >= 0) instead of value < 0 also refuses
  // "nan", for which every comparison is false; "inf" fails the upper bound.
  if (!*text || !end || *end || !(value >= 0) || value > 86400)
    Usage(option + " wants seconds from 0 to 86400, not \"" + text + "\"");
  return value;
}

// Options may come in any order. A repeated one overwrites the earlier value, except --key, which
// adds to a list.
Options Parse(int argc, char** argv) {
  tools::CheckOutputAtExit("mode13-capture");
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i past the value, so the loop doesn't read it again as an option. The next argument is
    // taken whatever it looks like: "--wav --quiet" names a file "--quiet".
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage(arg + " needs a value (see --help)");
      return argv[++i];
    };
    // A file or folder name: an empty one names none (and would read as no output at all).
    auto name = [&]() -> std::string {
      const std::string v = value();
      if (v.empty()) Usage(arg + " needs a name, not an empty one");
      return v;
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(WithSceneNames(kUsage, 25, 25, 92).c_str(), stdout);
      // --help and --version act as soon as they are reached: a mistake before them is still
      // reported, anything after them is not looked at.
      std::exit(0);
    } else if (arg == "--device") {
      std::string error;
      // The assignment is also the test: an answer that converts to false means the value was
      // refused, with the reason in error.
      if (!(o.deviceAnswer = DeviceAnswerFor(value(), error))) Usage(error);
    } else if (arg == "--port") {
      std::string error;
      if (!(o.portAnswer = PortAnswerFor(value(), error))) Usage(error);
    } else if (arg == "--key") {
      o.keys.push_back(ParseSeconds(arg, value()));
    } else if (arg == "--scroller-key") {
      o.scrollerKeySeconds = ParseSeconds(arg, value());
    } else if (arg == "--seed") {
      const char* v = value();
      char* end = nullptr;
      // Base 10 is fixed, so "010" is ten and not octal eight.
      o.seed = std::strtol(v, &end, 10);
      if (!*v || !end || *end || o.seed < 0 || o.seed > 86400)
        Usage(std::string("--seed is 0 to 86400, not \"") + v + "\"");
    } else if (arg == "--video") {
      o.video = value();
      // An empty name has no extension, so this check refuses it without the help of name().
      const std::string ext = Lower(fs::path(o.video).extension().string());
      if (ext != ".mp4" && ext != ".webm" && ext != ".mkv")
        Usage("--video writes .mp4, .webm or (with --lossless) .mkv files, not \"" + o.video + "\"");
    } else if (arg == "--fps") {
      const std::string v = value();
      if (v != "60") Usage("--fps takes 60 (the default is the refresh rate of mode 13h)");
      o.fps = 60;
    } else if (arg == "--scale") {
      const std::string v = value();
      o.scale = std::atoi(v.c_str());
      // Turning the number back into text catches what atoi lets through: "2x" and "02" both read
      // as 2, but neither equals "2".
      if (o.scale < 1 || o.scale > 4 || std::to_string(o.scale) != v) Usage("--scale is 1 to 4, not \"" + v + "\"");
    } else if (arg == "--crf") {
      const std::string v = value();
      char* end = nullptr;
      o.crf = std::strtod(v.c_str(), &end);
      // 63 is the wider of the two ranges. The tighter MP4 bound waits until after the loop, as
      // --video may come later.
      if (v.empty() || !end || *end || !(o.crf >= 0) || o.crf > 63)
        Usage("--crf is a number from 0 to 51 (MP4) or 63 (WebM), not \"" + v + "\"");
    } else if (arg == "--frames") {
      o.framesDir = name();
    } else if (arg == "--wav") {
      o.wav = name();
    } else if (arg == "--trace") {
      o.trace = name();
    } else if (arg == "--hashes") {
      o.hashes = name();
    } else if (arg == "--data") {
      o.data = name();
    } else if (arg == "--safe-flashes") {
      o.safeFlashes = true;
    } else if (arg == "--lossless") {
      o.lossless = true;
    } else if (arg == "--from" || arg == "--scene" || arg == "--to") {
      // --scene is mode13's name for the start: the same here.
      const std::string name = value();
      // Checked here so that the order test after the loop compares two real positions, never a
      // -1.
      if (SceneIndex(name) < 0) Usage(arg + ": no scene is named \"" + name + "\" (see --help for the names)");
      (arg == "--to" ? o.to : o.from) = name;
    } else if (arg == "--limit") {
      o.limitSeconds = ParseSeconds(arg, value());
      // ParseSeconds accepts 0, but LimitSeconds takes 0 to mean that no limit was given.
      if (o.limitSeconds <= 0) Usage("--limit wants seconds above 0");
    } else if (arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "--version") {
      std::printf("mode13-capture %s\n%s\n", MODE13_VERSION, MODE13_LICENCE);
      std::exit(0);
    } else {
      // Names must match whole, so "--fps=60" ends up here too.
      Usage("unknown option \"" + arg + "\" (see --help)");
    }
  }
  if (o.fps && o.video.empty()) Usage("--fps sets the video's frame rate: it needs --video");
  const bool mkv = Lower(fs::path(o.video).extension().string()) == ".mkv";
  if (o.lossless && o.video.empty()) Usage("--lossless sets the video's kind: it needs --video FILE.mkv");
  // Matroska and --lossless go together: "a.mp4" with the option gets the first message, "a.mkv"
  // without it the second.
  if (o.lossless != mkv && !o.video.empty())
    Usage(o.lossless ? "--lossless writes Matroska: give the video a .mkv name" : ".mkv videos are --lossless ones");
  if (o.lossless && (o.scale != 1 || o.fps)) Usage("--lossless keeps the frames as they are: no --scale, no --fps");
  // Only an end before the start is refused; the same scene for both records that one scene.
  if (!o.from.empty() && !o.to.empty() && SceneIndex(o.to) < SceneIndex(o.from))
    Usage("--to " + o.to + " comes before --from " + o.from + " in the show");
  if (o.scale != 1 && o.video.empty()) Usage("--scale sets the video's size: it needs --video");
  // 0 is a real quality setting, so a negative value stands for no --crf.
  if (o.crf >= 0) {
    const std::string ext = Lower(fs::path(o.video).extension().string());
    if (o.video.empty() || o.lossless)
      Usage("--crf sets an MP4's or a WebM's quality: it needs --video FILE.mp4 or .webm");
    // 55 passes for a .webm and stops here for an .mp4.
    if (ext == ".mp4" && o.crf > 51) Usage("--crf is 0 to 51 for an MP4");
  }
  return o;
}

std::string DataFolder(const Options& o, const char* argv0) {
  if (!o.data.empty()) {
    // With an error_code, is_directory reports a failed lookup instead of throwing, and the
    // system's reason can join the message.
    std::error_code error;
    if (!fs::is_directory(o.data, error))
      Usage("--data: \"" + o.data + "\" is not a folder" + (error ? " (" + error.message() + ")" : ""));
    return o.data;
  }
  return pc::FindDataFolder(argv0);
}

double ExpectedSeconds(const Options& o) {
  // The show up to the end scroller, then the scroller until its key.
  double expected = kSecondsBeforeScroller + o.scrollerKeySeconds;
  // A key can only shorten the estimate. Keys at 5 and 100 seconds give 16 + 30 = 46 and 100 + 30
  // = 130, and the smaller counts if it is below the full length.
  for (double k : o.keys) expected = std::min(expected, std::max(k, 16.0) + 30);
  return expected;
}

// An explicit limit replaces the estimate entirely. Without one, an expected 46 seconds gives a
// limit of 646.
double LimitSeconds(const Options& o) { return o.limitSeconds > 0 ? o.limitSeconds : ExpectedSeconds(o) + 600; }

}  // namespace capture
