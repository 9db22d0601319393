// The lookup-map warps: tunnel and sphere maps, the two drawers and the scene loops.
#include "scenes/warps.h"

#include "control/scene_loop.h"
#include "gfx/display.h"

std::uint8_t WarpShiftRow = 0, WarpShiftColumn = 0;
double WarpPhase = 0.0;
std::uint16_t WarpDrift = 0;
bool FlashDone = false;
bool WarpPhaseStarted = false;

void BuildTunnelMap() { FillPage(0, Screen); }
void BuildSphereMap1() {}
void BuildSphereMap2() {}
void DrawWarp() {}
void DrawWarpTransposed() {}

void TunnelWarp(bool transposed, std::uint16_t endPosition) {
  do {
    if (transposed) DrawWarpTransposed(); else DrawWarp();
  } while (!SceneOver(endPosition));
}

void SphereWarp(std::uint16_t firstFlashWaits, std::uint16_t endPosition) {
  (void)firstFlashWaits;
  do {
    DrawWarp();
  } while (!SceneOver(endPosition));
}
