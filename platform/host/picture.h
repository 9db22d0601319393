// picture.h: what a scanned-out frame looks like in host pixels (0xAARRGGBB), and where the
// window puts it. Plain arithmetic, shared by the window and the recordings.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc/frame.h"

namespace pc {

constexpr int kTextWidth = 720, kTextHeight = 400;  // 80 x 25 cells of 9 x 16 dots
constexpr int kTextCellWidth = 9, kTextCellHeight = 16;

// The host colour of a 6-bit DAC entry (each component scaled so that 63 gives 255).
std::uint32_t HostColour(const std::uint8_t* palette, std::uint8_t index);

// Mode 13h: 320 x 200 pixels through the frame's palette.
void RenderMode13(const Frame& frame, std::uint32_t* pixels);

// Text mode 3: 720 x 400 dots drawn with the 8 x 16 `font` (4096 bytes) in 9 x 16 cells.
// The ninth column is background, except for codes C0h to DFh where it repeats the eighth
// (the VGA's line-graphics rule, so that boxes join). Attribute bits 0-3 are the foreground,
// 4-6 the background, 7 blink; the 16 colours are DAC entries 0-5, 20, 7, 56-63. Blinking
// characters and the underline cursor (scan lines 13-14) follow the VGA's rates: the cursor
// is on for 8 frames and off for 8, blinking text on for 16 and off for 16.
void RenderText(const Frame& frame, const std::uint8_t* font, std::uint32_t* pixels, bool withCursor = true);

// Whether the cursor is shown in this frame (it blinks), its colour (the foreground of the
// cell it is in) and the part of a window layout it covers.
bool CursorShown(const Frame& frame);
std::uint32_t CursorColour(const Frame& frame);
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The size of the picture the frame makes (320 x 200 or 720 x 400).
inline int PictureWidth(const Frame& frame) { return frame.mode == 0x13 ? 320 : kTextWidth; }
inline int PictureHeight(const Frame& frame) { return frame.mode == 0x13 ? 200 : kTextHeight; }

// The frame's picture at its own size as 8-bit RGB, three bytes a pixel (the files the
// capture and the window's screenshots write).
void RenderRgb(const Frame& frame, const std::uint8_t* font, std::vector<std::uint8_t>& rgb);
// The same with an opaque alpha byte after each pixel (the web page's canvas).
void RenderRgba(const Frame& frame, const std::uint8_t* font, std::vector<std::uint8_t>& rgba);

// Whether two frames look the same on the screen (same picture, palette, cursor and blink
// phases): the window then need not draw again.
bool LooksTheSame(const Frame& a, const Frame& b);
// The same, but for the cursor's blink: the picture under the cursor is unchanged.
bool SameUnderCursor(const Frame& a, const Frame& b);

// Where a picture goes in a window of the given size: the largest 4:3 rectangle that fits,
// centred (the rest is black), and the integer-scaled size it is first enlarged to with
// nearest-neighbour scaling (at least 1 x on each axis) before it is smoothed to that
// rectangle, which keeps pixels sharp without uneven rows.
struct Layout {
  int x = 0, y = 0, width = 0, height = 0;  // the 4:3 rectangle in window pixels
  int sharpWidth = 0, sharpHeight = 0;      // the nearest-neighbour enlargement
};
Layout LayoutFor(int windowWidth, int windowHeight, int pictureWidth, int pictureHeight);

// The layout's scaling done by the processor: a width x height picture of 0RGB pixels
// enlarged to the nearest-neighbour size and that smoothed linearly (sample centres
// matched, 8-bit weights) to the layout's rectangle, written as layout.width x
// layout.height pixels with rows `pitch` bytes apart. Most output pixels fall within one
// enlarged pixel and are copies; only those on a boundary between two are blended, so this
// costs little more than a copy (what a software renderer's general linear stretch does
// not). With an exact multiple (sharp size = rectangle) it is the nearest-neighbour
// enlargement alone. `scaling` is the caller's: its taps are kept between calls of one
// layout.
struct SharpScaling {
  struct Tap {
    int from, to;       // the two source pixels (columns or rows) a position blends
    std::uint16_t mix;  // the weight of `to`, 0..256 (0: a copy of `from`)
  };
  std::vector<Tap> columns, rows;
  std::vector<std::uint32_t> above, below;  // two source rows enlarged across
  int pictureWidth = 0, pictureHeight = 0;
  Layout layout;
};
void ScaleSharp(const std::uint32_t* pixels, int width, int height, const Layout& layout, SharpScaling& scaling,
                std::uint32_t* out, std::size_t pitch);
Rect CursorRect(const Frame& frame, const Layout& layout);

// The part of a window layout outside which a text frame, drawn with `font` and scaled,
// is plain black: every cell out there shows only a black background, and so does every
// cell next to one inside (the smoothing reads at most one dot beyond a pixel). Empty when
// the whole screen is black. The window redraws only this part over a black clear at each
// blink of the cursor, which is what keeps a waiting dialog cheap on a software renderer.
Rect TextContentRect(const Frame& frame, const std::uint8_t* font, const Layout& layout);

}  // namespace pc
