/*
 * Translates a host key press and its modifiers into a BIOS key word by trying groups of keys in
 * turn: letters, the main block, a few fixed keys, F1 to F10, the keypad and the cursor block.
 * BiosKeyWord first drops bare modifiers and fullscreen keys, so the later steps need not consider
 * them. The tables are constant and no state is kept between presses; the caller supplies the lock
 * states with each key.
 */
#include "platform/host/bios_keys.h"

namespace pc {

namespace {

// One key of the main block: its scan code, its character, shifted, with Ctrl (0: none).
struct MainKey {
  HostKey key;
  std::uint8_t scan;
  char plain, shifted, control;
};

// Searched from the top by key, so the order of rows is free. A control value of 0 means that Ctrl
// with this key gives no word, except for Ctrl+2, which BiosKeyWord handles itself.
constexpr MainKey kMainKeys[] = {
    {HostKey::k1, 0x02, '1', '!', 0},
    {HostKey::k2, 0x03, '2', '@', 0},
    {HostKey::k3, 0x04, '3', '#', 0},
    {HostKey::k4, 0x05, '4', '$', 0},
    {HostKey::k5, 0x06, '5', '%', 0},
    {HostKey::k6, 0x07, '6', '^', 0x1E},
    {HostKey::k7, 0x08, '7', '&', 0},
    {HostKey::k8, 0x09, '8', '*', 0},
    {HostKey::k9, 0x0A, '9', '(', 0},
    {HostKey::k0, 0x0B, '0', ')', 0},
    {HostKey::kMinus, 0x0C, '-', '_', 0x1F},
    {HostKey::kEquals, 0x0D, '=', '+', 0},
    {HostKey::kLeftbracket, 0x1A, '[', '{', 0x1B},
    {HostKey::kRightbracket, 0x1B, ']', '}', 0x1D},
    {HostKey::kSemicolon, 0x27, ';', ':', 0},
    {HostKey::kApostrophe, 0x28, '\'', '"', 0},
    {HostKey::kGrave, 0x29, '`', '~', 0},
    {HostKey::kBackslash, 0x2B, '\\', '|', 0x1C},
    {HostKey::kNonusbackslash, 0x56, '\\', '|', 0x1C},
    {HostKey::kComma, 0x33, ',', '<', 0},
    {HostKey::kPeriod, 0x34, '.', '>', 0},
    {HostKey::kSlash, 0x35, '/', '?', 0},
    {HostKey::kSpace, 0x39, ' ', ' ', ' '},
};

// Scan codes of the letters A to Z on the PC keyboard.
constexpr std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                          0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The keypad and the cursor block: scan code, character with Num Lock (0: a cursor key).
struct PadKey {
  HostKey key;
  std::uint8_t scan;
  char digit;
};
constexpr PadKey kPadKeys[] = {
    {HostKey::kKp7, 0x47, '7'}, {HostKey::kKp8, 0x48, '8'}, {HostKey::kKp9, 0x49, '9'},      {HostKey::kKp4, 0x4B, '4'},
    {HostKey::kKp5, 0x4C, '5'}, {HostKey::kKp6, 0x4D, '6'}, {HostKey::kKp1, 0x4F, '1'},      {HostKey::kKp2, 0x50, '2'},
    {HostKey::kKp3, 0x51, '3'}, {HostKey::kKp0, 0x52, '0'}, {HostKey::kKpPeriod, 0x53, '.'},
};
constexpr PadKey kCursorKeys[] = {
    {HostKey::kHome, 0x47, 0},   {HostKey::kUp, 0x48, 0},       {HostKey::kPageup, 0x49, 0},
    {HostKey::kLeft, 0x4B, 0},   {HostKey::kRight, 0x4D, 0},    {HostKey::kEnd, 0x4F, 0},
    {HostKey::kDown, 0x50, 0},   {HostKey::kPagedown, 0x51, 0}, {HostKey::kInsert, 0x52, 0},
    {HostKey::kDelete, 0x53, 0},
};

// Scan 1Eh with 'a' (61h) gives 1E61h. The character is unsigned so that no sign bits can spill
// into the scan code.
constexpr std::uint16_t Word(std::uint8_t scan, std::uint8_t character) {
  return static_cast<std::uint16_t>(scan << 8 | character);
}

}  // namespace

// Lock keys count as modifiers here, as they put no word in the buffer either.
bool IsModifierKey(HostKey key) {
  switch (key) {
    case HostKey::kLshift:
    case HostKey::kRshift:
    case HostKey::kLctrl:
    case HostKey::kRctrl:
    case HostKey::kLalt:
    case HostKey::kRalt:
    case HostKey::kLgui:
    case HostKey::kRgui:
    case HostKey::kMode:
    case HostKey::kCapslock:
    case HostKey::kNumlockclear:
    case HostKey::kScrolllock: return true;
    default: return false;
  }
}

bool IsFullscreenKey(HostKey key, const KeyModifiers& modifiers) {
  if (key == HostKey::kF11) return true;
  return modifiers.alt && (key == HostKey::kReturn || key == HostKey::kKpEnter);
}

std::optional<std::uint16_t> BiosKeyWord(HostKey key, const KeyModifiers& m) {
  if (IsModifierKey(key) || IsFullscreenKey(key, m)) return std::nullopt;

  // The range test and the index rely on HostKey numbering A to Z without gaps, in the order of
  // kLetterScan.
  if (key >= HostKey::kA && key <= HostKey::kZ) {
    const int index = int(key) - int(HostKey::kA);
    const std::uint8_t scan = kLetterScan[index];
    if (m.alt) return Word(scan, 0);
    // Ctrl gives the control codes 1 to 26: Ctrl+C has index 2, so the word is 2E03h.
    if (m.ctrl) return Word(scan, static_cast<std::uint8_t>(index + 1));
    // Shift and Caps Lock cancel each other, for letters only; the other main keys look at Shift
    // alone.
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
        // This must come before the test of control, whose 0 in the table would otherwise make
        // Ctrl+2 give nothing.
        if (k.scan == 0x03) return Word(0x03, 0);  // Ctrl+2 is NUL
        if (!k.control) return std::nullopt;
        return Word(k.scan, static_cast<std::uint8_t>(k.control));
      }
      return Word(k.scan, static_cast<std::uint8_t>(m.shift ? k.shifted : k.plain));
    }

