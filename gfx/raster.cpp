// The raster primitives. Positions are carried in 32-bit integers and every written offset
// is taken modulo 65,536 (PixelAt), which is the same as doing the offset arithmetic in
// 16 bits.
#include "gfx/raster.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "gfx/loaders.h"

namespace {

// A negative sum survives the cast: (-1, 0) becomes 0xFFFFFFFF, which PixelAt cuts to offset
// 65,535, and (-1, 1) gives 319, the last pixel of row 0.
inline void Plot(std::int32_t x, std::int32_t y, std::uint8_t colour, Segment target) {
  PixelAt(target, static_cast<std::uint32_t>(x + 320 * y)) = colour;
}

inline std::int32_t SignOf(std::int32_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

inline bool OnScreenX(std::int32_t x) { return x >= 0 && x <= 319; }
inline bool OnScreenY(std::int32_t y) { return y >= 0 && y <= 199; }

// The integer error-term walk shared by DrawLine and DrawShadedLine: `write(x, y)` is called
// for each of the max(m, 1) pixels, from (x1, y1) towards (x2, y2), the end point left out.
template <typename Write>
void WalkLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, Write write) {
  const std::int32_t dx = x2 - x1, dy = y2 - y1;
  const std::int32_t sx = SignOf(dx), sy = SignOf(dy);
  const std::int32_t adx = std::abs(dx), ady = std::abs(dy);
  std::int32_t straightX, straightY, m, n;
  // A tie goes to the second branch with n = m. The error then reaches m on each step, so a 45
  // degree line moves diagonally throughout.
  if (adx > ady) {
    straightX = sx, straightY = 0, m = adx, n = ady;
  } else {
    straightX = 0, straightY = sy, m = ady, n = adx;
  }
  // Starting at half of m centres the diagonal steps. From (0, 0) to (5, 2), m = 5, n = 2 and e
  // starts at 2; the pixels are (0, 0), (1, 0), (2, 1), (3, 1) and (4, 2).
  std::int32_t e = m / 2;
  std::int32_t x = x1, y = y1;
  // When both ends coincide, m is 0 and the walk still writes its one pixel.
  const std::int32_t count = m > 0 ? m : 1;
  for (std::int32_t i = 0; i < count; ++i) {
    write(x, y);
    e += n;
    if (e < m) {
      x += straightX, y += straightY;
    } else {
      e -= m;
      x += sx, y += sy;
    }
  }
}

}  // namespace

void PutPixel(std::int16_t x, std::int16_t y, std::uint8_t colour, Segment target) { Plot(x, y, colour, target); }

void DrawLine(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t colour, Segment target) {
  WalkLine(x1, y1, x2, y2, [&](std::int32_t x, std::int32_t y) { Plot(x, y, colour, target); });
}

void DrawShadedLine(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, Segment target) {
  const std::int32_t dx = x2 - x1, dy = y2 - y1;
  const std::uint16_t q = static_cast<std::uint16_t>(dx * dx + dy * dy);
  const std::uint16_t length = SqrtTableLength(q);
  // The range test keeps length 0 out of the division and stops lengths above 64 from giving a
  // step of 0, which would leave the line in one colour. A length of 20 gives step 3, so the
  // colours run 0, 12, 24 and so on.
  const std::uint16_t step = (length >= 1 && length <= 64) ? std::uint16_t(64 / length) : 1;
  std::uint16_t v = 0;
  // WalkLine calls this once per pixel in drawing order, so v, captured by reference, advances
  // with the line.
  WalkLine(x1, y1, x2, y2, [&](std::int32_t x, std::int32_t y) {
    Plot(x, y, static_cast<std::uint8_t>(4 * v), target);
    v = static_cast<std::uint16_t>(v + step);
  });
}

