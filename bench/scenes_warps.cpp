// Frame and map-builder costs of the warps, the rolling ball and the end scroller: drawing
// only, no retrace waits. A frame's budget is 3.5% of the 14.27 ms refresh (0.5 ms); the
// counter "refresh%" gives each as that fraction.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "control/rolling_ball.h"
#include "gfx/display.h"
#include "gfx/loaders.h"
#include "platform/pc/machine.h"
#include "platform/backends/virtual/virtual_backend.h"
#include "scenes/end_scroller.h"
#include "scenes/warps.h"

namespace {

constexpr double kRefreshSeconds = 14.27e-3;

// Plain memory for the pages, the screen and the sprite frames, with a texture that uses
// every texel (so no cache luck from a flat one).
struct Pages {
  std::vector<std::uint8_t> blocks[5];
  std::vector<std::uint8_t> sprites[4];
  Pages() {
    for (auto& b : blocks) b.assign(65536, 0);
    WorkPage.page = blocks[0].data();
    MapPage1.page = blocks[1].data();
    MapPage2.page = blocks[2].data();
    TexturePage.page = blocks[3].data();
    Screen = blocks[4].data();
    for (int p = 0; p < 65536; ++p) TexturePage.page[p] = std::uint8_t(207 + (p * 7 + (p >> 8) * 3) % 49);
    for (int k = 0; k < 4; ++k) {
      sprites[k].assign(kSpriteFrameBytes, std::uint8_t(k + 1));
      SpriteFrames[k] = sprites[k].data();
    }
  }
};

// Wall time per item (an item is one frame, one build or one step) as a percentage of the
// refresh, from the clock started before the benchmark's loop.
struct RefreshShare {
  benchmark::State& state;
  int itemsPerIteration;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  RefreshShare(benchmark::State& s, int items = 1) : state(s), itemsPerIteration(items) {}
  ~RefreshShare() {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double items = double(state.iterations()) * itemsPerIteration;
    if (items > 0) state.counters["refresh%"] = 100.0 * seconds / items / kRefreshSeconds;
  }
};

void BM_DrawWarp(benchmark::State& state) {
  Pages pages;
  BuildSphereMap2();
  RefreshShare share(state);
  for (auto _ : state) {
    DrawWarp();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawWarp);

void BM_DrawWarpTransposed(benchmark::State& state) {
  Pages pages;
  BuildTunnelMap();
  RefreshShare share(state);
  for (auto _ : state) {
    DrawWarpTransposed();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawWarpTransposed);

void BM_BuildTunnelMap(benchmark::State& state) {
  Pages pages;
  RefreshShare share(state);
  for (auto _ : state) {
    BuildTunnelMap();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildTunnelMap)->Unit(benchmark::kMillisecond);

void BM_BuildSphereMap1(benchmark::State& state) {
  Pages pages;
  RefreshShare share(state);
  for (auto _ : state) {
    BuildSphereMap1();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildSphereMap1)->Unit(benchmark::kMillisecond);

void BM_BuildSphereMap2(benchmark::State& state) {
  Pages pages;
  RefreshShare share(state);
  for (auto _ : state) {
    BuildSphereMap2();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildSphereMap2)->Unit(benchmark::kMillisecond);

// One ball frame: the move, the screen copy of the finished picture, the trembling
// background and the ball. Random needs the machine, so the loop runs on one.
void BM_RollingBallFrame(benchmark::State& state) {
  Pages pages;
  BuildBallTables();
  pc::VirtualBackend backend;
  pc::Machine machine(backend);
  RefreshShare share(state);
  machine.Run([&] {
    for (auto _ : state) {
      MoveBall();
      CopyPage(WorkPage.page, Screen);
      DrawBallPicture();
      benchmark::ClobberMemory();
    }
  });
}
BENCHMARK(BM_RollingBallFrame);

void BM_BuildBallTables(benchmark::State& state) {
  RefreshShare share(state);
  for (auto _ : state) {
    BuildBallTables();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildBallTables);

// Sixteen scroller steps: four of them draw a sprite frame; the figure is per step.
void BM_ScrollStep(benchmark::State& state) {
  Pages pages;
  StartScroller();
  SpriteTick = 0;
  RefreshShare share(state, 16);
  for (auto _ : state) {
    for (int i = 0; i < 16; ++i) ScrollStep();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScrollStep);

}  // namespace
