/*
 * Turns a frame, mode 13h or text, into 32-bit host pixels and works out where in a window they
 * go. The renderers resolve the palette through HostColour and fill a buffer of the picture's own
 * size; LayoutFor picks the window rectangle, and ScaleSharp stretches the buffer to it.
 * CursorRect and TextContentRect map text cells through the same layout. The comparisons use the
 * same cursor and blink phases as the text renderer, so these must change together.
 */
#include "platform/host/picture.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

// The attribute controller's palette registers in mode 3: text colour -> DAC entry.
constexpr std::uint8_t kTextDacEntry[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// The phase comes from the frame number alone: the cursor shows in frames 0 to 7, hides in 8 to 15
// and shows again at 16.
bool CursorOn(const Frame& frame) { return frame.cursorVisible && (frame.number / 8) % 2 == 0; }
bool BlinkOn(const Frame& frame) { return (frame.number / 16) % 2 == 0; }
// SameBlink asks this of one frame only, which is enough because its callers compare the two text
// screens first.
bool AnyBlinking(const Frame& frame) {
  for (std::uint16_t cell : frame.text)
    if (cell & 0x8000) return true;
  return false;
}
// The blink phase changes the picture only where a cell blinks.
bool SameBlink(const Frame& a, const Frame& b) { return BlinkOn(a) == BlinkOn(b) || !AnyBlinking(a); }

struct CellColours {
  std::uint32_t foreground, background;
};
// A text cell's colours as drawn in this frame: a blinking cell in its off phase is all
// background.
CellColours ColoursOf(std::uint16_t cell, const std::uint32_t* colours, bool blinkOn) {
  const std::uint8_t attribute = cell >> 8;
  // Bit 7 is the blink flag, so three bits are left for the background: attribute 9Fh is colour 15
  // on colour 1, blinking.
  const std::uint32_t background = colours[(attribute >> 4) & 7];
  return {(attribute & 0x80) && !blinkOn ? background : colours[attribute & 15], background};
}
void TextColours(const Frame& frame, std::uint32_t* colours) {
  for (int i = 0; i < 16; ++i) colours[i] = HostColour(frame.palette, kTextDacEntry[i]);
}
bool EmptyGlyph(const std::uint8_t* font, std::uint8_t code) {
  const std::uint8_t* glyph = font + 16 * code;
  return std::all_of(glyph, glyph + 16, [](std::uint8_t bits) { return bits == 0; });
}

}  // namespace

std::uint32_t HostColour(const std::uint8_t* palette, std::uint8_t index) {
  auto scale = [](std::uint8_t v) -> std::uint32_t {
    // The mask keeps a byte above 63 from spilling into the next component. The top two bits are
    // then repeated at the bottom: 32 becomes 128 | 2 = 130.
    v &= 63;
    return static_cast<std::uint32_t>((v << 2) | (v >> 4));
  };
  const std::uint8_t* rgb = palette + 3 * index;
  return 0xFF000000u | scale(rgb[0]) << 16 | scale(rgb[1]) << 8 | scale(rgb[2]);
}

void RenderMode13(const Frame& frame, std::uint32_t* pixels) {
  std::uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = HostColour(frame.palette, static_cast<std::uint8_t>(i));
  for (int i = 0; i < 64000; ++i) pixels[i] = colours[frame.pixels[i]];
}

bool CursorShown(const Frame& frame) { return CursorOn(frame); }

std::uint32_t CursorColour(const Frame& frame) {
  // A position past the screen wraps, so row 26 reads row 1 and the index stays inside the 80 x 25
  // cells.
  const std::uint16_t cell = frame.text[(frame.cursorRow % 25) * 80 + frame.cursorColumn % 80];
  return HostColour(frame.palette, kTextDacEntry[(cell >> 8) & 15]);
}

Rect CursorRect(const Frame& frame, const Layout& layout) {
  // Scan lines 13 and 14 of the cell, all nine dots wide, scaled like the picture.
  auto across = [&](int dot) { return layout.x + dot * layout.width / kTextWidth; };
  auto down = [&](int line) { return layout.y + line * layout.height / kTextHeight; };
  const int column = frame.cursorColumn % 80, row = frame.cursorRow % 25;
  Rect rect;
  rect.x = across(column * kTextCellWidth);
  // The size is the difference of two scaled edges, so rounding leaves no gap between neighbouring
  // cells, and at least one pixel remains in a tiny window. In a 1440 x 1080 layout column 1 runs
  // from 18 to 36, and row 0's cursor from 35 to 40.
  rect.width = std::max(1, across((column + 1) * kTextCellWidth) - rect.x);
  rect.y = down(row * kTextCellHeight + 13);
  rect.height = std::max(1, down(row * kTextCellHeight + 15) - rect.y);
  return rect;
}

