// The video BIOS mode set, the power-on state, and the text console on the mode 3 screen.
#include <cstring>

#include "platform/pc/vga.h"

namespace pc {

namespace {

// The 16 text colours as the BIOS loads them for mode 3, and the DAC entries the attribute
// controller sends them to (0-5, 14h, 7, 38h-3Fh).
constexpr std::uint8_t kTextColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
constexpr std::uint8_t kTextDacEntry[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
constexpr std::uint16_t kBlankCell = 0x0720;  // a space, light grey on black

}  // namespace

void Vga::Reset() {
  state = VgaState{};
  std::memset(state.memory, 0, sizeof state.memory);
  std::memset(state.dac, 0, sizeof state.dac);
  SetMode(3);
  Rearm();
}

void Vga::SetMode(std::uint8_t mode) {
  mode &= 0x7F;
  state.mode = mode == 0x13 ? 0x13 : 3;
  std::memset(state.dac, 0, sizeof state.dac);
  state.dacPhase = 0;
  if (state.mode == 0x13) {
    std::memset(state.memory, 0, sizeof state.memory);
    // The BIOS's default palette: the 16 text colours, then a grey ramp; the rest black.
    for (int i = 0; i < 16; ++i) std::memcpy(&state.dac[i * 3], kTextColours[i], 3);
    static constexpr std::uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) std::memset(&state.dac[(16 + i) * 3], kGreys[i], 3);
  } else {
    for (auto& cell : state.text) cell = kBlankCell;
    for (int i = 0; i < 16; ++i) std::memcpy(&state.dac[kTextDacEntry[i] * 3], kTextColours[i], 3);
    state.cursorColumn = 0;
    state.cursorRow = 0;
  }
}

void Vga::ConsoleClear() {
  for (int i = 0; i < 80 * 25; ++i) state.text[i] = kBlankCell;
  state.cursorColumn = 0;
  state.cursorRow = 0;
}

void Vga::ConsoleWriteLine(const char* text) {
  auto newLine = [&] {
    state.cursorColumn = 0;
    if (state.cursorRow < 24) {
      ++state.cursorRow;
      return;
    }
    std::memmove(state.text, state.text + 80, 80 * 24 * sizeof(std::uint16_t));
    for (int i = 0; i < 80; ++i) state.text[80 * 24 + i] = kBlankCell;
  };
  for (const char* p = text; *p; ++p) {
    state.text[state.cursorRow * 80 + state.cursorColumn] =
        static_cast<std::uint16_t>(0x0700 | static_cast<std::uint8_t>(*p));
    if (++state.cursorColumn == 80) newLine();
  }
  newLine();
}

}  // namespace pc
