// The rolling ball: its tables, its path and its frames.
#include "control/rolling_ball.h"

#include "control/scene_loop.h"
#include "gfx/display.h"

std::int16_t BallWidth[kBallRadius + 1];
std::int16_t BallLongitude[kBallRadius + 1][kBallRadius + 1];
std::int16_t BallPath[kBallPathLength];
std::int16_t BallX, BallLeft, BallY, BallStep;
std::uint16_t BallSpin;

void BuildBallTables() {
  BallX = 160;
  BallLeft = 159;
  BallStep = 2;
  BallSpin = 0;
}

void MoveBall() {}
void DrawBallPicture() {}

void RollingBall() {
  do {
    WaitRetrace();
    WaitRetrace();
  } while (!SceneOverAt(17, 62));
}