void RenderText(const Frame& frame, const std::uint8_t* font, std::uint32_t* pixels, bool withCursor) {
  std::uint32_t colours[16];
  TextColours(frame, colours);
  const bool blinkOn = BlinkOn(frame);
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column) {
      const std::uint16_t cell = frame.text[row * 80 + column];
      const std::uint8_t code = cell & 0xFF, attribute = cell >> 8;
      const auto [foreground, background] = ColoursOf(cell, colours, blinkOn);
      const bool lineGraphics = code >= 0xC0 && code <= 0xDF;
      const std::uint8_t* glyph = font + 16 * code;
      std::uint32_t* cellTop = pixels + row * kTextCellHeight * kTextWidth + column * kTextCellWidth;
      for (int line = 0; line < 16; ++line) {
        const std::uint8_t bits = glyph[line];
        std::uint32_t* out = cellTop + line * kTextWidth;
        for (int dot = 0; dot < 8; ++dot) out[dot] = (bits & (0x80 >> dot)) ? foreground : background;
        out[8] = lineGraphics && (bits & 1) ? foreground : background;
      }
      // Painted after the glyph, and with the attribute's own colour rather than `foreground`, so
      // the cursor stays visible on a blinking cell in its off phase.
      if (withCursor && CursorOn(frame) && row == frame.cursorRow && column == frame.cursorColumn)
        for (int line = 13; line <= 14; ++line)
          std::fill_n(cellTop + line * kTextWidth, kTextCellWidth, colours[attribute & 15]);
    }
}

Rect TextContentRect(const Frame& frame, const std::uint8_t* font, const Layout& layout) {
  constexpr std::uint32_t kBlack = 0xFF000000;
  std::uint32_t colours[16];
  TextColours(frame, colours);
  const bool blinkOn = BlinkOn(frame);
  int top = 25, bottom = -1, left = 80, right = -1;  // the cells that are not plain black
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column) {
      const std::uint16_t cell = frame.text[row * 80 + column];
      const auto [foreground, background] = ColoursOf(cell, colours, blinkOn);
      // A blinking cell in its off phase has its foreground equal to its background, so on black
      // it counts as black here and the rectangle can change with the blink phase.
      if (background == kBlack && (foreground == kBlack || EmptyGlyph(font, cell & 0xFF))) continue;
      top = std::min(top, row);
      bottom = std::max(bottom, row);
      left = std::min(left, column);
      right = std::max(right, column);
    }
  if (bottom < 0) return {};
  // One cell more on each side, in window pixels rounded outwards.
  const int x0 = std::max(left - 1, 0) * kTextCellWidth, x1 = std::min(right + 2, 80) * kTextCellWidth;
  // `bottom` is the last row with content, so + 1 is its lower edge and + 2 takes in the spare
  // cell; the clamps stop at the screen's edges.
  const int y0 = std::max(top - 1, 0) * kTextCellHeight, y1 = std::min(bottom + 2, 25) * kTextCellHeight;
  auto floorOf = [](int dots, int size, int picture) { return int(std::int64_t(dots) * size / picture); };
  auto ceilOf = [](int dots, int size, int picture) {
    // Adding picture - 1 rounds up: 9 dots of 720 across 1000 pixels are 12.5, which gives 13 here
    // and 12 in floorOf.
    return int((std::int64_t(dots) * size + picture - 1) / picture);
  };
  Rect rect;
  rect.x = layout.x + floorOf(x0, layout.width, kTextWidth);
  rect.y = layout.y + floorOf(y0, layout.height, kTextHeight);
  rect.width = layout.x + ceilOf(x1, layout.width, kTextWidth) - rect.x;
  rect.height = layout.y + ceilOf(y1, layout.height, kTextHeight) - rect.y;
  return rect;
}

bool LooksTheSame(const Frame& a, const Frame& b) {
  if (a.mode != b.mode || std::memcmp(a.palette, b.palette, sizeof a.palette) != 0) return false;
  if (a.mode == 0x13) return std::memcmp(a.pixels, b.pixels, sizeof a.pixels) == 0;
  // The cursor's position counts even while it is hidden in both frames, so moving it then still
  // reports a difference.
  return std::memcmp(a.text, b.text, sizeof a.text) == 0 && CursorOn(a) == CursorOn(b) &&
         a.cursorColumn == b.cursorColumn && a.cursorRow == b.cursorRow && SameBlink(a, b);
}

