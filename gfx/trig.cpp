// The angle tables, the rotation and the projections.
#include "gfx/trig.h"

#include <cmath>
#include <cstdlib>

// 128 * sin(2 pi i / 256) to the nearest integer; no entry is a tie.
const std::array<std::int16_t, 256> SineTable = {
    0,    3,    6,    9,    13,   16,   19,   22,   25,   28,   31,   34,   37,   40,   43,   46,   49,   52,   55,
    58,   60,   63,   66,   68,   71,   74,   76,   79,   81,   84,   86,   88,   91,   93,   95,   97,   99,   101,
    103,  105,  106,  108,  110,  111,  113,  114,  116,  117,  118,  119,  121,  122,  122,  123,  124,  125,  126,
    126,  127,  127,  127,  128,  128,  128,  128,  128,  128,  128,  127,  127,  127,  126,  126,  125,  124,  123,
    122,  122,  121,  119,  118,  117,  116,  114,  113,  111,  110,  108,  106,  105,  103,  101,  99,   97,   95,
    93,   91,   88,   86,   84,   81,   79,   76,   74,   71,   68,   66,   63,   60,   58,   55,   52,   49,   46,
    43,   40,   37,   34,   31,   28,   25,   22,   19,   16,   13,   9,    6,    3,    0,    -3,   -6,   -9,   -13,
    -16,  -19,  -22,  -25,  -28,  -31,  -34,  -37,  -40,  -43,  -46,  -49,  -52,  -55,  -58,  -60,  -63,  -66,  -68,
    -71,  -74,  -76,  -79,  -81,  -84,  -86,  -88,  -91,  -93,  -95,  -97,  -99,  -101, -103, -105, -106, -108, -110,
    -111, -113, -114, -116, -117, -118, -119, -121, -122, -122, -123, -124, -125, -126, -126, -127, -127, -127, -128,
    -128, -128, -128, -128, -128, -128, -127, -127, -127, -126, -126, -125, -124, -123, -122, -122, -121, -119, -118,
    -117, -116, -114, -113, -111, -110, -108, -106, -105, -103, -101, -99,  -97,  -95,  -93,  -91,  -88,  -86,  -84,
    -81,  -79,  -76,  -74,  -71,  -68,  -66,  -63,  -60,  -58,  -55,  -52,  -49,  -46,  -43,  -40,  -37,  -34,  -31,
    -28,  -25,  -22,  -19,  -16,  -13,  -9,   -6,   -3,
};

DegreeTable HelixTrig;
DegreeTable CubeTrig;

long double DegToRad(long double degrees) {
  // pi to the full precision of the extended type; the product first, then the division.
  constexpr long double kPi = 3.141592653589793238462643383279502884L;
  return degrees * kPi / 180.0L;
}

namespace {

// sin and cos of every whole degree in 1.14 fixed point. No entry lies near a tie, so
// nearbyint (ties to even under the default rounding mode) gives the same table everywhere.
void BuildDegreeTable(DegreeTable& table) {
  for (int d = 0; d < kDegreeEntries; ++d) {
    const long double r = DegToRad(d);
    table[d].Sin = static_cast<std::int16_t>(RoundHalfEven(std::sin(static_cast<double>(r)) * 16384.0));
    table[d].Cos = static_cast<std::int16_t>(RoundHalfEven(std::cos(static_cast<double>(r)) * 16384.0));
  }
}

// 16-bit two's complement sums and differences of the rotation.
inline std::int16_t Add16(std::int32_t a, std::int32_t b) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(a + b));
}
inline std::int16_t Sub16(std::int32_t a, std::int32_t b) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b));
}

// Angles past 360 would read past the table; they are taken modulo 360 (360 itself is kept:
// its entry equals entry 0).
inline const TrigEntry& Entry(const DegreeTable& t, std::uint16_t angle) {
  return t[angle < kDegreeEntries ? angle : angle % 360];
}

void RotatePoint(const DegreeTable& t, std::uint16_t angleX, std::uint16_t angleY, std::uint16_t angleZ, std::int16_t x,
                 std::int16_t y, std::int16_t z, std::int16_t& rx, std::int16_t& ry, std::int16_t& rz) {
  // Turn about y, always. The sine is negated before the product is formed.
  const TrigEntry& ey = Entry(t, angleY);
  std::int16_t nx = Add16(FixMul(ey.Cos, x), FixMul(ey.Sin, z));
  std::int16_t ny = y;
  std::int16_t nz = Add16(FixMul(static_cast<std::int16_t>(-ey.Sin), x), FixMul(ey.Cos, z));
  if (angleX != 0) {
    const TrigEntry& ex = Entry(t, angleX);
    const std::int16_t oldY = ny;
    ny = Sub16(FixMul(ex.Cos, ny), FixMul(ex.Sin, nz));
    nz = Add16(FixMul(ex.Sin, oldY), FixMul(ex.Cos, nz));
  }
  if (angleZ != 0) {
    const TrigEntry& ez = Entry(t, angleZ);
    const std::int16_t oldX = nx;
    nx = Sub16(FixMul(ez.Cos, nx), FixMul(ez.Sin, ny));
    ny = Add16(FixMul(ez.Sin, oldX), FixMul(ez.Cos, ny));
  }
  rx = nx, ry = ny, rz = nz;
}

// 200 * v / (200 + z) rounded to the nearest integer, exact halves to the even neighbour,
// computed exactly in integers so that every platform gives the same pixel. Divisors of 0
// or below (no scene makes one) are taken as 1, so the result stays defined.
std::int16_t Project(std::int16_t v, std::int16_t z) {
  std::int64_t numerator = 200 * static_cast<std::int64_t>(v);
  std::int64_t denominator = 200 + static_cast<std::int64_t>(z);
  if (denominator <= 0) denominator = 1;
  std::int64_t quotient = numerator / denominator;  // truncated toward zero
  const std::int64_t remainder = numerator % denominator;
  const std::int64_t twice = 2 * std::llabs(remainder);
  if (twice > denominator || (twice == denominator && (quotient & 1) != 0)) quotient += numerator < 0 ? -1 : 1;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(quotient));
}

inline std::int16_t AddCentre(std::int16_t p, std::int16_t centre) { return Add16(p, centre); }

}  // namespace

void BuildHelixTrig() { BuildDegreeTable(HelixTrig); }
void BuildCubeTrig() { BuildDegreeTable(CubeTrig); }

void HelixRotatePoint(std::uint16_t angleX, std::uint16_t angleY, std::uint16_t angleZ, std::int16_t x, std::int16_t y,
                      std::int16_t z, std::int16_t& rx, std::int16_t& ry, std::int16_t& rz) {
  RotatePoint(HelixTrig, angleX, angleY, angleZ, x, y, z, rx, ry, rz);
}

void CubeRotatePoint(std::uint16_t angleX, std::uint16_t angleY, std::uint16_t angleZ, std::int16_t x, std::int16_t y,
                     std::int16_t z, std::int16_t& rx, std::int16_t& ry, std::int16_t& rz) {
  RotatePoint(CubeTrig, angleX, angleY, angleZ, x, y, z, rx, ry, rz);
}

std::int16_t HelixProjectX(std::int16_t x, std::int16_t z) { return AddCentre(Project(x, z), 220); }
std::int16_t HelixProjectY(std::int16_t y, std::int16_t z) { return AddCentre(Project(y, z), 80); }
std::int16_t CubeProjectX(std::int16_t x, std::int16_t z) { return AddCentre(Project(x, z), CubeCentreX); }
std::int16_t CubeProjectY(std::int16_t y, std::int16_t z) { return AddCentre(Project(y, z), CubeCentreY); }
