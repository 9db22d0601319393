// Whole runs of the point helix, the shaded cube and both starfields in virtual time, with
// the song advancing one row every 0.12 s from each scene's first position to its end. A few
// frames of each run are written as PNG under the build's frames/ folder to be looked at; the
// hash of every frame shown pins the run. A changed hash means the pictures changed: look at
// the frames before taking the new value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include "control/startup.h"
#include "gfx/display.h"
#include "gfx/trig.h"
#include "music/song_state.h"
#include "scenes/cube.h"
#include "scenes/helix.h"
#include "scenes/starfield.h"
#include "tests/scenes/scene_pages.h"
#include "tests/scenes/song_clock.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::VirtualPc;

// A triangle wave of period `period` and height `height`: integer pictures, the same on
// every platform.
int Triangle(int v, int period, int height) {
  const int t = ((v % period) + period) % period;
  return (t < period / 2 ? t : period - t) * 2 * height / period;
}

// Our own stand-in for the master picture: a dusk sky over rolling hills in entries 64..255,
// darker to the right, with its palette.
void PaintMaster(Segment page) {
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int hill = 115 + Triangle(x, 110, 30) + Triangle(x + 17, 34, 8);
      const int v = y < hill ? 64 + std::min(95, y * 95 / 130)                     // sky
                             : 160 + std::min(95, (y - hill) * 2 + x * 30 / 320);  // hills
      page[y * 320 + x] = std::uint8_t(v);
    }
}
void MasterColours() {
  for (int i = 0; i < 96; ++i)  // sky: deep blue to orange
    SetColor(std::uint8_t(64 + i), std::uint8_t(8 + i * 55 / 95), std::uint8_t(6 + i * 24 / 95),
             std::uint8_t(30 - i * 20 / 95));
  for (int i = 0; i < 96; ++i)  // hills: green to near black
    SetColor(std::uint8_t(160 + i), std::uint8_t(10 - i * 10 / 95), std::uint8_t(30 - i * 26 / 95),
             std::uint8_t(12 - i * 10 / 95));
}
// Our own stand-in for the zen picture: raked rings around two stones in grey 0..63.
void PaintZen(Segment page) {
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int d1 = (x - 110) * (x - 110) + (y - 90) * (y - 90);
      const int d2 = (x - 235) * (x - 235) + (y - 130) * (y - 130);
      const int d = static_cast<int>(std::sqrt(double(std::min(d1, d2))));  // exact for ints
      const int v = d < 18 ? 50 - d : 14 + Triangle(d, 12, 24);
      page[y * 320 + x] = std::uint8_t(std::clamp(v, 0, 63));
    }
}

// One scene run: the song clock from `firstRow`, PNGs of the chosen retraces.
struct FramesRun {
  VirtualPc pc;
  test::SongClock clock;
  std::set<std::uint64_t> wanted;
  std::string name;
  std::uint64_t retraces = 0;
  std::uint64_t sceneHash = 0;

  FramesRun(std::string sceneName, std::uint32_t firstRow, std::set<std::uint64_t> frames)
      : wanted(std::move(frames)), name(std::move(sceneName)) {
    clock.firstRow = firstRow;
    pc.backend.onRetrace = [this](std::uint64_t time) {
      ++retraces;
      clock.Apply(time);
    };
    pc.backend.onFrame = [this](const pc::Frame& f) {
      if (wanted.count(retraces)) test::WritePng(test::FramePath(name + "_" + std::to_string(retraces)), f);
    };
  }
  // `prepare` runs in mode 13h with the four pages taken; the hash covers the scene alone.
  template <typename Prepare, typename Scene>
  void Run(Prepare prepare, Scene scene) {
    pc.Run([&] {
      SetMode13h();
      AllocPage(WorkPage);
      AllocPage(MapPage1);
      AllocPage(MapPage2);
      AllocPage(TexturePage);
      ClearPicturePages();  // as start-up leaves them
      prepare();
      pc.backend.frameHash = 0xcbf29ce484222325ull;
      retraces = 0;
      clock.Start(pc.machine.Now());
      scene();
      sceneHash = pc.backend.frameHash;
    });
  }
};

TEST(SceneFrames, PointHelixOverTheTremblingPicture) {
  // Rows 0..127: positions 0 and 1; the blinks of rows 48..62 and the white of row 63 at the
  // end. Retrace 961 falls in a blink.
  FramesRun run("helix", 0, {40, 300, 700, 930, 961, 1070});
  run.Run(
      [] {
        BuildHelixTrig();
        InitHelix();
        ResetHelixState();
        PaintMaster(WorkPage.page);
        MasterColours();
        CopyPage(WorkPage.page, Screen);
        GreyRamp();
      },
      PointHelix);
  EXPECT_EQ(SongPosition, 2);
  EXPECT_GT(run.retraces, 1000u);
  EXPECT_EQ(run.sceneHash, 3036058016389130817ull);
}

TEST(SceneFrames, ShadedCubeWithTrailsZenFlashesAndWords) {
  FramesRun run("cube", 2 * 64, {8, 60, 200, 400, 700, 1000});
  run.Run(
      [] {
        CubeCentreX = 160;
        CubeCentreY = 100;
        BuildCubeTrig();
        InitCube();
        PaintMaster(Screen);  // the last helix frame
        MasterColours();
        PaintZen(MapPage1.page);
        CubeAngleX = CubeAngleY = CubeAngleZ = 0;
        GreyRamp();
        CubeStep = 1;
        for (std::uint32_t i = 1; i < 65536; ++i) WorkPage.page[i] = 0;
        WordIndex = 1;
      },
      ShadedCube);
  EXPECT_EQ(SongPosition, 4);
  EXPECT_EQ(run.sceneHash, 16368018911961989034ull);
}

TEST(SceneFrames, StarfieldWithWords) {
  FramesRun run("stars_words", 4 * 64, {30, 400, 1100, 1500, 2000});
  run.Run(
      [] {
        WorkPage.page[65535] = 0;  // as the cube's preparation left it
        PaintZen(MapPage1.page);
        CopyPage(MapPage1.page, Screen);
        CopyPage(MapPage1.page, WorkPage.page);
        InitStars();
      },
      StarfieldWords);
  EXPECT_EQ(SongPosition, 8);
  EXPECT_EQ(run.sceneHash, 3036378492545920326ull);
}

TEST(SceneFrames, StarfieldWithGreetings) {
  FramesRun run("stars_greetings", 12 * 64, {30, 400, 1100, 1500, 2000});
  run.Run(
      [] {
        WorkPage.page[65535] = 0;       // as the cube's preparation left it
        test::FillTestTexture(Screen);  // the last warp frame
        SetTexturePalette();
        InitStars();
      },
      StarfieldGreetings);
  EXPECT_EQ(SongPosition, 16);
  EXPECT_EQ(run.sceneHash, 9372078602400130373ull);
}

}  // namespace