bool SameUnderCursor(const Frame& a, const Frame& b) {
  // Mode 13h is refused even for equal frames, since no cursor is drawn there.
  return a.mode == b.mode && a.mode != 0x13 && std::memcmp(a.palette, b.palette, sizeof a.palette) == 0 &&
         std::memcmp(a.text, b.text, sizeof a.text) == 0 && SameBlink(a, b);
}

namespace {

// Where each of `outSize` output positions samples an axis of `size` source pixels that
// were first repeated to `sharpSize`: the sharp position under the output pixel's centre,
// and its two neighbours' source pixels.
std::vector<SharpScaling::Tap> TapsFor(int outSize, int sharpSize, int size) {
  std::vector<SharpScaling::Tap> taps(std::size_t(std::max(outSize, 0)));
  const int k = std::max(1, sharpSize / std::max(size, 1));  // each source pixel's repeats
  // Two source pixels repeated to 4 and smoothed to 6 positions give: copies of pixel 0 at
  // positions 0 and 1, blends with 42/256 and 213/256 of pixel 1 at 2 and 3, and copies of pixel 1
  // at 4 and 5.
  for (int i = 0; i < outSize; ++i) {
    // In 1/256 of a sharp pixel: (i + 0.5) * sharpSize / outSize - 0.5.
    std::int64_t at = ((2 * std::int64_t(i) + 1) * sharpSize * 256) / (2 * std::int64_t(outSize)) - 128;
    // When enlarging, the outermost centres can fall beyond the first or last sharp pixel's centre
    // (-43 in that example), so they are held to the edge.
    at = std::clamp<std::int64_t>(at, 0, std::int64_t(sharpSize - 1) * 256);
    const int first = int(at >> 8), second = std::min(first + 1, sharpSize - 1);
    SharpScaling::Tap& t = taps[std::size_t(i)];
    t.from = std::min(first / k, size - 1);
    t.to = std::min(second / k, size - 1);
    t.mix = t.from == t.to ? 0 : std::uint16_t(at & 0xFF);
    if (t.mix == 0) t.to = t.from;
  }
  return taps;
}

inline std::uint32_t Blend(std::uint32_t a, std::uint32_t b, std::uint32_t mix) {
  const std::uint32_t keep = 256 - mix;
  // Red and blue share one multiplication. The weights add up to 256, so blue reaches at most 255
  // * 256 = FF00h, short of red's bits, and the sum still fits in 32 bits.
  const std::uint32_t redBlue = (((a & 0xFF00FF) * keep + (b & 0xFF00FF) * mix) >> 8) & 0xFF00FF;
  const std::uint32_t green = (((a & 0x00FF00) * keep + (b & 0x00FF00) * mix) >> 8) & 0x00FF00;
  return 0xFF000000u | redBlue | green;
}

// One source row across the output's width.
void ScaleRow(const std::uint32_t* row, const std::vector<SharpScaling::Tap>& columns, std::uint32_t* out) {
  const std::size_t n = columns.size();
  for (std::size_t i = 0; i < n; ++i) {
    const SharpScaling::Tap& t = columns[i];
    out[i] = t.mix ? Blend(row[t.from], row[t.to], t.mix) : (row[t.from] | 0xFF000000u);
  }
}

}  // namespace

