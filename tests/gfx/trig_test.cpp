// The angle tables, the fixed-point rotation and the projections.
#include <gtest/gtest.h>

#include "gfx/trig.h"

namespace {

TEST(SineTable, ByteAngleLookups) {
  struct Case {
    int angle, sin, cos;
  };
  // TableCos is the negated cosine: TableCos(0) = -128.
  const Case cases[] = {
      {0, 0, -128},  {1, 3, -128}, {2, 6, -128},  {4, 13, -127},  {16, 49, -118}, {32, 91, -91},   {48, 118, -49},
      {63, 128, -3}, {64, 128, 0}, {128, 0, 128}, {191, -128, 3}, {192, -128, 0}, {255, -3, -128},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TableSin(std::uint8_t(c.angle)), c.sin) << c.angle;
    EXPECT_EQ(TableCos(std::uint8_t(c.angle)), c.cos) << c.angle;
  }
}

TEST(Sign, Extremes) {
  EXPECT_EQ(Sign(-32768), -1);
  EXPECT_EQ(Sign(-1), -1);
  EXPECT_EQ(Sign(0), 0);
  EXPECT_EQ(Sign(1), 1);
  EXPECT_EQ(Sign(32767), 1);
}

TEST(DegreeTables, BothTablesHoldTheRoundedFixedPointValues) {
  BuildHelixTrig();
  BuildCubeTrig();
  struct Case {
    int degree, sin, cos;
  };
  const Case cases[] = {
      {0, 0, 16384},  {1, 286, 16382},  {30, 8192, 14189}, {45, 11585, 11585}, {60, 14189, 8192},
      {90, 16384, 0}, {180, 0, -16384}, {270, -16384, 0},  {359, -286, 16382}, {360, 0, 16384},
  };
  for (const Case& c : cases) {
    for (const DegreeTable* table : {&HelixTrig, &CubeTrig}) {
      EXPECT_EQ((*table)[c.degree].Sin, c.sin) << c.degree;
      EXPECT_EQ((*table)[c.degree].Cos, c.cos) << c.degree;
    }
  }
}

TEST(FixMul, FloorsTheProductAndKeepsSixteenBits) {
  EXPECT_EQ(FixMul(16384, 12345), 12345);
  EXPECT_EQ(FixMul(16384, -32768), -32768);
  EXPECT_EQ(FixMul(0, 999), 0);
  EXPECT_EQ(FixMul(1, -1), -1);
  EXPECT_EQ(FixMul(11585, -1), -1);
  EXPECT_EQ(FixMul(11585, 100), 70);          // 1158500 / 16384 = 70.7, floored
  EXPECT_EQ(FixMul(-16384, -32768), -32768);  // 32768 does not fit: the low 16 bits
}

TEST(RotatePoint, TurnsAboutYThenXThenZ) {
  BuildHelixTrig();
  BuildCubeTrig();
  struct Case {
    int ax, ay, az, x, y, z, rx, ry, rz;
  };
  const Case cases[] = {
      {0, 0, 0, 123, -45, 67, 123, -45, 67},  // no turn
      {0, 90, 0, 100, 0, 0, 0, 0, -100},      // about y: x goes to -z
      {90, 0, 0, 0, 100, 0, 0, 0, 100},       // about x: y goes to z
      {0, 0, 90, 100, 0, 0, 0, 100, 0},       // about z: x goes to y
      {360, 360, 360, 5, 6, 7, 5, 6, 7},      // entry 360 is entry 0
      // y by 90 turns (0, 0, 100) into (100, 0, 0); then x by 90 leaves it; z by 90 makes y.
      {90, 90, 90, 0, 0, 100, 0, 100, 0},
      // 45 degrees: floor of the 1.14 products, 11585 * 100 / 16384 = 70.7 -> 70 and -71.
      {0, 45, 0, 100, 0, 0, 70, 0, -71},
  };
  for (const Case& c : cases) {
    for (auto rotate : {&HelixRotatePoint, &CubeRotatePoint}) {
      std::int16_t rx, ry, rz;
      rotate(c.ax, c.ay, c.az, c.x, c.y, c.z, rx, ry, rz);
      EXPECT_EQ(rx, c.rx) << c.ax << " " << c.ay << " " << c.az;
      EXPECT_EQ(ry, c.ry) << c.ax << " " << c.ay << " " << c.az;
      EXPECT_EQ(rz, c.rz) << c.ax << " " << c.ay << " " << c.az;
    }
  }
}

