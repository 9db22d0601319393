// raster.h: the drawing operations on 320 x 200 pictures of one byte per pixel.
//
// Every operation draws into the target given as its last argument (the Screen or a page).
// Pixel (x, y) is the byte at (x + 320 * y) mod 65,536 of the target, so a coordinate outside
// the picture lands inside the same 64 KB block, possibly on another row. Only
// DrawClippedLine clips to the screen and FillQuad keeps its rows to 0..199; every other
// operation trusts its caller. Nothing here allocates.
#pragma once

#include <cstdint>

#include "gfx/display.h"

// Writes `colour` at (x, y). Used by the opening sweep.
void PutPixel(std::int16_t x, std::int16_t y, std::uint8_t colour, Segment target);

// Integer error-term line from (x1, y1) towards (x2, y2): max(|dx|, |dy|) pixels, at least
// one; the end point itself is not written. Used by the opening sweep.
void DrawLine(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t colour, Segment target);

// The same stepping as DrawLine; pixel i gets colour 4 * i * S mod 256, where S is 64 div the
// line's length (from SqrtTable), or 1 for lengths 0 and above 64. The opening sweep's hand.
void DrawShadedLine(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, Segment target);

// A line clipped to x 0..319, y 0..199, both end points written. A line with both ends off
// the screen draws nothing, even where it crosses it. Used by the helix and the greetings.
void DrawClippedLine(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t colour,
                     Segment target);

// Fills the polygon with corners 1, 2, 3, 4 in this order, rows limited to 0..199. The
// corners must lie in x 0..319 and no edge may be 256 pixels wide or wider (edges walk in
// 9.7 fixed point). Used by the cube.
void FillQuad(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t x3, std::int16_t y3,
              std::int16_t x4, std::int16_t y4, std::uint8_t colour, Segment target);

// Copies width x height bytes from `source` (row after row) to the box at (x, y), leaving
// the pixels under zero bytes alone. No clipping. Used by the end scroller.
void PutSprite(std::int16_t x, std::int16_t y, std::uint8_t width, std::uint8_t height, const std::uint8_t* source,
               Segment target);

// Sets the width x height box at (x, y) to 0. Used by the end scroller.
void ClearBox(std::int16_t x, std::int16_t y, std::uint8_t width, std::uint8_t height, Segment target);

// The two parts of FillQuad, open to the tests.
namespace raster {

// One row of FillQuad's working table: the leftmost and rightmost x entered on it.
struct EdgeEntry {
  std::int16_t MinX;
  std::int16_t MaxX;
};
constexpr int kEdgeRows = 200;
using EdgeTable = EdgeEntry[kEdgeRows];

// Sets every entry to MinX = 32000, MaxX = -32000: a row no edge touches stays empty.
void ResetEdgeTable(EdgeTable& table);
// Enters the edge (xa, ya)-(xb, yb) into `table`: both end rows, rows outside 0..199 walked
// but not entered; a horizontal edge contributes nothing.
void ScanEdge(std::int16_t xa, std::int16_t ya, std::int16_t xb, std::int16_t yb, EdgeTable& table);
// Writes `colour` at x = xLeft..xRight on row y; nothing when xRight < xLeft.
void FillSpan(std::int16_t xLeft, std::int16_t xRight, std::int16_t y, std::uint8_t colour, Segment target);

}  // namespace raster