void ScaleSharp(const std::uint32_t* pixels, int width, int height, const Layout& layout, SharpScaling& s,
                std::uint32_t* out, std::size_t pitch) {
  if (width <= 0 || height <= 0 || layout.width <= 0 || layout.height <= 0) return;
  // Only the sizes decide the taps, so a layout that merely moves in the window keeps them. The
  // row buffers must be resized along with the taps, as ScaleRow writes one pixel for each column
  // tap.
  if (s.pictureWidth != width || s.pictureHeight != height || s.layout.width != layout.width ||
      s.layout.height != layout.height || s.layout.sharpWidth != layout.sharpWidth ||
      s.layout.sharpHeight != layout.sharpHeight) {
    s.columns = TapsFor(layout.width, layout.sharpWidth, width);
    s.rows = TapsFor(layout.height, layout.sharpHeight, height);
    s.above.assign(std::size_t(layout.width), 0);
    s.below.assign(std::size_t(layout.width), 0);
    s.pictureWidth = width;
    s.pictureHeight = height;
    s.layout = layout;
  }
  // No row is taken over from the previous call, even when the taps are: the picture may have
  // changed since.
  int aboveRow = -1, belowRow = -1;
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  const std::size_t rowBytes = std::size_t(layout.width) * 4;
  for (int y = 0; y < layout.height; ++y) {
    const SharpScaling::Tap& t = s.rows[std::size_t(y)];
    auto* line = reinterpret_cast<std::uint32_t*>(bytes + std::size_t(y) * pitch);
    if (t.from != aboveRow) {
      // Going down, the row blended in from below becomes the upper one, so the buffers trade
      // places instead of scaling it again. With the six positions worked out in TapsFor, each of
      // the two source rows is scaled once.
      if (t.from == belowRow) {
        std::swap(s.above, s.below);
        std::swap(aboveRow, belowRow);
      } else {
        ScaleRow(pixels + std::size_t(t.from) * std::size_t(width), s.columns, s.above.data());
        aboveRow = t.from;
      }
    }
    if (t.mix == 0) {
      std::memcpy(line, s.above.data(), rowBytes);
      continue;
    }
    if (t.to != belowRow) {
      ScaleRow(pixels + std::size_t(t.to) * std::size_t(width), s.columns, s.below.data());
      belowRow = t.to;
    }
    for (int x = 0; x < layout.width; ++x) line[x] = Blend(s.above[std::size_t(x)], s.below[std::size_t(x)], t.mix);
  }
}

Layout LayoutFor(int windowWidth, int windowHeight, int pictureWidth, int pictureHeight) {
  Layout layout;
  windowWidth = std::max(windowWidth, 1);
  windowHeight = std::max(windowHeight, 1);
  // Cross-multiplied to compare with 4:3 without fractions. A 1920 x 1080 window is wider, so the
  // height stays 1080, the width becomes 1440 and x is 240.
  if (std::int64_t(windowWidth) * 3 > std::int64_t(windowHeight) * 4) {
    layout.height = windowHeight;
    layout.width = std::max(1, (windowHeight * 4 + 1) / 3);
  } else {
    layout.width = windowWidth;
    layout.height = std::max(1, (windowWidth * 3 + 2) / 4);
  }
  layout.width = std::min(layout.width, windowWidth);
  layout.height = std::min(layout.height, windowHeight);
  layout.x = (windowWidth - layout.width) / 2;
  layout.y = (windowHeight - layout.height) / 2;
  // Each axis has its own whole factor: 320 x 200 in 1440 x 1080 is enlarged 4 and 5 times, to
  // 1280 x 1000. The picture's sizes are divisors and must not be zero.
  layout.sharpWidth = pictureWidth * std::max(1, layout.width / pictureWidth);
  layout.sharpHeight = pictureHeight * std::max(1, layout.height / pictureHeight);
  return layout;
}

namespace {

// The frame's picture as bytes, red, green and blue (and an opaque alpha when `alpha`).
void RenderBytes(const Frame& frame, const std::uint8_t* font, std::vector<std::uint8_t>& out, bool alpha) {
  // Kept between calls to spare an allocation for each picture, and one per thread so that threads
  // rendering at once do not share it.
  thread_local std::vector<std::uint32_t> argb;
  argb.resize(std::size_t(PictureWidth(frame)) * std::size_t(PictureHeight(frame)));
  if (frame.mode == 0x13) RenderMode13(frame, argb.data());
  else RenderText(frame, font, argb.data());
  const std::size_t size = alpha ? 4 : 3;
  out.resize(argb.size() * size);
  for (std::size_t i = 0; i < argb.size(); ++i) {
    std::uint8_t* p = &out[i * size];
    p[0] = std::uint8_t(argb[i] >> 16);
    p[1] = std::uint8_t(argb[i] >> 8);
    p[2] = std::uint8_t(argb[i]);
    if (alpha) p[3] = 255;
  }
}

}  // namespace

void RenderRgb(const Frame& frame, const std::uint8_t* font, std::vector<std::uint8_t>& rgb) {
  RenderBytes(frame, font, rgb, false);
}

void RenderRgba(const Frame& frame, const std::uint8_t* font, std::vector<std::uint8_t>& rgba) {
  RenderBytes(frame, font, rgba, true);
}

}  // namespace pc
