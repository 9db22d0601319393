// helix.h: the point helix, the first scene with music. A spiral of 54 points turns about
// three axes and is drawn as two chains of clipped lines over the trembling master picture
// (held in WorkPage): full size on the right with a swinging zoom on one end of every
// segment, half size in the upper left. Near the end of position 1 the palette blinks
// inverted, and row 63 turns it white.
#pragma once

#include <array>
#include <cstdint>

struct HelixPoint {
  std::int16_t X, Y, Z;
};
struct HelixScreenPoint {
  std::int16_t X, Y;
};

constexpr int kHelixPoints = 54;

// Entries 1 to 54 (entry 0 unused), so that the code reads as the helix is numbered.
extern std::array<HelixPoint, kHelixPoints + 1> HelixPoints;        // the model
extern std::array<HelixPoint, kHelixPoints + 1> HelixRotated;       // this frame
extern std::array<HelixScreenPoint, kHelixPoints + 1> HelixScreen;  // this frame

// The scene's state, given its start values by start-up (0, 0, 0; 1.0; 0.01).
extern std::uint16_t HelixAngleX, HelixAngleY, HelixAngleZ;  // degrees 0..359
extern double HelixZoom, HelixZoomStep;
extern std::uint8_t HelixShake;  // 0..4, drawn every frame

// Fills HelixPoints: point i is (round(i sin i) - i div 2, 2i - 21, round(i cos i) - i div 2).
// Called once by start-up.
void InitHelix();
// The start values of the scene's angles and zoom; start-up calls it after InitHelix.
void ResetHelixState();
// HelixRotatePoint of every model point, offset by (i, -i, i div 2) on the way in.
void RotateHelix(std::uint16_t angleX, std::uint16_t angleY, std::uint16_t angleZ);
// HelixProjectX/Y of every rotated point into HelixScreen.
void ProjectHelix();
// The background, shifted left by HelixShake pixels, from WorkPage onto the Screen.
void ShakeBackground();
// HelixZoom by one step; the step turns where the zoom reaches 1.3 or falls to 0.8.
void StepHelixZoom();
// The two chains of 51 segments (points 2 to 53) onto the Screen for the current frame,
// their colours from the rotated heights. Part of PointHelix, open to tests and benchmarks.
void DrawHelix();
// The colour of the segment that starts at a point of rotated height y: (y div 5) * 2 + 31.
inline std::uint8_t HelixColour(std::int16_t rotatedY) { return static_cast<std::uint8_t>((rotatedY / 5) * 2 + 31); }

// The scene loop, until a key is waiting or SongPosition = 2.
void PointHelix();
