// live.h: the real-time back ends as the programs pick them, in this one place: the show in
// a window with sound, and the module player's speakers; in a build without SDL2 there are
// none, and the programs say so or fall back on virtual time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/machine.h"

namespace pc::live {

// Whether this build has them.
bool Available();
// Whether a start at a scene may leave the dialog to the user: the web page asks it, and runs
// ahead to the scene once it is answered; the window needs its answers in advance.
bool AsksDialogBeforeScene();

// How the window shows the show.
struct WindowOptions {
  std::string dataFolder = ".";
  // The 8 x 16 glyphs (4096 bytes) the text mode is drawn with: the platform has no font of
  // its own, the program hands its own over.
  const std::uint8_t* textFont = nullptr;
  std::string typedAtStart;  // keys in the BIOS buffer as the program starts (the dialog's answers)
  bool fullscreen = false;
  // sharp: nearest-neighbour to the largest whole multiple, then smooth to the final size;
  // nearest: nearest-neighbour all the way; smooth: smooth all the way.
  enum class Scaling { kSharp, kNearest, kSmooth } scaling = Scaling::kSharp;
  int volumePercent = 100;   // applied to the card's sound on its way to the speakers
  bool safeFlashes = false;  // at most three flashes a second reach the screen (flash_guard.h)
  bool soundReport = false;  // at the end, the sound's delays and underruns on standard error
  // The scene to start at (its name in the trace): the machine runs ahead from power-on in
  // virtual time, as in a recording, and goes on live from that scene's start.
  std::string startScene;
  // The show's scenes in order, by their names in the trace (the program's entry gives its
  // scene list): Page Up goes to the one before the running one; Page Down does not skip the
  // last, which waits for a key for ever (with none, every scene may be skipped).
  std::vector<std::string> scenes;
  // What puts right a run of the program stopped in the middle, on that run's machine, before
  // it starts again from power-on in the same process (the window's Page Up): the show's
  // music stopped (none: nothing to put right).
  std::function<void()> stopped;
  // The photosensitivity warning, with the F9 key, over the picture until the first key, which
  // then does nothing else (mode13 asks for it when its dialog is not answered in advance).
  bool warnAtStart = false;
  // The program's start-up line (the flash warning), written on standard error once there is
  // a display to show the show on: with none, the only line is the one that says so.
  std::string startLine;
  // The page's test mode (virtual time, keys from the page's address) stops a run past this
  // much machine time as one that would never end (the program's entry gives the show's
  // length and ten minutes more, as the capture's limit; 0: no limit).
  double testLimitSeconds = 0;
};

// The show in a window with its sound (see backends/window/realtime_backend.h): its exit code.
int RunShowInWindow(const WindowOptions& options, const std::function<void()>& program);

// Machine time on the host's clock and the sound on the speakers; no picture, and a wait for
// a key ends the run.
class Speakers {
 public:
  virtual ~Speakers() = default;
  // The machine's back end.
  virtual Backend& AsBackend() = 0;
  // Why the speakers cannot play ("" when they can).
  virtual const std::string& NoSound() const = 0;
  // Machine time stops while paused (see backends/window/host_clock_backend.h).
  virtual void SetPaused(bool paused) = 0;
  virtual bool Paused() const = 0;
  // The level after the card, 0 to 100 percent.
  virtual void SetVolume(int percent) = 0;
  virtual int Volume() const = 0;
};
// nullptr in a build without real-time back ends (`noSound` then says so).
std::unique_ptr<Speakers> SpeakerBackend(std::string& noSound);

}  // namespace pc::live
