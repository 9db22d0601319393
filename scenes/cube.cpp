// The shaded cube.
#include "scenes/cube.h"

#include "control/scene_loop.h"

std::array<CubePoint, kCubeVertices + 1> CubeVertices{};
std::array<CubeFace, kCubeFaces + 1> CubeFaces{};
std::array<CubePoint, kCubeVertices + 1> CubeRotated{};
std::array<CubeScreenPoint, kCubeVertices + 1> CubeScreen{};
std::array<std::int16_t, kCubeFaces + 1> FaceDepth{};
std::array<std::uint8_t, kCubeFaces + 1> FaceOrder{};
std::uint16_t CubeAngleX = 0, CubeAngleY = 0, CubeAngleZ = 0;
std::uint8_t CubeStep = 1;

void InitCube() {}
void RotateCube(std::uint16_t, std::uint16_t, std::uint16_t) {}
void ProjectCube() {}
void SortFaces() {}
void DrawCube(Segment) {}
void CubeBlur() {}

void ShadedCube() {
  do {
    WaitRetrace();
  } while (!SceneOver(4));
}
