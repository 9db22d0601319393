// host_keys.cpp: the front ends' own keys and the texts they show (host_keys.h).
#include "platform/host/host_keys.h"

namespace pc {

// Full screen is tested first because it alone depends on the modifiers: Return gives kFullScreen
// with Alt held and otherwise falls through to kNone, the show's key. The switch ignores
// modifiers, so Shift+F1 is still kHelp.
HostAction HostActionFor(HostKey key, const KeyModifiers& modifiers) {
  if (IsFullscreenKey(key, modifiers)) return HostAction::kFullScreen;
  switch (key) {
    case HostKey::kPause: return HostAction::kPause;
    case HostKey::kF1: return HostAction::kHelp;
    case HostKey::kF7: return HostAction::kVolumeDown;
    case HostKey::kF8: return HostAction::kVolumeUp;
    case HostKey::kF9: return HostAction::kFlashSafe;
    case HostKey::kF12: return HostAction::kScreenshot;
    case HostKey::kPagedown: return HostAction::kNextScene;
    case HostKey::kPageup: return HostAction::kPreviousScene;
    default: return HostAction::kNone;
  }
}

// Written out by hand: a key moved in HostActionFor must be moved here too. The last line has no
// line break, so text appended to it must begin with one.
const char* const kHelpText =
    "mode13 - keys of the window\n"
    "Pause            pause / go on\n"
    "F7 / F8          volume down / up\n"
    "F9               flash-safe mode on / off\n"
    "F12              screenshot (PNG)\n"
    "Page Down / Up   the next / previous scene\n"
    "F11, Alt+Enter   full screen / window\n"
    "F1               this help\n"
    "other keys       go to the show";

// The F9 and the 3 are literals, tied to HostActionFor and FlashGuard::kFlashesPerSecond only by
// hand.
const char* const kWarningText =
    "WARNING: this show has rapid full-screen\n"
    "white flashes and palette blinks (up to 14\n"
    "a second). If you are sensitive to flashing\n"
    "light, do not watch it, or press F9 for the\n"
    "flash-safe mode (at most 3 a second).\n"
    "\n"
    "Press a key to go on to the questions.";

const char* const kPausedText = "PAUSED (Pause goes on)";

// The number is printed as given, without clamping, so the caller keeps the range.
std::string VolumeText(int percent) { return "Volume " + std::to_string(percent) + "%"; }

std::string SceneText(const std::string& name) { return "Scene: " + name; }

// Repeats the limit of 3 from FlashGuard as plain text.
std::string FlashSafeText(bool on) {
  return on ? "Flash-safe mode: at most 3 flashes a second" : "Flash-safe mode off";
}

}  // namespace pc
