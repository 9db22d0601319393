// display.h: the screen, the four off-screen pages and the palette.
//
// A target (the Screen or a page) is the address of a 64 KB block; pixel (x, y) is the byte
// at (x + 320 * y) mod 65,536, so every offset into a target is taken as a 16-bit number.
// Nothing here allocates (but AllocPage) or checks its arguments: the scenes call these
// operations many times per frame.
#pragma once

#include <cstdint>

using Segment = std::uint8_t*;  // a 64 KB target: the Screen or a PageBuffer

// A PageBuffer: its heap block (for giving it back) and the address of its first byte.
struct PageBuffer {
  void* block = nullptr;
  Segment page = nullptr;
};

extern Segment Screen;  // A000:0000
extern PageBuffer WorkPage, MapPage1, MapPage2, TexturePage;

constexpr std::uint32_t kPageRequestBytes = 65535;  // what AllocPage asks the heap for
constexpr std::uint32_t kShownBytes = 64000;

// Pixel access with the 16-bit wrap of every offset.
inline std::uint8_t& PixelAt(Segment target, std::uint32_t offset) {
  return target[static_cast<std::uint16_t>(offset)];
}

void SetMode13h();
void SetVideoMode(std::uint8_t mode);
void WaitRetrace();
void SetColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void GetColor(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);
void AllocPage(PageBuffer& page);
void FreePage(PageBuffer& page);
void CopyPage(Segment source, Segment destination);
void FillPage(std::uint8_t colour, Segment target);
void GreyRamp();
void InvertPalette();
// Fades the picture and the music out together over 64 frames: each step darkens the palette
// and writes the song's MasterVolume (music/song_state.h), the one place where the display
// reaches into the music, as the show was designed.
void FadeOut();
void BlueWhiteRamp();
void WhiteFlash();
void SetTexturePalette();
// The screen-wide settings every warp picture is shown with: the texture colours, entry 0
// black.
void TextureColours();
// The flash of the warps and of their hand-overs: WhiteFlash, `waits` retraces, then the
// texture colours back (entries 1 to 206 stay white). `step` names it in the trace.
void WhiteFlashFor(std::uint16_t waits, const char* step);
