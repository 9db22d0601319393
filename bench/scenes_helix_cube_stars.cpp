// Frame costs of the point helix, the shaded cube and the two starfields: drawing only, no
// retrace waits and no palette writes. A frame's budget is 3.5% of the 14.27 ms refresh
// (0.5 ms); the counter "refresh%" gives each as that fraction.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "control/startup.h"
#include "gfx/display.h"
#include "gfx/font.h"
#include "gfx/trig.h"
#include "scenes/cube.h"
#include "scenes/helix.h"
#include "scenes/starfield.h"

namespace {

constexpr double kRefreshSeconds = 14.27e-3;

// Plain memory for the pages and the screen, the work page and the zen page holding busy
// pictures (so that the smears and copies meet real data).
struct Pages {
  std::vector<std::uint8_t> blocks[5];
  Pages() {
    for (auto& b : blocks) b.assign(65536, 0);
    WorkPage.page = blocks[0].data();
    MapPage1.page = blocks[1].data();
    MapPage2.page = blocks[2].data();
    TexturePage.page = blocks[3].data();
    Screen = blocks[4].data();
    for (std::uint32_t p = 0; p < kShownBytes; ++p) {
      WorkPage.page[p] = std::uint8_t(64 + (p * 13 + (p / 320) * 5) % 192);
      MapPage1.page[p] = std::uint8_t((p % 320 + p / 320) % 64);
    }
  }
};

// Wall time per frame as a percentage of the refresh, from the clock started before the loop.
struct RefreshShare {
  benchmark::State& state;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  explicit RefreshShare(benchmark::State& s) : state(s) {}
  ~RefreshShare() {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double frames = double(state.iterations());
    if (frames > 0) state.counters["refresh%"] = 100.0 * seconds / frames / kRefreshSeconds;
  }
};

// The stars as InitStars makes them, from a fixed generator (no machine here).
void FillStars() {
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 134775813u + 1u;
    return std::int16_t((std::uint64_t(seed) * n) >> 32);
  };
  for (Star& s : Stars) {
    s.X = std::int16_t(next(250) - 125);
    s.Y = std::int16_t(next(250) - 125);
    s.Z = std::int16_t(next(250) - 125);
    s.Speed = std::uint8_t(next(15));
  }
}

void BM_PointHelixFrame(benchmark::State& state) {
  Pages pages;
  BuildHelixTrig();
  InitHelix();
  ResetHelixState();
  std::uint8_t shake = 0;
  RefreshShare share(state);
  for (auto _ : state) {
    RotateHelix(HelixAngleX, HelixAngleY, HelixAngleZ);
    HelixAngleX = HelixAngleY = HelixAngleZ = std::uint16_t((HelixAngleX + 1) % 360);
    ProjectHelix();
    HelixShake = shake;
    shake = std::uint8_t((shake + 1) % 5);
    ShakeBackground();
    StepHelixZoom();
    DrawHelix();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PointHelixFrame);

// `stamp`: the frame of a stamp row that is also a sixteenth row (zen picture, two words).
void CubeFrame(benchmark::State& state, bool stamp) {
  Pages pages;
  CubeCentreX = 160;
  CubeCentreY = 100;
  BuildCubeTrig();
  InitCube();
  CubeAngleX = CubeAngleY = CubeAngleZ = 0;
  CubeStep = 1;
  WordIndex = 1;
  RefreshShare share(state);
  for (auto _ : state) {
    RotateCube(CubeAngleX, CubeAngleY, CubeAngleZ);
    CubeAngleX = std::uint16_t((CubeAngleX + CubeStep) % 360);
    CubeAngleY = std::uint16_t((CubeAngleY + 4 * CubeStep) % 360);
    CubeAngleZ = std::uint16_t((CubeAngleZ + 2 * CubeStep) % 360);
    CopyPage(Screen, WorkPage.page);
    if (stamp) CopyPage(MapPage1.page, WorkPage.page);
    ProjectCube();
    SortFaces();
    DrawCube(WorkPage.page);
    CubeBlur();
    if (stamp) {
      DrawText(FlashWords[WordIndex], Font8x16, 17, 40, 63, Screen);
      DrawText(FlashWords[WordIndex], Font8x16, 230, 170, 63, Screen);
      WordIndex = std::uint8_t(WordIndex % kFlashWords + 1);
    }
    benchmark::ClobberMemory();
  }
}
void BM_ShadedCubeFrame(benchmark::State& state) { CubeFrame(state, false); }
void BM_ShadedCubeStampFrame(benchmark::State& state) { CubeFrame(state, true); }
BENCHMARK(BM_ShadedCubeFrame);
BENCHMARK(BM_ShadedCubeStampFrame);

void StarfieldWordsFrame(benchmark::State& state, bool variant2) {
  Pages pages;
  FillStars();
  std::uint8_t a = 0;
  RefreshShare share(state);
  for (auto _ : state) {
    StarBlur(1);
    CopyPage(Screen, WorkPage.page);
    DrawStarDots(a, a, a, variant2);
    ++a;
    benchmark::ClobberMemory();
  }
}
void BM_StarfieldWordsFrame(benchmark::State& state) { StarfieldWordsFrame(state, false); }
void BM_StarfieldWordsFrameVariant2(benchmark::State& state) { StarfieldWordsFrame(state, true); }
BENCHMARK(BM_StarfieldWordsFrame);
BENCHMARK(BM_StarfieldWordsFrameVariant2);

void BM_StarfieldGreetingsFrame(benchmark::State& state) {
  Pages pages;
  FillStars();
  std::uint8_t a = 0;
  RefreshShare share(state);
  for (auto _ : state) {
    StarBlur(2);
    DrawText(Greetings[1 + a % kGreetings], Font8x16, 100, 90, 63, Screen);
    CopyPage(Screen, WorkPage.page);
    DrawGreetingChain(a, a, a);
    ++a;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StarfieldGreetingsFrame);

}  // namespace
