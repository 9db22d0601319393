/*
 * Turns an SDL key press and the modifier state into a 16-bit word by trying groups of keys in
 * turn: letters, the main block's table, a few fixed keys, F1-F10, the keypad and the cursor keys.
 * The first group that knows the key decides, and a key none of them knows gives nothing. Modifier
 * keys and the fullscreen keys are turned away before any lookup. No state is kept between calls,
 * so the caller must pass the modifiers as they stand at the press.
 */
#include "platform/realtime/bios_keys.h"

namespace pc::realtime {

namespace {

// One key of the main block: its scan code, its character, shifted, with Ctrl (0: none).
struct MainKey {
  SDL_Scancode key;
  std::uint8_t scan;
  char plain, shifted, control;
};

// Keys are SDL scancodes, which name positions and not characters, so the US layout holds whatever
// layout the host uses. The 0 in the last column for the 2 key does not mean "none": BiosKeyWord
// handles Ctrl+2 before it looks at that column.
constexpr MainKey kMainKeys[] = {
    {SDL_SCANCODE_1, 0x02, '1', '!', 0},   {SDL_SCANCODE_2, 0x03, '2', '@', 0},
    {SDL_SCANCODE_3, 0x04, '3', '#', 0},   {SDL_SCANCODE_4, 0x05, '4', '$', 0},
    {SDL_SCANCODE_5, 0x06, '5', '%', 0},   {SDL_SCANCODE_6, 0x07, '6', '^', 0x1E},
    {SDL_SCANCODE_7, 0x08, '7', '&', 0},   {SDL_SCANCODE_8, 0x09, '8', '*', 0},
    {SDL_SCANCODE_9, 0x0A, '9', '(', 0},   {SDL_SCANCODE_0, 0x0B, '0', ')', 0},
    {SDL_SCANCODE_MINUS, 0x0C, '-', '_', 0x1F},
    {SDL_SCANCODE_EQUALS, 0x0D, '=', '+', 0},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, '[', '{', 0x1B},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, ']', '}', 0x1D},
    {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':', 0},
    {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"', 0},
    {SDL_SCANCODE_GRAVE, 0x29, '`', '~', 0},
    {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|', 0x1C},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, '\\', '|', 0x1C},
    {SDL_SCANCODE_COMMA, 0x33, ',', '<', 0},
    {SDL_SCANCODE_PERIOD, 0x34, '.', '>', 0},
    {SDL_SCANCODE_SLASH, 0x35, '/', '?', 0},
    {SDL_SCANCODE_SPACE, 0x39, ' ', ' ', ' '},
};

// Scan codes of the letters A to Z on the PC keyboard.
constexpr std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The keypad and the cursor block: scan code, character with Num Lock (0: a cursor key).
struct PadKey {
  SDL_Scancode key;
  std::uint8_t scan;
  char digit;
};
constexpr PadKey kPadKeys[] = {
    {SDL_SCANCODE_KP_7, 0x47, '7'}, {SDL_SCANCODE_KP_8, 0x48, '8'}, {SDL_SCANCODE_KP_9, 0x49, '9'},
    {SDL_SCANCODE_KP_4, 0x4B, '4'}, {SDL_SCANCODE_KP_5, 0x4C, '5'}, {SDL_SCANCODE_KP_6, 0x4D, '6'},
    {SDL_SCANCODE_KP_1, 0x4F, '1'}, {SDL_SCANCODE_KP_2, 0x50, '2'}, {SDL_SCANCODE_KP_3, 0x51, '3'},
    {SDL_SCANCODE_KP_0, 0x52, '0'}, {SDL_SCANCODE_KP_PERIOD, 0x53, '.'},
};
// These share scan codes with the keypad: Home and keypad 7 are both 47h. They are a separate
// table because Num Lock must not turn them into digits.
constexpr PadKey kCursorKeys[] = {
    {SDL_SCANCODE_HOME, 0x47, 0},   {SDL_SCANCODE_UP, 0x48, 0},     {SDL_SCANCODE_PAGEUP, 0x49, 0},
    {SDL_SCANCODE_LEFT, 0x4B, 0},   {SDL_SCANCODE_RIGHT, 0x4D, 0},  {SDL_SCANCODE_END, 0x4F, 0},
    {SDL_SCANCODE_DOWN, 0x50, 0},   {SDL_SCANCODE_PAGEDOWN, 0x51, 0}, {SDL_SCANCODE_INSERT, 0x52, 0},
    {SDL_SCANCODE_DELETE, 0x53, 0},
};

// Word(0x1E, 'a') is 1E61h. The shift is done in int, so the scan code's bits are not lost.
constexpr std::uint16_t Word(std::uint8_t scan, std::uint8_t character) {
  return static_cast<std::uint16_t>(scan << 8 | character);
}

}  // namespace

bool IsModifierKey(SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI: case SDL_SCANCODE_RGUI: case SDL_SCANCODE_MODE:
    case SDL_SCANCODE_CAPSLOCK: case SDL_SCANCODE_NUMLOCKCLEAR: case SDL_SCANCODE_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

// Alt must be held for either Enter key, while F11 counts with any modifiers.
bool IsFullscreenKey(SDL_Scancode key, const KeyModifiers& modifiers) {
  if (key == SDL_SCANCODE_F11) return true;
  return modifiers.alt && (key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER);
}

std::optional<std::uint16_t> BiosKeyWord(SDL_Scancode key, const KeyModifiers& m) {
  // This has to come first: Alt+Enter would otherwise reach the switch below and give 1C0Dh.
  if (IsModifierKey(key) || IsFullscreenKey(key, m)) return std::nullopt;

  // SDL numbers A to Z without gaps, so the distance from A indexes kLetterScan and also yields
  // the character.
  if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
    const int index = key - SDL_SCANCODE_A;
    const std::uint8_t scan = kLetterScan[index];
    // Alt is tested before Ctrl, and Ctrl before Shift, so with several held the first of these
    // decides.
    if (m.alt) return Word(scan, 0);
    // Ctrl+A to Ctrl+Z are characters 1 to 26: Ctrl+C has index 2 and gives 2E03h.
    if (m.ctrl) return Word(scan, static_cast<std::uint8_t>(index + 1));
    // Shift and Caps Lock cancel each other, so both together give a small letter. Caps Lock is
    // looked at for letters only.
    const bool upper = m.shift != m.capsLock;
    return Word(scan, static_cast<std::uint8_t>((upper ? 'A' : 'a') + index));
  }
  for (const MainKey& k : kMainKeys)
    if (k.key == key) {
      if (m.alt) {
        // Alt with the top row gives the "Alt-digit" codes 78h-83h; others give nothing.
        if (k.scan >= 0x02 && k.scan <= 0x0D) return Word(static_cast<std::uint8_t>(k.scan + 0x76), 0);
        return std::nullopt;
      }
      if (m.ctrl) {
        // Must precede the test of k.control, which would take the NUL for a missing combination.
        if (k.scan == 0x03) return Word(0x03, 0);   // Ctrl+2 is NUL
        if (!k.control) return std::nullopt;
        return Word(k.scan, static_cast<std::uint8_t>(k.control));
      }
      return Word(k.scan, static_cast<std::uint8_t>(m.shift ? k.shifted : k.plain));
    }

  switch (key) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return Word(0x1C, m.ctrl ? 0x0A : 0x0D);
    case SDL_SCANCODE_ESCAPE: return Word(0x01, 0x1B);
    case SDL_SCANCODE_BACKSPACE: return Word(0x0E, m.ctrl ? 0x7F : 0x08);
    // Shift+Tab has no character of its own; the program tells it from Tab by the zero low byte.
    case SDL_SCANCODE_TAB: return m.shift ? Word(0x0F, 0) : Word(0x0F, 0x09);
    case SDL_SCANCODE_KP_MINUS: return Word(0x4A, '-');
    case SDL_SCANCODE_KP_PLUS: return Word(0x4E, '+');
    case SDL_SCANCODE_KP_MULTIPLY: return Word(0x37, '*');
    case SDL_SCANCODE_KP_DIVIDE: return Word(0x35, '/');
    default: break;
  }

  if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) {
    // F1-F10 are 3Bh-44h; with Shift 54h-5Dh, with Ctrl 5Eh-67h, with Alt 68h-71h.
    const int index = key - SDL_SCANCODE_F1;
    // Shift+F3 has index 2 and gives 54h + 2 = 56h in the high byte. SDL numbers F1 to F10 without
    // gaps.
    const int base = m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : 0x3B;
    return Word(static_cast<std::uint8_t>(base + index), 0);
  }
  // F12 is one of the enhanced keyboard's extra keys, which the plain read filters out.

  for (const PadKey& k : kPadKeys)
    if (k.key == key) {
      // Shift reverses Num Lock: keypad 7 gives 4737h with exactly one of them on, and 4700h with
      // both or neither.
      if (m.numLock != m.shift) return Word(k.scan, static_cast<std::uint8_t>(k.digit));
      if (k.scan == 0x4C) return std::nullopt;   // the keypad's 5 has no cursor function
      return Word(k.scan, 0);
    }
  for (const PadKey& k : kCursorKeys)
    if (k.key == key) return Word(k.scan, 0);
  return std::nullopt;
}

}  // namespace pc::realtime
