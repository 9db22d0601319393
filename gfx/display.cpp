// Display, page buffers and palette on the VGA: BIOS mode sets, the retrace wait on the input
// status port, DAC entries through 3C7h/3C8h/3C9h, and 64 KB pages from the heap.
#include "gfx/display.h"

#include <cstring>

#include "gfx/texture_colours.h"
#include "music/song_state.h"
#include "platform/pc.h"

Segment Screen = nullptr;
PageBuffer WorkPage, MapPage1, MapPage2, TexturePage;

namespace {

constexpr std::uint16_t kDacReadIndex = 0x3C7;
constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;
constexpr std::uint16_t kInputStatus = 0x3DA;
constexpr std::uint8_t kRetraceMask = 0x0A;  // bit 3 vertical retrace, with bit 1

}  // namespace

void SetMode13h() {
  pc::VideoBiosSetMode(0x13);
  Screen = pc::VideoMemory();
}

void SetVideoMode(std::uint8_t mode) {
  pc::VideoBiosSetMode(mode);
  Screen = pc::VideoMemory();
}

void WaitRetrace() {
  // First let a retrace in progress end, then wait for the next one to begin: the wait
  // always ends at a fresh start of retrace.
  while (pc::PortIn8(kInputStatus) & kRetraceMask) {
  }
  while (!(pc::PortIn8(kInputStatus) & kRetraceMask)) {
  }
}

void SetColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  pc::PortOut8(kDacWriteIndex, index);
  pc::PortOut8(kDacData, red);
  pc::PortOut8(kDacData, green);
  pc::PortOut8(kDacData, blue);
}

void GetColor(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
  pc::PortOut8(kDacReadIndex, index);
  red = pc::PortIn8(kDacData);
  green = pc::PortIn8(kDacData);
  blue = pc::PortIn8(kDacData);
}

void AllocPage(PageBuffer& page) {
  page.block = pc::HeapAlloc(kPageRequestBytes);  // the heap rounds it up to 65,536
  page.page = static_cast<Segment>(page.block);
  FillPage(0, page.page);
}

void FreePage(PageBuffer& page) {
  pc::HeapFree(page.block, kPageRequestBytes);
  page.block = nullptr;
  page.page = nullptr;
}

void CopyPage(Segment source, Segment destination) {
  // 16,000 double words upward from offset 0; only the shown bytes move.
  std::memcpy(destination, source, kShownBytes);
}

void FillPage(std::uint8_t colour, Segment target) { std::memset(target, colour, kShownBytes); }

void GreyRamp() {
  for (int i = 0; i < 64; ++i) SetColor(std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), std::uint8_t(i));
}

void InvertPalette() {
  // The complement of a 6-bit component read back from the DAC is 63 - v once the DAC drops
  // bits 7-6 again, so a second inversion restores the palette exactly.
  for (int i = 0; i < 256; ++i) {
    std::uint8_t r, g, b;
    GetColor(std::uint8_t(i), r, g, b);
    SetColor(std::uint8_t(i), std::uint8_t(~r), std::uint8_t(~g), std::uint8_t(~b));
  }
}

void FadeOut() {
  for (int s = 1; s <= 64; ++s) {
    WaitRetrace();
    MasterVolume = static_cast<std::uint16_t>(64 - s);
    for (int i = 1; i < 256; ++i) {
      std::uint8_t r, g, b;
      GetColor(std::uint8_t(i), r, g, b);
      if (r > 0) --r;
      if (g > 0) --g;
      if (b > 0) --b;
      SetColor(std::uint8_t(i), r, g, b);
    }
  }
}

void BlueWhiteRamp() {
  for (int i = 0; i <= 20; ++i) SetColor(std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), std::uint8_t(3 * i));
  for (int i = 20; i <= 40; ++i) SetColor(std::uint8_t(i), std::uint8_t(i - 20), std::uint8_t(3 * (i - 20)), 63);
  for (int i = 40; i <= 55; ++i) SetColor(std::uint8_t(i), std::uint8_t(3 * (i - 40)), 63, 63);
  for (int i = 56; i <= 255; ++i) SetColor(std::uint8_t(i), 63, 63, 63);
}

void WhiteFlash() {
  for (int i = 0; i < 256; ++i) SetColor(std::uint8_t(i), 63, 63, 63);
}

void TextureColours() {
  SetTexturePalette();
  SetColor(0, 0, 0, 0);
}

void WhiteFlashFor(std::uint16_t waits, const char* step) {
  pc::Trace("flash", step, SongPosition, SongRow);
  WhiteFlash();
  for (std::uint16_t i = 0; i < waits; ++i) WaitRetrace();
  TextureColours();
}

void SetTexturePalette() {
  // One by one, from entry 255 down to 207.
  for (int k = 0; k < kTextureColourCount; ++k)
    SetColor(std::uint8_t(255 - k), kTextureColours[k][0], kTextureColours[k][0], kTextureColours[k][1]);
}
