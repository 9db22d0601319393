// warps.h: the four warp scenes. The 256 x 256 texture in TexturePage is drawn through two
// 320 x 200 lookup maps (MapPage1, MapPage2): one gives each pixel's texture row, the other
// its texture column, and two byte shifts that change every frame slide the texture along
// them. The tunnel map (depth and angle around the centre) serves twice, plainly and with the
// maps' roles exchanged; the two sphere maps once each. Every sixteenth row of the music
// flashes the palette white.
#pragma once

#include <cstdint>

// Added (mod 256) to the row and column map values when a frame is drawn.
extern std::uint8_t WarpShiftRow, WarpShiftColumn;
// The wobble's phase and the drift along the tunnel: never reset, so every warp scene goes on
// from where the previous one stopped.
extern double WarpPhase;
extern std::uint16_t WarpDrift;
// Set once a multiple-of-16 row has flashed; cleared by the timeline before each warp scene
// and by the scenes on every other row.
extern bool FlashDone;
// False until the first tunnel frame has been drawn: that frame leaves WarpPhase at 0.
extern bool WarpPhaseStarted;

// Map builders, run between scenes while the screen is black (tunnel) or white (spheres).
// Each overwrites only its own entries of MapPage1 and MapPage2.
void BuildTunnelMap();  // depth into MapPage1, angle into MapPage2, then a black screen
void BuildSphereMap1();
void BuildSphereMap2();

// One warp picture on the Screen (rows 2..197, columns 3..316; the border is left alone).
void DrawWarp();            // row from MapPage2, column from MapPage1
void DrawWarpTransposed();  // row from MapPage1, column from MapPage2

// The scene loops: until a key is waiting or SongPosition reaches `endPosition`. Each flash on
// a multiple-of-16 row is reported through pc::Trace("flash", "warp-row", SongPosition, SongRow).
void TunnelWarp(bool transposed, std::uint16_t endPosition);
void SphereWarp(std::uint16_t firstFlashWaits, std::uint16_t endPosition);
