// rolling_ball.h: the textured ball that rolls and bounces over the trembling last warp
// picture, the last scene played to the first module.
//
// The ball is no model: each of its rows is a span whose pixels take their texture column from
// a longitude table, so the texture looks wrapped around a sphere, and a growing column offset
// (the spin) turns it in the direction it rolls. Drawn into WorkPage, shown a frame later.
#pragma once

#include <cstdint>

constexpr int kBallRadius = 60;
constexpr int kBallPathLength = 321;

// BallWidth[r]: half-width of the ball's row r rows from its centre row.
extern std::int16_t BallWidth[kBallRadius + 1];
// BallLongitude[h][j]: texture column offset j pixels from the centre column of a row of
// half-width h (about 128 next to the centre, 0 at the rim).
extern std::int16_t BallLongitude[kBallRadius + 1][kBallRadius + 1];
// BallPath[x]: the centre's y for centre x (x 60..260 are used): two bounces across.
extern std::int16_t BallPath[kBallPathLength];

extern std::int16_t BallX;      // centre x, indexes BallPath
extern std::int16_t BallLeft;   // the column just left of the centre line: BallX - 1
extern std::int16_t BallY;      // centre row
extern std::int16_t BallStep;   // +2 or -2
extern std::uint16_t BallSpin;  // texture column offset of the rotation, wraps at 65,536

// Builds the three tables and puts the ball at its start. Called by the timeline just before
// RollingBall.
void BuildBallTables();
// Frames until a key is waiting, or SongPosition is 17 and SongRow 62.
void RollingBall();

// The parts of one frame, for the scene and for its benchmark:
void MoveBall();         // spin, step, height and the turn at both ends
void DrawBallPicture();  // trembling background from MapPage1 and the ball, into WorkPage
