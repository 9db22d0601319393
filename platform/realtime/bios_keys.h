// bios_keys.h: a key pressed in the window as the BIOS would put it in its keyboard buffer
// (scan code in the high byte, character in the low byte), for a US keyboard without a
// keyboard driver, as a DOS PC has at power-on. Window keys (fullscreen) and bare modifiers
// give nothing.
#pragma once

#include <SDL_scancode.h>

#include <cstdint>
#include <optional>

namespace pc::realtime {

struct KeyModifiers {
  bool shift = false, ctrl = false, alt = false;
  bool capsLock = false, numLock = false;
};

// The window's own keys: Alt+Enter and F11 toggle fullscreen. They never reach the program.
bool IsFullscreenKey(SDL_Scancode key, const KeyModifiers& modifiers);
bool IsModifierKey(SDL_Scancode key);

// The BIOS key word for a press, or nothing for keys that put nothing in the buffer (bare
// modifiers, lock keys, combinations the BIOS ignores, the window's own keys).
std::optional<std::uint16_t> BiosKeyWord(SDL_Scancode key, const KeyModifiers& modifiers);

}  // namespace pc::realtime
