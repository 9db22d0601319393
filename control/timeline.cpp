// The script of the show.
#include "control/timeline.h"

#include "control/dialog_answers.h"
#include "control/opening_sweep.h"
#include "control/rolling_ball.h"
#include "control/services.h"
#include "gfx/display.h"
#include "gfx/font.h"
#include "gfx/loaders.h"
#include "music/player.h"
#include "music/song_state.h"
#include "platform/pc.h"
#include "scenes/cube.h"
#include "scenes/end_scroller.h"
#include "scenes/helix.h"
#include "scenes/starfield.h"
#include "scenes/warps.h"

namespace {

// Runs one scene between its two trace events.
template <typename Scene>
void RunScene(const char* name, Scene scene) {
  pc::Trace("scene-start", name, SongPosition, SongRow);
  pc::BeginFrame();
  scene();
  pc::Trace("scene-end", name, SongPosition, SongRow);
}

}  // namespace

void HelixBackground() {
  FillPage(0, Screen);
  StartPlayback(kShowMixRate);
  WaitRetrace();
  SendPcxPalette(MasterPalette);
  CopyPage(WorkPage.page, Screen);
  GreyRamp();
}

void PrepareCube() {
  CubeAngleX = CubeAngleY = CubeAngleZ = 0;
  GreyRamp();
  CubeStep = 1;
  // Bytes 1 to 65,535: byte 0 keeps what the helix left there.
  for (std::uint32_t i = 1; i < 65536; ++i) WorkPage.page[i] = 0;
  WordIndex = 1;
}

void PrepareStarfield() {
  SendPcxPalette(ZenPalette);
  TextureColours();
  CopyPage(MapPage1.page, Screen);
  CopyPage(MapPage1.page, WorkPage.page);
  InitStars();
}

void PrepareBall() {
  SetTexturePalette();
  FillPage(0, Screen);
  // The shifts are as the last warp frame left them, the maps those of the second sphere.
  DrawWarpTransposed();
  CopyPage(Screen, MapPage1.page);
  BuildBallTables();
}

void EndCard() {
  FadeOut();
  for (int i = 1; i < 256; ++i) SetColor(std::uint8_t(i), 63, 63, 63);
  FillPage(0, Screen);
  StopPlayback();
  DrawText(kEndText, Font8x16, kEndTextX, kEndTextY, 1, Screen);
  DelayMs(kEndPauseMs);
  FadeOut();
  FreePage(WorkPage);
  FreePage(MapPage1);
  FreePage(MapPage2);
  FreePage(TexturePage);
  FillPage(0, Screen);
}

void PrepareEndScroller() {
  ShowPcx("never.pcx");
  // Results are not looked at: without a card or a module the scroller runs all the same.
  InitSoundDevice(AnsweredDeviceKind(), AnsweredPortBase());
  LoadModule("brutal.mod");
  StartScroller();
  LoadSprites();
  StartPlayback(kShowMixRate);
}

void Timeline() {
  // The warps carry their shifts, wobble and drift from one warp scene to the next; a show
  // starts them at rest, so that a second show in the same process runs as the first did.
  WarpShiftRow = WarpShiftColumn = 0;
  WarpPhase = 0.0;
  WarpDrift = 0;
  WarpPhaseStarted = false;

  RunScene("opening-sweep", OpeningSweep);
  HelixBackground();
  RunScene("point-helix", PointHelix);

  PrepareCube();
  RunScene("shaded-cube", ShadedCube);

  PrepareStarfield();
  RunScene("starfield-words", StarfieldWords);

  FillPage(0, Screen);  // black while the map is built
  BuildTunnelMap();
  TextureColours();
  WhiteFlashFor(3, "tunnel");
  FlashDone = false;
  RunScene("tunnel-warp", [] { TunnelWarp(false, 9); });

  WhiteFlashFor(9, "tunnel-transposed");
  FlashDone = false;
  RunScene("tunnel-warp-transposed", [] { TunnelWarp(true, 10); });

  WhiteFlash();  // white while the map is built
  BuildSphereMap1();
  TextureColours();
  WhiteFlashFor(3, "sphere-1");
  FlashDone = false;
  RunScene("sphere-warp-1", [] { SphereWarp(9, 11); });

  WhiteFlash();
  BuildSphereMap2();
  TextureColours();
  WhiteFlashFor(3, "sphere-2");
  FlashDone = false;
  RunScene("sphere-warp-2", [] { SphereWarp(12, 12); });

  WhiteFlashFor(3, "greetings");
  InitStars();
  RunScene("starfield-greetings", StarfieldGreetings);

  PrepareBall();
  RunScene("rolling-ball", RollingBall);

  RunScene("end-card", EndCard);
  PrepareEndScroller();
  RunScene("end-scroller", EndScroller);
}
