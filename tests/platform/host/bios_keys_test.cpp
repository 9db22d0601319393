// bios_keys_test.cpp: the BIOS key words the window and the web page put in the buffer.
#include "platform/host/bios_keys.h"
#include "platform/host/host_keys.h"

#include <gtest/gtest.h>

namespace {

using namespace pc;

// A word holds the scan code in its high byte and the character in its low byte: plain A is 1E61h,
// scan code 1Eh and 'a' (61h). Shift makes the low byte 41h, Ctrl 01h and Alt 00h. Alt with a
// digit changes the high byte too: 1 goes from 0231h to 7800h.
TEST(BiosKeys, WordsOfAUsKeyboard) {
  KeyModifiers none, shift, ctrl, alt, caps, capsShift, num, altEnter;
  shift.shift = true;
  ctrl.ctrl = true;
  alt.alt = true;
  caps.capsLock = true;
  // Shift and Caps Lock cancel out on a letter, so this pair must give 1E61h again, not 1E41h.
  capsShift.capsLock = capsShift.shift = true;
  // Num Lock turns keypad 1 from End (4F00h) into the digit (4F31h); the scan code stays 4Fh.
  num.numLock = true;
  struct Case {
    HostKey key;
    KeyModifiers modifiers;
    // An int, wider than the 16-bit words, so that -1 can't equal a real one.
    int word;  // -1: nothing reaches the buffer
  } cases[] = {
      {HostKey::kA, none, 0x1E61},
      {HostKey::kA, shift, 0x1E41},
      {HostKey::kA, caps, 0x1E41},
      {HostKey::kA, capsShift, 0x1E61},
      {HostKey::kA, ctrl, 0x1E01},
      {HostKey::kA, alt, 0x1E00},
      {HostKey::kX, none, 0x2D78},
      {HostKey::k1, none, 0x0231},
      {HostKey::k8, none, 0x0938},
      {HostKey::k1, shift, 0x0221},
      {HostKey::k1, alt, 0x7800},
      {HostKey::kSpace, none, 0x3920},
      {HostKey::kReturn, none, 0x1C0D},
      {HostKey::kEscape, none, 0x011B},
      {HostKey::kBackspace, none, 0x0E08},
      {HostKey::kTab, none, 0x0F09},
      {HostKey::kF1, none, 0x3B00},
      {HostKey::kF10, shift, 0x5D00},
      {HostKey::kUp, none, 0x4800},
      {HostKey::kKp1, num, 0x4F31},
      {HostKey::kKp1, none, 0x4F00},
      {HostKey::kSlash, shift, 0x353F},
      // Window keys and bare modifiers never reach the program.
      {HostKey::kF11, none, -1},
      {HostKey::kReturn, alt, -1},
      {HostKey::kKpEnter, alt, -1},
      {HostKey::kLshift, shift, -1},
      {HostKey::kRctrl, ctrl, -1},
      {HostKey::kLalt, alt, -1},
      {HostKey::kCapslock, none, -1},
      {HostKey::kLgui, none, -1},
      {HostKey::kF12, none, -1},
  };
  for (const Case& c : cases) {
    const auto word = BiosKeyWord(c.key, c.modifiers);
    if (c.word < 0) {
      EXPECT_FALSE(word.has_value()) << int(c.key);
    } else {
      // Stops the test here when there is no word, since the next check reads the optional's
      // value.
      ASSERT_TRUE(word.has_value()) << int(c.key);
      EXPECT_EQ(*word, c.word) << int(c.key);
    }
  }
  // Alt+Enter has no word in the table above and is the full-screen key here; plain Enter is the
  // reverse, 1C0Dh and not full screen.
  altEnter.alt = true;
  EXPECT_TRUE(IsFullscreenKey(HostKey::kReturn, altEnter));
  EXPECT_FALSE(IsFullscreenKey(HostKey::kReturn, none));
}

// The front ends' own keys, the same in the window and the page: each host key's action, and
// the keys that are the show's (Enter without Alt, letters, F2).
TEST(HostKeys, EachFrontEndKeyHasItsActionAndTheRestGoToTheShow) {
  // Alt matters to Enter and keypad Enter, which it turns into full screen; Alt+A still has no
  // action.
  KeyModifiers none, alt;
  alt.alt = true;
  const struct {
    HostKey key;
    KeyModifiers modifiers;
    HostAction action;
  } cases[] = {
      {HostKey::kPause, none, HostAction::kPause},
      {HostKey::kF1, none, HostAction::kHelp},
      {HostKey::kF7, none, HostAction::kVolumeDown},
      {HostKey::kF8, none, HostAction::kVolumeUp},
      {HostKey::kF9, none, HostAction::kFlashSafe},
      {HostKey::kF12, none, HostAction::kScreenshot},
      {HostKey::kPagedown, none, HostAction::kNextScene},
      {HostKey::kPageup, none, HostAction::kPreviousScene},
      {HostKey::kF11, none, HostAction::kFullScreen},
      {HostKey::kReturn, alt, HostAction::kFullScreen},
      {HostKey::kKpEnter, alt, HostAction::kFullScreen},
      {HostKey::kReturn, none, HostAction::kNone},
      {HostKey::kSpace, none, HostAction::kNone},
      {HostKey::kA, alt, HostAction::kNone},
      {HostKey::kF2, none, HostAction::kNone},
  };
  // A key can have both an action and a word: F1 is help here, yet BiosKeyWord gives 3B00h for it.
  for (const auto& c : cases) EXPECT_EQ(HostActionFor(c.key, c.modifiers), c.action) << int(c.key);
}

}  // namespace
