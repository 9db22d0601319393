// keyboard.h: the BIOS keyboard buffer (0040:001Eh): 15 key words, oldest first.
// A key word is the scan code in the high byte and the character in the low byte. Keys that
// only control the host window never get here; a press into a full buffer is lost (the PC
// beeps).
#pragma once

#include <cstdint>

namespace pc {

class Keyboard {
 public:
  static constexpr int kCapacity = 15;
  void Reset() { head_ = count_ = 0; }
  bool Push(std::uint16_t key);
  bool Available() const { return count_ > 0; }
  std::uint16_t Peek() const { return count_ ? keys_[head_] : 0; }
  std::uint16_t Pop();
  int Count() const { return count_; }

 private:
  std::uint16_t keys_[kCapacity] = {};
  int head_ = 0;
  int count_ = 0;
};

// The key word a PC keyboard gives for a character (its scan code and the character).
std::uint16_t KeyWordForChar(char c);

}  // namespace pc
