// cube.h: the shaded cube, the second scene. Six flat grey faces turn about three axes and
// are drawn into WorkPage over a copy of the last screen, which is then smeared back onto the
// Screen so that the cube leaves soft trails. Every sixteenth row brings the zen picture
// (MapPage1) back through the smear; twelve rows of every pattern stamp two FlashWords and
// make the next rotation step six times larger.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/display.h"

struct CubePoint {
  std::int16_t X, Y, Z;
};
struct CubeScreenPoint {
  std::int16_t X, Y;
};
struct CubeFace {
  std::array<std::uint16_t, 4> Corners;  // vertex numbers 1..8 in drawing order
  std::uint8_t Colour;                   // 3 x the face number
};

constexpr int kCubeVertices = 8;
constexpr int kCubeFaces = 6;

// Entries 1..8 and 1..6 (entry 0 unused), numbered as the cube is.
extern std::array<CubePoint, kCubeVertices + 1> CubeVertices;
extern std::array<CubeFace, kCubeFaces + 1> CubeFaces;
extern std::array<CubePoint, kCubeVertices + 1> CubeRotated;
extern std::array<CubeScreenPoint, kCubeVertices + 1> CubeScreen;
extern std::array<std::int16_t, kCubeFaces + 1> FaceDepth;  // sums of rotated Z, larger farther
extern std::array<std::uint8_t, kCubeFaces + 1> FaceOrder;  // face numbers, farthest first

// Set by the timeline before the scene: angles 0, step 1.
extern std::uint16_t CubeAngleX, CubeAngleY, CubeAngleZ;  // degrees 0..359
extern std::uint8_t CubeStep;                             // 1, or 6 after a word flash

// Fills CubeVertices and CubeFaces. Called once by start-up.
void InitCube();
void RotateCube(std::uint16_t angleX, std::uint16_t angleY, std::uint16_t angleZ);
void ProjectCube();
void SortFaces();
// V = (x2 - x1)(y1 - y3) - (x1 - x3)(y2 - y1) of the face's first three projected corners, in
// 16 bits: negative when the face looks toward the viewer, zero when it is seen edge-on.
std::int16_t FaceWinding(int face);
// Fills the faces that look toward the viewer, in FaceOrder, into `target`.
void DrawCube(Segment target);
// WorkPage smeared into the Screen: the four neighbours summed in 8 bits, div 4, floor 4,
// minus 1.
void CubeBlur();

// The scene loop, until a key is waiting or SongPosition = 4.
void ShadedCube();
