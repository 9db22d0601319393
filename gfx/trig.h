// trig.h: the angle tables, the fixed-point rotation and the perspective projections the
// scenes share.
//
// Byte angles (256 a turn) index SineTable; degree angles 0..360 index the two 361-entry
// tables in 1.14 fixed point. The per-frame work is integer; floating point only builds the
// tables and divides by depth in the projections.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

// 128 * sin(2 pi i / 256) to the nearest integer, -128..128. Constant data.
extern const std::array<std::int16_t, 256> SineTable;

inline std::int16_t TableSin(std::uint8_t angle) { return SineTable[angle]; }
// The negated cosine: TableCos(0) = -128. The starfields are built around this sign.
inline std::int16_t TableCos(std::uint8_t angle) { return SineTable[static_cast<std::uint8_t>(angle + 192)]; }

// To the nearest integer, halves to the even neighbour (the coprocessor's rounding, which
// every projection and table of the show relies on). Callers keep the bits their variable
// holds (the warps' bytes wrap).
inline std::int32_t RoundHalfEven(double value) { return static_cast<std::int32_t>(std::nearbyint(value)); }

// 1 for a positive value, 0 for zero, -1 for a negative one. Used by the rolling ball.
inline std::int16_t Sign(std::int16_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Degrees to radians, pi in full extended precision, the division after the product.
long double DegToRad(long double degrees);

// One degree entry: 16384 * sin and 16384 * cos to the nearest integer (ties to even).
struct TrigEntry {
  std::int16_t Sin;
  std::int16_t Cos;
};
constexpr int kDegreeEntries = 361;
using DegreeTable = std::array<TrigEntry, kDegreeEntries>;

// Two separate tables with the same contents: HelixTrig is read only by HelixRotatePoint,
// CubeTrig only by CubeRotatePoint. Filled once by start-up.
extern DegreeTable HelixTrig;
extern DegreeTable CubeTrig;
void BuildHelixTrig();
void BuildCubeTrig();

// The 32-bit product t * v shifted right arithmetically by 14 (floor), low 16 bits kept.
inline std::int16_t FixMul(std::int16_t t, std::int16_t v) {
  const std::int32_t product = static_cast<std::int32_t>(t) * v;
  // Floor division by 16384, written so that it does not rest on the shift of a negative.
  const std::int32_t floored = product >= 0 ? product / 16384 : -((-product + 16383) / 16384);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(floored));
}

// Turns (x, y, z) about y by angleY, then about x by angleX, then about z by angleZ (degrees
// 0..360; a larger angle is taken modulo 360 rather than read past the table), 16-bit sums.
// The helix's instance reads HelixTrig, the cube's CubeTrig.
void HelixRotatePoint(std::uint16_t angleX, std::uint16_t angleY, std::uint16_t angleZ, std::int16_t x, std::int16_t y,
                      std::int16_t z, std::int16_t& rx, std::int16_t& ry, std::int16_t& rz);
void CubeRotatePoint(std::uint16_t angleX, std::uint16_t angleY, std::uint16_t angleZ, std::int16_t x, std::int16_t y,
                     std::int16_t z, std::int16_t& rx, std::int16_t& ry, std::int16_t& rz);

// The cube's screen centre, set by start-up to (160, 100) before any scene runs.
extern std::int16_t CubeCentreX, CubeCentreY;

// 200 * v / (200 + z) to the nearest integer (exact halves to even), plus the centre: (220,
// 80) for the helix, (CubeCentreX, CubeCentreY) for the cube. The scenes keep |z| below 100.
std::int16_t HelixProjectX(std::int16_t x, std::int16_t z);
std::int16_t HelixProjectY(std::int16_t y, std::int16_t z);
std::int16_t CubeProjectX(std::int16_t x, std::int16_t z);
std::int16_t CubeProjectY(std::int16_t y, std::int16_t z);
