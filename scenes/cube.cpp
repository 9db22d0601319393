// The shaded cube: the model, rotation, projection, depth sort, back-face test, the smear and
// the scene loop with its zen flashes and word stamps.
#include "scenes/cube.h"

#include "control/scene_loop.h"
#include "gfx/font.h"
#include "gfx/raster.h"
#include "gfx/trig.h"
#include "music/song_state.h"
#include "platform/pc.h"
#include "scenes/starfield.h"

namespace {

constexpr std::uint16_t kEndPosition = 4;
constexpr std::int16_t kHalfSide = 50;
constexpr std::uint8_t kFastStep = 6;
constexpr std::uint8_t kWordColour = 63;

// The rows that stamp two words: 0, 6 and 10 of every sixteen.
bool IsStampRow(std::uint16_t row) {
  const std::uint16_t r = row % 16;
  return row < 64 && (r == 0 || r == 6 || r == 10);
}

}  // namespace

std::array<CubePoint, kCubeVertices + 1> CubeVertices{};
std::array<CubeFace, kCubeFaces + 1> CubeFaces{};
std::array<CubePoint, kCubeVertices + 1> CubeRotated{};
std::array<CubeScreenPoint, kCubeVertices + 1> CubeScreen{};
std::array<std::int16_t, kCubeFaces + 1> FaceDepth{};
std::array<std::uint8_t, kCubeFaces + 1> FaceOrder{};
std::uint16_t CubeAngleX = 0, CubeAngleY = 0, CubeAngleZ = 0;
std::uint8_t CubeStep = 1;

void InitCube() {
  // Vertex n: bit 0 of n - 1 gives X, bit 1 Y, bit 2 Z (+50 when set, else -50).
  for (int n = 1; n <= kCubeVertices; ++n) {
    const int bits = n - 1;
    CubeVertices[n].X = (bits & 1) ? kHalfSide : -kHalfSide;
    CubeVertices[n].Y = (bits & 2) ? kHalfSide : -kHalfSide;
    CubeVertices[n].Z = (bits & 4) ? kHalfSide : -kHalfSide;
  }
  // Corners in drawing order; face f has colour 3f.
  static constexpr std::uint16_t kCorners[kCubeFaces + 1][4] = {{0, 0, 0, 0}, {1, 2, 4, 3}, {2, 6, 8, 4}, {5, 7, 8, 6},
                                                                {1, 3, 7, 5}, {1, 5, 6, 2}, {3, 4, 8, 7}};
  for (int f = 1; f <= kCubeFaces; ++f) {
    for (int c = 0; c < 4; ++c) CubeFaces[f].Corners[c] = kCorners[f][c];
    CubeFaces[f].Colour = static_cast<std::uint8_t>(3 * f);
  }
}

void RotateCube(std::uint16_t angleX, std::uint16_t angleY, std::uint16_t angleZ) {
  for (int v = 1; v <= kCubeVertices; ++v) {
    const CubePoint& p = CubeVertices[v];
    CubePoint& r = CubeRotated[v];
    CubeRotatePoint(angleX, angleY, angleZ, p.X, p.Y, p.Z, r.X, r.Y, r.Z);
  }
  for (int f = 1; f <= kCubeFaces; ++f) {
    std::uint16_t sum = 0;  // a 16-bit sum
    for (std::uint16_t n : CubeFaces[f].Corners) sum = static_cast<std::uint16_t>(sum + CubeRotated[n].Z);
    FaceDepth[f] = static_cast<std::int16_t>(sum);
  }
}

void ProjectCube() {
  for (int v = 1; v <= kCubeVertices; ++v) {
    CubeScreen[v].X = CubeProjectX(CubeRotated[v].X, CubeRotated[v].Z);
    CubeScreen[v].Y = CubeProjectY(CubeRotated[v].Y, CubeRotated[v].Z);
  }
}

void SortFaces() {
  for (int k = 1; k <= kCubeFaces; ++k) FaceOrder[k] = static_cast<std::uint8_t>(k);
  // Exchange sort that starts again from the first pair after every exchange; equal depths
  // are never exchanged, so they keep the lower face number first.
  int j = 1;
  while (j < kCubeFaces) {
    if (FaceDepth[j + 1] > FaceDepth[j]) {
      std::swap(FaceDepth[j], FaceDepth[j + 1]);
      std::swap(FaceOrder[j], FaceOrder[j + 1]);
      j = 1;
    } else {
      ++j;
    }
  }
}

