// bios_keys.h: a key pressed on the host as the BIOS would put it in its keyboard buffer
// (scan code in the high byte, character in the low byte), for a US keyboard without a
// keyboard driver, as a DOS PC has at power-on. The host's own keys (fullscreen) and bare
// modifiers give nothing. Shared by the window and the web page: each names its keys by
// the USB keyboard usage they are (SDL's scancodes are these numbers; the page maps the
// browser's key codes to them).
#pragma once

#include <cstdint>
#include <optional>

namespace pc {

// Keys by their USB HID keyboard usage (page 07h).
enum class HostKey : std::uint16_t {
  kA = 4,
  kB = 5,
  kC = 6,
  kD = 7,
  kE = 8,
  kF = 9,
  kG = 10,
  kH = 11,
  kI = 12,
  kJ = 13,
  kK = 14,
  kL = 15,
  kM = 16,
  kN = 17,
  kO = 18,
  kP = 19,
  kQ = 20,
  kR = 21,
  kS = 22,
  kT = 23,
  kU = 24,
  kV = 25,
  kW = 26,
  kX = 27,
  kY = 28,
  kZ = 29,
  k1 = 30,
  k2 = 31,
  k3 = 32,
  k4 = 33,
  k5 = 34,
  k6 = 35,
  k7 = 36,
  k8 = 37,
  k9 = 38,
  k0 = 39,
  kReturn = 40,
  kEscape = 41,
  kBackspace = 42,
  kTab = 43,
  kSpace = 44,
  kMinus = 45,
  kEquals = 46,
  kLeftbracket = 47,
  kRightbracket = 48,
  kBackslash = 49,
  kSemicolon = 51,
  kApostrophe = 52,
  kGrave = 53,
  kComma = 54,
  kPeriod = 55,
  kSlash = 56,
  kCapslock = 57,
  kF1 = 58,
  kF2 = 59,
  kF3 = 60,
  kF4 = 61,
  kF5 = 62,
  kF6 = 63,
  kF7 = 64,
  kF8 = 65,
  kF9 = 66,
  kF10 = 67,
  kF11 = 68,
  kF12 = 69,
  kPrintscreen = 70,
  kScrolllock = 71,
  kPause = 72,
  kInsert = 73,
  kHome = 74,
  kPageup = 75,
  kDelete = 76,
  kEnd = 77,
  kPagedown = 78,
  kRight = 79,
  kLeft = 80,
  kDown = 81,
  kUp = 82,
  kNumlockclear = 83,
  kKpDivide = 84,
  kKpMultiply = 85,
  kKpMinus = 86,
  kKpPlus = 87,
  kKpEnter = 88,
  kKp1 = 89,
  kKp2 = 90,
  kKp3 = 91,
  kKp4 = 92,
  kKp5 = 93,
  kKp6 = 94,
  kKp7 = 95,
  kKp8 = 96,
  kKp9 = 97,
  kKp0 = 98,
  kKpPeriod = 99,
  kNonusbackslash = 100,
  kLctrl = 224,
  kLshift = 225,
  kLalt = 226,
  kLgui = 227,
  kRctrl = 228,
  kRshift = 229,
  kRalt = 230,
  kRgui = 231,
  kMode = 257,
};

struct KeyModifiers {
  bool shift = false, ctrl = false, alt = false;
  bool capsLock = false, numLock = false;
};

// The host's own keys: Alt+Enter and F11 toggle fullscreen. They never reach the program.
bool IsFullscreenKey(HostKey key, const KeyModifiers& modifiers);
bool IsModifierKey(HostKey key);

// The BIOS key word for a press, or nothing for keys that put nothing in the buffer (bare
// modifiers, lock keys, combinations the BIOS ignores, the host's own keys).
std::optional<std::uint16_t> BiosKeyWord(HostKey key, const KeyModifiers& modifiers);

}  // namespace pc
