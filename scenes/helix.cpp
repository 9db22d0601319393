// The point helix: the model, its rotation and projection, and the scene loop over the
// trembling master picture.
#include "scenes/helix.h"

#include <cmath>
#include <cstring>

#include "control/scene_loop.h"
#include "gfx/display.h"
#include "gfx/raster.h"
#include "gfx/trig.h"
#include "music/song_state.h"
#include "platform/pc.h"

namespace {

constexpr double kStartZoom = 1.0;
constexpr double kStartZoomStep = 0.01;
constexpr double kZoomHigh = 1.3;
constexpr double kZoomLow = 0.8;
constexpr std::uint16_t kEndPosition = 2;
constexpr std::uint16_t kBlinkPosition = 1;
constexpr std::int16_t kFullSizeShiftX = 24;  // the full-size chain sits right of centre
constexpr std::int16_t kHalfSizeShiftX = 60;  // the half-size one in the upper left

// Rounds to the nearest integer, exact halves to the even neighbour (the coprocessor's
// default rounding, which the show relies on for every real-to-integer conversion).

// The negative blink of position 1: rows 48, 50 to 54 and 56 to 62 (49 and 55 do not blink).
bool IsBlinkRow(std::uint16_t row) { return row == 48 || (row >= 50 && row <= 54) || (row >= 56 && row <= 62); }

}  // namespace

std::array<HelixPoint, kHelixPoints + 1> HelixPoints{};
std::array<HelixPoint, kHelixPoints + 1> HelixRotated{};
std::array<HelixScreenPoint, kHelixPoints + 1> HelixScreen{};
std::uint16_t HelixAngleX = 0, HelixAngleY = 0, HelixAngleZ = 0;
double HelixZoom = kStartZoom, HelixZoomStep = kStartZoomStep;
std::uint8_t HelixShake = 0;

void InitHelix() {
  for (int i = 1; i <= kHelixPoints; ++i) {
    // i itself is the angle, in radians.
    HelixPoints[i].X = static_cast<std::int16_t>(RoundHalfEven(i * std::sin(double(i))) - i / 2);
    HelixPoints[i].Y = static_cast<std::int16_t>(2 * i - 21);
    HelixPoints[i].Z = static_cast<std::int16_t>(RoundHalfEven(i * std::cos(double(i))) - i / 2);
  }
}

void ResetHelixState() {
  HelixAngleX = HelixAngleY = HelixAngleZ = 0;
  HelixZoom = kStartZoom;
  HelixZoomStep = kStartZoomStep;
}

void RotateHelix(std::uint16_t angleX, std::uint16_t angleY, std::uint16_t angleZ) {
  for (int i = 1; i <= kHelixPoints; ++i) {
    const HelixPoint& p = HelixPoints[i];
    HelixPoint& r = HelixRotated[i];
    HelixRotatePoint(angleX, angleY, angleZ, static_cast<std::int16_t>(p.X + i), static_cast<std::int16_t>(p.Y - i),
                     static_cast<std::int16_t>(p.Z + i / 2), r.X, r.Y, r.Z);
  }
}

void ProjectHelix() {
  for (int i = 1; i <= kHelixPoints; ++i) {
    HelixScreen[i].X = HelixProjectX(HelixRotated[i].X, HelixRotated[i].Z);
    HelixScreen[i].Y = HelixProjectY(HelixRotated[i].Y, HelixRotated[i].Z);
  }
}

void ShakeBackground() {
  // 64000 bytes of the picture from offset HelixShake: each row takes its last pixels from
  // the start of the next, the last row from the zero bytes after the picture.
  std::memcpy(Screen, WorkPage.page + HelixShake, kShownBytes);
}

void StepHelixZoom() {
  HelixZoom += HelixZoomStep;
  if (HelixZoom >= kZoomHigh) HelixZoomStep = -HelixZoomStep;
  if (HelixZoom <= kZoomLow) HelixZoomStep = -HelixZoomStep;
}

void DrawHelix() {
  // Points 1 and 54 are never drawn: 51 segments join points 2 to 53.
  for (int k = 2; k <= kHelixPoints - 2; ++k) {
    const std::uint8_t colour = HelixColour(HelixRotated[k].Y);
    const HelixScreenPoint& a = HelixScreen[k];
    const HelixScreenPoint& b = HelixScreen[k + 1];
    // Only the first end's height is divided by the zoom.
    DrawClippedLine(static_cast<std::int16_t>(a.X + kFullSizeShiftX),
                    static_cast<std::int16_t>(RoundHalfEven(a.Y / HelixZoom)),
                    static_cast<std::int16_t>(b.X + kFullSizeShiftX), b.Y, colour, Screen);
    DrawClippedLine(static_cast<std::int16_t>((a.X - kHalfSizeShiftX) / 2), static_cast<std::int16_t>(a.Y / 2),
                    static_cast<std::int16_t>((b.X - kHalfSizeShiftX) / 2), static_cast<std::int16_t>(b.Y / 2), colour,
                    Screen);
  }
}

void PointHelix() {
  do {
    RotateHelix(HelixAngleX, HelixAngleY, HelixAngleZ);
    HelixAngleX = static_cast<std::uint16_t>((HelixAngleX + 1) % 360);
    HelixAngleY = static_cast<std::uint16_t>((HelixAngleY + 1) % 360);
    HelixAngleZ = static_cast<std::uint16_t>((HelixAngleZ + 1) % 360);
    ProjectHelix();

    HelixShake = static_cast<std::uint8_t>(pc::Random(5));
    ShakeBackground();

    if (SongPosition == kBlinkPosition && IsBlinkRow(SongRow)) {
      InvertPalette();
      WaitRetrace();
      WaitRetrace();
      WaitRetrace();
      InvertPalette();
    }
    // Nothing here restores the palette: the white stays on entries 64..255 into the cube.
    if (SongPosition == kBlinkPosition && SongRow == 63) WhiteFlash();

    StepHelixZoom();
    DrawHelix();

    WaitRetrace();
    WaitRetrace();
  } while (!SceneOver(kEndPosition));
}