void DrawClippedLine(std::int16_t x1In, std::int16_t y1In, std::int16_t x2In, std::int16_t y2In, std::uint8_t colour,
                     Segment target) {
  std::int32_t x1 = x1In, y1 = y1In, x2 = x2In, y2 = y2In;
  // Drawn only when at least one end point is on the screen, tested as four pairs.
  if (!OnScreenX(x1) && !OnScreenX(x2)) return;
  // Together the four tests leave only lines with one end inside on both axes; an x from one end
  // and a y from the other are not enough.
  if (!OnScreenY(y1) && !OnScreenY(y2)) return;
  if (!OnScreenX(x1) && !OnScreenY(y2)) return;
  if (!OnScreenY(y1) && !OnScreenX(x2)) return;
  // If the first end is off the screen, the tests above guarantee that the second is on it.
  if (!OnScreenX(x1) || !OnScreenY(y1)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // Clip the far end against the four edges in turn; (x1, y1) is on the screen, so every
  // divisor below is non-zero and of the sign that keeps the quotient on the line.
  if (y2 < 0) {
    // From (100, 50) to (200, -50) this gives x2 = 100 + 50 * 100 / 100 = 150 on row 0.
    x2 = x1 + (y1 * (x2 - x1)) / (y1 - y2);
    y2 = 0;
  }
  if (y2 > 199) {
    x2 = x1 + ((199 - y1) * (x2 - x1)) / (y2 - y1);
    y2 = 199;
  }
  // The x edges come after the y edges and use the already shortened end. The new y2 lies between
  // y1 and the old y2, so it cannot leave rows 0 to 199 again.
  if (x2 < 0) {
    y2 = y1 + (x1 * (y2 - y1)) / (x1 - x2);
    x2 = 0;
  }
  if (x2 > 319) {
    y2 = y1 + ((319 - x1) * (y2 - y1)) / (x2 - x1);
    x2 = 319;
  }

  // A line clipped down to a single point also comes here and writes one pixel.
  if (x1 == x2) {
    if (y1 > y2) std::swap(y1, y2);
    for (std::int32_t y = y1; y <= y2; ++y) Plot(x1, y, colour, target);
    return;
  }
  if (std::abs(x2 - x1) >= std::abs(y2 - y1)) {
    if (x1 > x2) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    const std::int32_t rowStep = y1 <= y2 ? 1 : -1;
    const std::int32_t rise = std::abs(y2 - y1), run = x2 - x1;
    // The slope is a 16-bit fraction of a row per column. At 45 degrees it would be 65,536, which
    // does not fit, so 0xFFFF stands in; within the screen's size it still carries on each column.
    const std::uint16_t slope = rise == run ? std::uint16_t(0xFFFF) : static_cast<std::uint16_t>((rise * 65536) / run);
    // Starting at one half puts the row change near the middle. With run 4 and rise 1 the slope is
    // 16,384: two pixels fall on the first row and three on the next.
    std::uint32_t fraction = 0x8000;
    std::int32_t y = y1;
    for (std::int32_t x = x1; x <= x2; ++x) {
      Plot(x, y, colour, target);
      fraction += slope;
      if (fraction > 0xFFFF) {
        fraction &= 0xFFFF;
        y += rowStep;
      }
    }
  } else {
    if (y1 > y2) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    const std::int32_t columnStep = x1 <= x2 ? 1 : -1;
    const std::int32_t run = std::abs(x2 - x1), rise = y2 - y1;
    // Here run is smaller than rise, so the divisor is not 0 and the quotient stays below 65,536.
    const std::uint16_t slope = static_cast<std::uint16_t>((run * 65536) / rise);
    std::uint32_t fraction = 0x8000;
    std::int32_t x = x1;
    for (std::int32_t y = y1; y <= y2; ++y) {
      Plot(x, y, colour, target);
      fraction += slope;
      if (fraction > 0xFFFF) {
        fraction &= 0xFFFF;
        x += columnStep;
      }
    }
  }
}

namespace raster {

void ResetEdgeTable(EdgeTable& table) {
  for (EdgeEntry& entry : table) {
    entry.MinX = 32000;
    entry.MaxX = -32000;
  }
}

void ScanEdge(std::int16_t xa, std::int16_t ya, std::int16_t xb, std::int16_t yb, EdgeTable& table) {
  // This also avoids a division by zero. In FillQuad the sloping edges that meet a flat one enter
  // its corners; a quad lying wholly on one row draws nothing.
  if (ya == yb) return;
  if (yb < ya) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  // 9.7 fixed point: the position is x * 128 as an unsigned 16-bit value, the step a signed
  // 16-bit value truncated toward zero.
  const std::int16_t step = static_cast<std::int16_t>(((xb - xa) * 128) / (yb - ya));
  // The position must be unsigned: x = 319 gives 40,832, too large for a signed 16-bit value. A
  // negative step still works, because the sum wraps modulo 65,536.
  std::uint16_t position = static_cast<std::uint16_t>(xa * 128);
  for (std::int32_t y = ya; y <= yb; ++y) {
    const std::int16_t x = static_cast<std::int16_t>(position >> 7);
    // Only the table entry is skipped for rows outside; the position keeps advancing so that x is
    // right when the edge reaches row 0.
    if (y >= 0 && y < kEdgeRows) {
      EdgeEntry& entry = table[y];
      // Both tests are needed, not an else: the first x on a row must replace both reset values.
      if (x < entry.MinX) entry.MinX = x;
      if (x > entry.MaxX) entry.MaxX = x;
    }
    position = static_cast<std::uint16_t>(position + step);
  }
}

void FillSpan(std::int16_t xLeft, std::int16_t xRight, std::int16_t y, std::uint8_t colour, Segment target) {
  for (std::int32_t x = xLeft; x <= xRight; ++x) Plot(x, y, colour, target);
}

}  // namespace raster

void FillQuad(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t x3, std::int16_t y3,
              std::int16_t x4, std::int16_t y4, std::uint8_t colour, Segment target) {
  std::int16_t yMin = std::min({y1, y2, y3, y4});
  std::int16_t yMax = std::max({y1, y2, y3, y4});
  // The clamps keep the table index in range. A quad wholly above or below the screen ends with
  // yMin greater than yMax, and the fill loop does not run.
  if (yMin < 0) yMin = 0;
  if (yMax > 199) yMax = 199;
  raster::EdgeTable table;
  raster::ResetEdgeTable(table);
  raster::ScanEdge(x1, y1, x2, y2, table);
  raster::ScanEdge(x2, y2, x3, y3, table);
  raster::ScanEdge(x3, y3, x4, y4, table);
  raster::ScanEdge(x4, y4, x1, y1, table);
  // Each row gets one span between its extremes, so a notch in a concave outline is filled too.
  for (std::int16_t y = yMin; y <= yMax; ++y) raster::FillSpan(table[y].MinX, table[y].MaxX, y, colour, target);
}

void PutSprite(std::int16_t x, std::int16_t y, std::uint8_t width, std::uint8_t height, const std::uint8_t* source,
               Segment target) {
  std::uint16_t offset = static_cast<std::uint16_t>(x + 320 * y);
  for (int row = 0; row < height; ++row) {
    // The source advances past zero bytes as well, keeping it in step with the target.
    for (int column = 0; column < width; ++column, ++offset, ++source)
      if (*source != 0) target[offset] = *source;
    // The offset has already moved by width, so 320 - width reaches the box's left edge one row
    // down: 239 for a width of 81.
    offset = static_cast<std::uint16_t>(offset + 320 - width);
  }
}

void ClearBox(std::int16_t x, std::int16_t y, std::uint8_t width, std::uint8_t height, Segment target) {
  // As in PutSprite, the 16-bit offset wraps, so a box past the block's end continues at its
  // start.
  std::uint16_t offset = static_cast<std::uint16_t>(x + 320 * y);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column, ++offset) target[offset] = 0;
    offset = static_cast<std::uint16_t>(offset + 320 - width);
  }
}
