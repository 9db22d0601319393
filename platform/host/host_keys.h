// host_keys.h: the keys the real-time front ends keep for themselves, the same in the window
// and in the web page: none of them reaches the show, every other key does. What each does
// is the front end's (the window and the page each pause, show text and take pictures in
// their own way); which keys they are, and the texts shown, are here.
#pragma once

#include <string>

#include "platform/host/bios_keys.h"

namespace pc {

enum class HostAction {
  kNone,           // the show's key
  kPause,          // Pause: machine time, the picture and the sound stop together
  kHelp,           // F1: the keys, over the picture
  kVolumeDown,     // F7
  kVolumeUp,       // F8
  kFlashSafe,      // F9: the flash-safe mode on or off
  kScreenshot,     // F12: the picture as it is shown, as PNG files
  kNextScene,      // Page Down: a run ahead to the next scene
  kPreviousScene,  // Page Up: the scene before, from power-on
  kFullScreen,     // F11, Alt+Enter
};

HostAction HostActionFor(HostKey key, const KeyModifiers& modifiers);

// The volume's step for F7 and F8, in percent.
constexpr int kVolumeStep = 10;

// The texts shown over the picture.
extern const char* const kHelpText;     // F1 (the keys; how to end is the front end's)
extern const char* const kWarningText;  // the photosensitivity warning before the dialog
extern const char* const kPausedText;
std::string VolumeText(int percent);
std::string FlashSafeText(bool on);
// A run ahead (Page Down, Page Up, a start at a scene) has landed: the scene's name, for a moment.
std::string SceneText(const std::string& name);
constexpr int kSceneTextMs = 2500;

}  // namespace pc
