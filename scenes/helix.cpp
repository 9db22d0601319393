// The point helix.
#include "scenes/helix.h"

#include "control/scene_loop.h"
#include "gfx/display.h"

namespace {
constexpr double kStartZoom = 1.0;
constexpr double kStartZoomStep = 0.01;
}  // namespace

std::array<HelixPoint, kHelixPoints + 1> HelixPoints{};
std::array<HelixPoint, kHelixPoints + 1> HelixRotated{};
std::array<HelixScreenPoint, kHelixPoints + 1> HelixScreen{};
std::uint16_t HelixAngleX = 0, HelixAngleY = 0, HelixAngleZ = 0;
double HelixZoom = kStartZoom, HelixZoomStep = kStartZoomStep;
std::uint8_t HelixShake = 0;

void InitHelix() {}

void ResetHelixState() {
  HelixAngleX = HelixAngleY = HelixAngleZ = 0;
  HelixZoom = kStartZoom;
  HelixZoomStep = kStartZoomStep;
}

void RotateHelix(std::uint16_t, std::uint16_t, std::uint16_t) {}
void ProjectHelix() {}
void DrawHelix() {}

void PointHelix() {
  do {
    CopyPage(WorkPage.page, Screen);
    WaitRetrace();
  } while (!SceneOver(2));
}