std::int16_t FaceWinding(int face) {
  const CubeFace& f = CubeFaces[face];
  const CubeScreenPoint& p1 = CubeScreen[f.Corners[0]];
  const CubeScreenPoint& p2 = CubeScreen[f.Corners[1]];
  const CubeScreenPoint& p3 = CubeScreen[f.Corners[2]];
  return static_cast<std::int16_t>((p2.X - p1.X) * (p1.Y - p3.Y) - (p1.X - p3.X) * (p2.Y - p1.Y));
}

void DrawCube(Segment target) {
  for (int k = 1; k <= kCubeFaces; ++k) {
    const int f = FaceOrder[k];
    // A face seen from behind or edge-on draws nothing.
    if (FaceWinding(f) >= 0) continue;
    const CubeFace& face = CubeFaces[f];
    const CubeScreenPoint& p1 = CubeScreen[face.Corners[0]];
    const CubeScreenPoint& p2 = CubeScreen[face.Corners[1]];
    const CubeScreenPoint& p3 = CubeScreen[face.Corners[2]];
    const CubeScreenPoint& p4 = CubeScreen[face.Corners[3]];
    FillQuad(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y, p4.X, p4.Y, face.Colour, target);
  }
}

void CubeBlur() {
  const Segment w = WorkPage.page;
  const Segment out = Screen;
  // Four neighbours added in 8 bits (a sum of 256 or more loses 256), div 4, raised to 4,
  // less 1. The centre pixel takes no part. Offsets wrap at 64 KB; away from the first and
  // last row no neighbour wraps, so the middle runs without the wrap.
  auto smear = [w](std::uint16_t p) -> std::uint8_t {
    const std::uint8_t s = static_cast<std::uint8_t>(w[std::uint16_t(p - 1)] + w[std::uint16_t(p + 1)] +
                                                     w[std::uint16_t(p - 320)] + w[std::uint16_t(p + 320)]);
    const std::uint8_t v = s >> 2;
    return static_cast<std::uint8_t>((v < 5 ? 4 : v) - 1);
  };
  constexpr std::uint32_t kFirst = 320, kLast = 65536 - 320;  // [kFirst, kLast): no wrap
  for (std::uint32_t p = 0; p < kFirst; ++p) out[p] = smear(std::uint16_t(p));
  for (std::uint32_t p = kFirst; p < kLast; ++p) {
    const std::uint8_t s = static_cast<std::uint8_t>(w[p - 1] + w[p + 1] + w[p - 320] + w[p + 320]);
    const std::uint8_t v = s >> 2;
    out[p] = static_cast<std::uint8_t>((v < 5 ? 4 : v) - 1);
  }
  for (std::uint32_t p = kLast; p < 65536; ++p) out[p] = smear(std::uint16_t(p));
}

void StampWords() { DrawTextTwice(FlashWords[WordIndex], kWordColour); }

void ShadedCube() {
  do {
    RotateCube(CubeAngleX, CubeAngleY, CubeAngleZ);
    CubeAngleX = static_cast<std::uint16_t>((CubeAngleX + CubeStep) % 360);
    CubeAngleY = static_cast<std::uint16_t>((CubeAngleY + 4 * CubeStep) % 360);
    CubeAngleZ = static_cast<std::uint16_t>((CubeAngleZ + 2 * CubeStep) % 360);

    CopyPage(Screen, WorkPage.page);
    // Every sixteenth row the zen picture replaces the copied screen and fades out.
    if (SongRow % 16 == 0) CopyPage(MapPage1.page, WorkPage.page);

    ProjectCube();
    SortFaces();
    DrawCube(WorkPage.page);

    WaitRetrace();
    CubeBlur();

    if (IsStampRow(SongRow)) {
      WaitRetrace();
      StampWords();
      ++WordIndex;
      CubeStep = kFastStep;
      if (WordIndex == kFlashWords + 1) WordIndex = 1;
    } else {
      CubeStep = 1;
    }
  } while (!SceneOver(kEndPosition));
}
