#include "platform/pc/keyboard.h"

#include <cctype>

namespace pc {

bool Keyboard::Push(std::uint16_t key) {
  if (count_ == kCapacity) return false;
  keys_[(head_ + count_) % kCapacity] = key;
  ++count_;
  return true;
}

std::uint16_t Keyboard::Pop() {
  if (!count_) return 0;
  const std::uint16_t key = keys_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return key;
}

std::uint16_t KeyWordForChar(char c) {
  // Scan codes of the US layout for the keys a script or a window can give as a character.
  static constexpr char kRow1[] = "1234567890-=";  // 02h..0Dh
  static constexpr char kRow2[] = "qwertyuiop[]";  // 10h..1Bh
  static constexpr char kRow3[] = "asdfghjkl;'`";  // 1Eh..29h
  static constexpr char kRow4[] = "\\zxcvbnm,./";  // 2Bh..35h
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::uint8_t scan = 0;
  auto find = [&](const char* row, std::uint8_t first) {
    for (int i = 0; row[i]; ++i)
      if (row[i] == lower) scan = static_cast<std::uint8_t>(first + i);
  };
  find(kRow1, 0x02);
  find(kRow2, 0x10);
  find(kRow3, 0x1E);
  find(kRow4, 0x2B);
  if (c == ' ') scan = 0x39;
  if (c == '\r' || c == '\n') {
    scan = 0x1C;
    c = '\r';
  }
  if (c == 27) scan = 0x01;
  if (c == '\t') scan = 0x0F;
  if (c == 8) scan = 0x0E;
  return static_cast<std::uint16_t>((scan << 8) | static_cast<std::uint8_t>(c));
}

}  // namespace pc