  switch (key) {
    case HostKey::kReturn:
    // Alt+Enter was already taken as a fullscreen key, so only Ctrl matters here: it gives line
    // feed in place of carriage return.
    case HostKey::kKpEnter: return Word(0x1C, m.ctrl ? 0x0A : 0x0D);
    case HostKey::kEscape: return Word(0x01, 0x1B);
    case HostKey::kBackspace: return Word(0x0E, m.ctrl ? 0x7F : 0x08);
    case HostKey::kTab: return m.shift ? Word(0x0F, 0) : Word(0x0F, 0x09);
    case HostKey::kKpMinus: return Word(0x4A, '-');
    case HostKey::kKpPlus: return Word(0x4E, '+');
    case HostKey::kKpMultiply: return Word(0x37, '*');
    case HostKey::kKpDivide: return Word(0x35, '/');
    default: break;
  }

  if (key >= HostKey::kF1 && key <= HostKey::kF10) {
    // F1-F10 are 3Bh-44h; with Shift 54h-5Dh, with Ctrl 5Eh-67h, with Alt 68h-71h.
    const int index = int(key) - int(HostKey::kF1);
    // With several modifiers held, Alt wins over Ctrl and Ctrl over Shift. Shift+F3 has index 2
    // and gives 56h.
    const int base = m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : 0x3B;
    return Word(static_cast<std::uint8_t>(base + index), 0);
  }
  // F12 is one of the enhanced keyboard's extra keys, which the plain read filters out.

  for (const PadKey& k : kPadKeys)
    if (k.key == key) {
      // Shift reverses Num Lock while it is held. The keypad's 7 gives 4737h with Num Lock on, and
      // 4700h, the word for Home, with Shift added.
      if (m.numLock != m.shift) return Word(k.scan, static_cast<std::uint8_t>(k.digit));
      if (k.scan == 0x4C) return std::nullopt;  // the keypad's 5 has no cursor function
      return Word(k.scan, 0);
    }
  for (const PadKey& k : kCursorKeys)
    if (k.key == key) return Word(k.scan, 0);
  // Keys in none of the groups end here, such as F12, Print Screen and Pause.
  return std::nullopt;
}

}  // namespace pc
