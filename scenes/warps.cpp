// The lookup-map warps: the tunnel and sphere map builders, the two drawers and the two scene
// loops with their flashes on every sixteenth row of the music.
#include "scenes/warps.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "control/scene_loop.h"
#include "gfx/display.h"
#include "gfx/trig.h"
#include "music/song_state.h"
#include "platform/pc.h"

std::uint8_t WarpShiftRow = 0, WarpShiftColumn = 0;
double WarpPhase = 0.0;
std::uint16_t WarpDrift = 0;
bool FlashDone = false;
bool WarpPhaseStarted = false;

namespace {

constexpr int kWidth = 320;

// Rounded (halves to even), then the low 8 bits, negative values included.
std::uint8_t RoundedByte(double value) { return static_cast<std::uint8_t>(RoundHalfEven(value)); }

// Every sixteenth row of the music flashes the warps white.
bool IsWarpFlashRow(std::uint16_t row) { return row % 16 == 0; }

// Rows 0..15 and 33..47 of a pattern: the drift grows, and the sphere scenes draw plainly.
bool IsForwardRow(std::uint16_t row) { return row < 16 || (row > 32 && row < 48); }

// Each multiple-of-16 row flashes once however many frames it lasts: FlashDone holds the
// flash back until a row that is not a multiple of 16 has been seen (FlashReset).
void FlashTest(std::uint16_t waits) {
  if (FlashDone || !IsWarpFlashRow(SongRow)) return;
  WhiteFlashFor(waits, "warp-row");
  FlashDone = true;
}

void FlashReset() {
  if (!IsWarpFlashRow(SongRow)) FlashDone = false;
}

// The sphere maps' shared projection: the ray through pixel (x, y) from an eye 100 pixels in
// front of the screen, scaled onto a sphere of radius 105. The 16-bit sum wraps negative in
// the corners, which bends the map there.
struct SpherePoint {
  std::int32_t x, y, z;
};

SpherePoint ProjectOnSphere(int x, int y) {
  const int xc = x - 159, yc = y - 99;
  const std::int16_t s = static_cast<std::int16_t>(xc * xc + 10000 + yc * yc);
  const double f = std::sqrt(std::fabs(11025.0 / s));
  return {RoundHalfEven(xc * f), RoundHalfEven(yc * f), RoundHalfEven(-100.0 * f)};
}

// Eight map bytes at once, byte 0 lowest (the machine is little-endian, as the PC was).
static_assert(std::endian::native == std::endian::little);
inline std::uint64_t EightBytes(const std::uint8_t* at) {
  std::uint64_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Four texture offsets (row << 8 | column) in 16-bit lanes from four row and four column map
// bytes already in the lanes' low halves: each byte's shift added within its lane and wrapped
// to 8 bits there, as the byte sum of one pixel does.
constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFu;
inline std::uint64_t TextureOffsets(std::uint64_t rows, std::uint64_t columns, std::uint64_t shiftRows,
                                    std::uint64_t shiftColumns) {
  return ((rows + shiftRows) & kLowBytes) << 8 | ((columns + shiftColumns) & kLowBytes);
}

template <bool kTransposed>
void DrawThroughMaps() {
  const Segment rowMap = kTransposed ? MapPage1.page : MapPage2.page;
  const Segment columnMap = kTransposed ? MapPage2.page : MapPage1.page;
  const Segment texture = TexturePage.page, screen = Screen;
  const std::uint8_t shiftRow = WarpShiftRow, shiftColumn = WarpShiftColumn;
  // The shifts in each 16-bit lane, for eight pixels at a time: the even pixels' bytes sit in
  // the lanes' low halves, the odd pixels' once moved down a byte.
  constexpr std::uint64_t kLanes = 0x0001000100010001u;
  const std::uint64_t shiftRows = shiftRow * kLanes, shiftColumns = shiftColumn * kLanes;
  constexpr int kFirstColumn = 3, kLastColumn = 316;
  constexpr int kEights = (kLastColumn - kFirstColumn + 1) / 8;
  for (int y = 2; y <= 197; ++y) {
    const int rowStart = y * kWidth;
    int p = rowStart + kFirstColumn;
    for (int n = 0; n < kEights; ++n, p += 8) {
      const std::uint64_t rows = EightBytes(rowMap + p), columns = EightBytes(columnMap + p);
      const std::uint64_t even = TextureOffsets(rows & kLowBytes, columns & kLowBytes, shiftRows, shiftColumns);
      const std::uint64_t odd =
          TextureOffsets(rows >> 8 & kLowBytes, columns >> 8 & kLowBytes, shiftRows, shiftColumns);
      for (int i = 0; i < 4; ++i) {
        screen[p + 2 * i] = texture[std::uint16_t(even >> 16 * i)];
        screen[p + 2 * i + 1] = texture[std::uint16_t(odd >> 16 * i)];
      }
    }
    for (; p <= rowStart + kLastColumn; ++p) {
      const std::uint8_t row = std::uint8_t(rowMap[p] + shiftRow);
      const std::uint8_t column = std::uint8_t(columnMap[p] + shiftColumn);
      screen[p] = texture[row << 8 | column];
    }
  }
}

}  // namespace

void BuildTunnelMap() {
  const Segment depth = MapPage1.page, angle = MapPage2.page;
  for (int y = 1; y <= 197; ++y) {
    std::uint8_t a = 0;  // column 159 (dx = 0) keeps the angle of column 158
    for (int x = 1; x <= 318; ++x) {
      int dx = x - 159, dy = y - 99;
      // The 16-bit sum wraps negative for the corner pixels; their distance is taken from the
      // wrapped value, as the show always drew it.
      const std::int16_t s = static_cast<std::int16_t>(dy * dy + dx * dx);
      const std::int32_t e = RoundHalfEven(std::sqrt(double(std::abs(std::int32_t(s)))));
      if (e <= 1) continue;  // the 3 x 3 block at the centre keeps what it held
      // Seam corrections: the rows and columns next to the centre take their neighbours'
      // angles, so that no line of odd angles runs out of the middle.
      if (y == 98 && x > 160) dy = 0;
      if (y == 100 && x < 160) dy = 2;
      if (y < 98 && x == 158) dx = 1;
      if (y > 100 && x == 160) dx = 2;
      if (dx != 0) a = RoundedByte(std::atan(double(dy) / double(dx)) * 164.0);
      const int p = y * kWidth + x;
      angle[p] = (e > 76 || e < 38) ? a : std::uint8_t(255 - a);  // a ring of inverted angle
      depth[p] = std::uint8_t(255 - std::uint8_t(4096 / e));
    }
  }
  FillPage(0, Screen);
}

// In both sphere maps the angle of a pixel lands one entry to its right (the last pixel of a
// row on the first entry of the next): that is the picture the show has always drawn.
void BuildSphereMap1() {
  for (int y = 0; y <= 199; ++y)
    for (int x = 0; x <= 319; ++x) {
      const SpherePoint q = ProjectOnSphere(x, y);
      const int p = y * kWidth + x;
      MapPage2.page[p + 1] = RoundedByte(std::sin(double(q.x) / double(q.z)) * 60.0);
      MapPage1.page[p] = std::uint8_t(q.y);
    }
}

void BuildSphereMap2() {
  for (int y = 0; y <= 199; ++y)
    for (int x = 0; x <= 319; ++x) {
      const SpherePoint q = ProjectOnSphere(x, y);
      const int p = y * kWidth + x;
      MapPage2.page[p + 1] = RoundedByte(std::atan(double(q.x) / double(q.z)) * 30.0);
      MapPage1.page[p] = RoundedByte(std::sin(double(q.y) / 30.0) * 100.0);
    }
}

void DrawWarp() { DrawThroughMaps<false>(); }
void DrawWarpTransposed() { DrawThroughMaps<true>(); }

void TunnelWarp(bool transposed, std::uint16_t endPosition) {
  do {
    if (transposed) DrawWarpTransposed();
    else DrawWarp();
    // The very first tunnel frame leaves the phase at 0; from then on it only grows.
    if (WarpPhaseStarted) WarpPhase += 0.1;
    WarpPhaseStarted = true;
    WarpShiftColumn = std::uint8_t(RoundedByte(20.0 * std::sin(WarpPhase)) - std::uint8_t(WarpDrift));
    WarpShiftRow = RoundedByte(10.0 * std::cos(WarpPhase + 1000.0));
    // The texture slides along the depth with the music and back.
    WarpDrift = IsForwardRow(SongRow) ? std::uint16_t(WarpDrift + 8) : std::uint16_t(WarpDrift - 8);
    FlashTest(9);
    FlashReset();
  } while (!SceneOver(endPosition));
}

void SphereWarp(std::uint16_t firstFlashWaits, std::uint16_t endPosition) {
  do {
    FlashTest(firstFlashWaits);
    FlashReset();
    WarpPhase += 0.4;
    WarpShiftColumn = RoundedByte(20.0 * std::sin(WarpPhase / 4.0));
    WarpShiftRow = RoundedByte(10.0 * std::cos((WarpPhase + 1000.0) / 4.0));
    // SongRow may have moved on to a multiple of 16 since the first test of this frame.
    FlashTest(9);
    if (IsForwardRow(SongRow)) DrawWarp();
    else DrawWarpTransposed();
    FlashReset();
  } while (!SceneOver(endPosition));
}
