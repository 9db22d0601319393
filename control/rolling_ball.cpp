// The rolling ball: its tables, its bouncing path and its frames.
#include "control/rolling_ball.h"

#include <cmath>
#include <cstring>

#include "control/scene_loop.h"
#include "gfx/display.h"
#include "gfx/trig.h"
#include "platform/pc.h"

std::int16_t BallWidth[kBallRadius + 1];
std::int16_t BallLongitude[kBallRadius + 1][kBallRadius + 1];
std::int16_t BallPath[kBallPathLength];
std::int16_t BallX, BallLeft, BallY, BallStep;
std::uint16_t BallSpin;

namespace {

constexpr int kWidth = 320;

// To the nearest integer, halves to the even neighbour (the default rounding mode).

std::int16_t HalfWidth(int r) {
  return static_cast<std::int16_t>(RoundHalfEven(std::sqrt(double(kBallRadius * kBallRadius - r * r))));
}

}  // namespace

void BuildBallTables() {
  std::memset(BallLongitude, 0, sizeof BallLongitude);
  // Only the half-widths that occur get a row; several distances give the same half-width,
  // and their rows are simply written again with the same values.
  for (int r = kBallRadius; r >= 0; --r) {
    const int h = HalfWidth(r);
    for (int j = 1; j <= h; ++j) {
      const double u = double(j) / double(h);
      // 81.6 * arccos(u): from about 128 next to the centre column down to 0 at the rim, so
      // half a turn of the texture's 256 columns spans each half of the row.
      BallLongitude[h][j] = static_cast<std::int16_t>(RoundHalfEven(81.6 * std::atan(std::sqrt(1.0 - u * u) / u)));
    }
  }
  for (int r = kBallRadius; r >= 0; --r) BallWidth[r] = HalfWidth(r);
  for (int x = 0; x < kBallPathLength; ++x)
    BallPath[x] = std::int16_t(140 - RoundHalfEven(60.0 * std::fabs(std::sin((x - 60) / 31.8))));
  BallX = 160;
  BallLeft = 159;
  BallStep = 2;
  BallSpin = 0;
}

void MoveBall() {
  BallSpin = std::uint16_t(BallSpin + 9 * Sign(BallStep));
  BallX = std::int16_t(BallX + BallStep);
  BallLeft = std::int16_t(BallLeft + BallStep);
  BallY = BallPath[BallX];
  // The turn: BallX runs over the even values 60..260; the spin follows the new direction
  // from the next frame on.
  if (BallX > 258 || BallX < 62) BallStep = std::int16_t(-BallStep);
}

void DrawBallPicture() {
  const Segment work = WorkPage.page, texture = TexturePage.page;
  // The background trembles: the frozen warp picture moved left by 0 to 3 pixels, each row
  // taking its last pixels from the start of the next one.
  const std::uint16_t o = pc::Random(4);
  std::memcpy(work, MapPage1.page + o, kShownBytes);

  // Each row i above and below the centre is a span of half-width BallWidth[i]; a pixel j
  // from the centre line takes texture column offset +-BallLongitude and the row's texture
  // row +-i, both moved on by the spin. Offsets wrap at 64 KB, in the texture and the page.
  const std::uint16_t s = BallSpin;
  for (int i = kBallRadius; i >= 0; --i) {
    const int h = BallWidth[i];
    const std::uint16_t up = std::uint16_t((BallY - i) * kWidth + BallLeft);
    const std::uint16_t down = std::uint16_t((BallY + i) * kWidth + BallLeft);
    const std::uint16_t texUp = std::uint16_t(256 * i + s);
    const std::uint16_t texDown = std::uint16_t(-256 * i + s);
    for (int j = 0; j <= h; ++j) {
      const std::int16_t d = BallLongitude[h][j];
      work[std::uint16_t(up + j)] = texture[std::uint16_t(texUp + d)];
      work[std::uint16_t(up - j + 1)] = texture[std::uint16_t(texUp - d)];
      work[std::uint16_t(down + j)] = texture[std::uint16_t(texDown + d)];
      work[std::uint16_t(down - j + 1)] = texture[std::uint16_t(texDown - d)];
    }
  }
}

void RollingBall() {
  do {
    MoveBall();
    WaitRetrace();
    WaitRetrace();
    CopyPage(WorkPage.page, Screen);  // the picture finished in the previous frame
    DrawBallPicture();
  } while (!SceneOverAt(17, 62));
}