TEST(RotatePoint, ReadsOnlyItsOwnTable) {
  BuildHelixTrig();
  BuildCubeTrig();
  const TrigEntry saved = CubeTrig[90];
  CubeTrig[90] = {0, 16384};  // the cube's table no longer turns at 90
  std::int16_t rx, ry, rz;
  HelixRotatePoint(0, 90, 0, 100, 0, 0, rx, ry, rz);
  EXPECT_EQ(rz, -100);
  CubeRotatePoint(0, 90, 0, 100, 0, 0, rx, ry, rz);
  EXPECT_EQ(rx, 100);
  CubeTrig[90] = saved;
}

TEST(RotatePoint, AnglePastTheTableIsTakenModulo360) {
  BuildHelixTrig();
  std::int16_t rx, ry, rz, ex, ey, ez;
  HelixRotatePoint(0, 450, 0, 100, 0, 0, rx, ry, rz);
  HelixRotatePoint(0, 90, 0, 100, 0, 0, ex, ey, ez);
  EXPECT_EQ(rx, ex);
  EXPECT_EQ(rz, ez);
}

TEST(Projection, RoundsToNearestWithExactHalvesToEven) {
  struct Case {
    int v, z, helixX;
  };
  const Case cases[] = {
      {0, 0, 220},     {0, -99, 220}, {0, 99, 220}, {100, 0, 320}, {100, 200, 270}, {3, 200, 222},  // 1.5 -> 2
      {1, 200, 220},                                                                                // 0.5 -> 0
      {-3, 200, 218},                                                                               // -1.5 -> -2
      {-55, -24, 158},  // -62.5 -> -62: plain double lands on -63 here
      {-1, 200, 220},   // -0.5 -> 0
      {5, 200, 222},    // 2.5 -> 2
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HelixProjectX(c.v, c.z), c.helixX) << c.v << " at " << c.z;
    EXPECT_EQ(HelixProjectY(c.v, c.z), c.helixX - 220 + 80) << c.v << " at " << c.z;
  }
  ASSERT_EQ(CubeCentreX, 160);
  ASSERT_EQ(CubeCentreY, 100);
  EXPECT_EQ(CubeProjectY(-50, -50), 33);  // -66.67 -> -67
  EXPECT_EQ(CubeProjectX(50, 50), 200);
  const std::int16_t savedX = CubeCentreX;
  CubeCentreX = 10;
  EXPECT_EQ(CubeProjectX(50, 50), 50);  // the centre is read at every call
  CubeCentreX = savedX;
}

TEST(Projection, EveryExactTieOfTheScenesRangeGoesToEven) {
  // Checked against exact rational arithmetic over every v and every depth the scenes use.
  int ties = 0;
  for (int z = -99; z <= 99; ++z) {
    for (int v = -400; v <= 400; ++v) {
      const long long numerator = 200LL * v, denominator = 200 + z;
      if ((2 * numerator) % denominator != 0 || (numerator % denominator) == 0) continue;
      const long long twice = 2 * numerator / denominator;  // odd: an exact half
      if (twice % 2 == 0) continue;
      ++ties;
      const long long low = (twice - 1) / 2, high = (twice + 1) / 2;
      const long long even = (low % 2 == 0) ? low : high;
      ASSERT_EQ(HelixProjectX(v, z) - 220, even) << v << " at " << z;
    }
  }
  EXPECT_GT(ties, 0);
}

}  // namespace
