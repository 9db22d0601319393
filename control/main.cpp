// mode13: the show. With no options: the dialog, the show, exit code 0. Its options are the
// host's, never the show's: the dialog's answers typed in advance, and how the window shows
// the picture and plays the sound.
//
// The show runs in a window of the real-time back end, with its sound on the host's audio
// device. Built without it, the show runs on the virtual-time machine with the dialog's keys
// read from standard input.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/startup.h"
#include "control/timeline.h"
#include "gfx/font.h"
#include "platform/backends/live.h"
#include "platform/pc/machine.h"
#include "platform/pc/cards/sound_cards.h"
#include "platform/backends/virtual/virtual_backend.h"

namespace {

constexpr const char* kUsage =
    "Usage: mode13 [options]\n"
    "The show. With no options it asks for the sound card and its port when it starts, then\n"
    "plays to its end; a key ends the running scene. Alt+Enter or F11: full screen.\n"
    "Warning: it has rapid full-screen white flashes.\n"
    "\n"
    "  --device sb|gus     answer the dialog's first question (Sound Blaster or Gravis)\n"
    "  --port 210..280     answer its second (the card's base port; needs --device)\n"
    "  --scene NAME        start at that scene (the show runs ahead to it, with the dialog\n"
    "                      answered: what --device and --port do not say is taken as the\n"
    "                      capture takes it, the Sound Blaster at 220h):\n"
    "                      @SCENES@\n"
    "  --fullscreen        start full screen\n"
    "  --scale sharp|nearest|smooth\n"
    "                      how the picture is enlarged: pixel for pixel to the largest whole\n"
    "                      multiple, then smoothed (sharp, the default); pixel for pixel all\n"
    "                      the way (nearest); smoothed all the way (smooth)\n"
    "  --volume PERCENT    the sound's level, 0 to 100 (default 100)\n"
    "  --safe-flashes      at most three flashes a second reach the screen (F9 in the\n"
    "                      window turns this on and off)\n"
    "  --sound-report      at the end, say how long the sound took to the loudspeaker and\n"
    "                      whether it ever ran out\n"
    "  --help, --version   this text; the version\n"
    "\n"
    "mode13-capture records the show to video, mode13-modplay plays modules.\n";

[[noreturn]] void BadArguments(const std::string& message) {
  std::fprintf(stderr, "mode13: %s (see mode13 --help)\n", message.c_str());
  std::exit(2);
}

pc::live::WindowOptions Parse(int argc, char** argv) {
  pc::live::WindowOptions o;
  char device = 0, port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) BadArguments(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(WithSceneNames(kUsage, 22, 22, 86).c_str(), stdout);
      std::exit(0);
    } else if (a == "--version") {
      std::printf("mode13 %s\n%s\n", MODE13_VERSION, MODE13_LICENCE);
      std::exit(0);
    } else if (a == "--device") {
      std::string error;
      if (!(device = DeviceAnswerFor(value(), error))) BadArguments(error);
    } else if (a == "--port") {
      std::string error;
      if (!(port = PortAnswerFor(value(), error))) BadArguments(error);
    } else if (a == "--scene") {
      const std::string v = value();
      if (std::find(kSceneNames.begin(), kSceneNames.end(), v) == kSceneNames.end()) {
        std::string names;
        for (const std::string& n : kSceneNames) names += " " + n;
        BadArguments("--scene: no scene is named \"" + v + "\"; the scenes are" + names);
      }
      o.startScene = v;
    } else if (a == "--safe-flashes") {
      o.safeFlashes = true;
    } else if (a == "--sound-report") {
      o.soundReport = true;
    } else if (a == "--fullscreen") {
      o.fullscreen = true;
    } else if (a == "--scale") {
      const std::string v = value();
      using Scaling = pc::live::WindowOptions::Scaling;
      if (v == "sharp") o.scaling = Scaling::kSharp;
      else if (v == "nearest") o.scaling = Scaling::kNearest;
      else if (v == "smooth") o.scaling = Scaling::kSmooth;
      else BadArguments("--scale is sharp, nearest or smooth, not \"" + v + "\"");
    } else if (a == "--volume") {
      const std::string v = value();
      char* end = nullptr;
      const long percent = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || percent < 0 || percent > 100) BadArguments("--volume is 0 to 100, not \"" + v + "\"");
      o.volumePercent = int(percent);
    } else {
      BadArguments("unknown option " + a);
    }
  }
  if (port && !device) BadArguments("--port answers the dialog's second question: give --device too");
  // A run ahead from power-on answers the dialog: where the front end cannot ask it first (the
  // window), the card and port not given are the capture's defaults (the Sound Blaster at
  // 220h); the page asks the dialog for what is not given, then runs ahead.
  if (!o.startScene.empty() && !pc::live::AsksDialogBeforeScene()) {
    std::string error;
    if (!device) device = DeviceAnswerFor("sb", error);
    if (!port) port = PortAnswerFor("220", error);
  }
  // The dialog's answers: the card's key, then the port's (1 for 210h ... 8 for 280h).
  if (device) o.typedAtStart += device;
  if (port) o.typedAtStart += port;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  pc::live::WindowOptions options = Parse(argc, argv);
  options.dataFolder = pc::FindDataFolder(argv[0]);
  options.textFont = Font8x16;  // the text screen is drawn with the show's own font
  options.scenes = kSceneNames;
  options.stopped = pc::WithSoundCards(PutRightStoppedShow);
  // Started without the dialog's answers (from the desktop's menu, say, where nobody sees
  // standard error), the window shows the warning over the dialog until the first key; a run
  // answered in advance was started by hand, and its start-up line says it.
  options.warnAtStart = options.typedAtStart.empty();
  // The page's test mode stops as the capture does: the show with the scroller's key at 30 s,
  // and ten minutes more.
  options.testLimitSeconds = kSecondsBeforeScroller + 30 + 600;
  // The warning comes once there is a display (the window says when there is none).
  options.startLine = options.safeFlashes
                          ? "mode13: flash-safe mode: at most three flashes a second reach the screen (F9 turns it off)"
                          : "mode13: warning: the show flashes the whole screen white, up to 14 times a second; "
                            "--safe-flashes (or F9 in the window) holds that to three a second";
  if (pc::live::Available()) return pc::live::RunShowInWindow(options, pc::WithSoundCards(Mode13Main));
  std::fprintf(stderr, "%s\n", options.startLine.c_str());
  pc::VirtualBackend backend(options.dataFolder);
  pc::Machine machine(backend);
  // Keys typed on standard input arrive one by one, each a little after the last.
  std::uint64_t at = 0;
  for (const char c : options.typedAtStart) backend.ScheduleChar(at += pc::TicksFromMs(100), c);
  for (int c; (c = std::getchar()) != EOF;) {
    if (c == '\n') continue;
    at += pc::TicksFromMs(100);
    backend.ScheduleChar(at, static_cast<char>(c));
  }
  return machine.Run(pc::WithSoundCards(Mode13Main));
}
