// loaders.h: the readers of the show's data files: the square-root table, the warp texture,
// the four pictures and the four sprite frames.
//
// Each loader reads the bytes it needs at fixed places of its one layout and checks nothing
// in the file's header. A file that is missing, or that ends before the loader has its bytes,
// ends the program with the run time's input/output error report naming the file (and
// leaves the video mode as it is).
#pragma once

#include <cstdint>

#include "gfx/display.h"

namespace pc {
struct File;
}

constexpr std::uint32_t kSqrtTableBytes = 16386;
constexpr std::uint32_t kPcxPaletteBytes = 768;  // 256 x (red, green, blue), 8 bits each
constexpr std::uint32_t kPcxHeaderBytes = 128;
constexpr int kPcxRows = 200;
constexpr std::uint16_t kPcxRowPixels = 320;
constexpr std::uint32_t kTgaSkipBytes = 18 + 768;  // header, then a 256-entry colour map
constexpr std::uint32_t kTexturePixels = 65536;
constexpr int kSpriteFrameCount = 4;
constexpr int kSpriteWidth = 81;
constexpr int kSpriteRows = 77;                                          // the 77th row is read but never shown
constexpr std::uint32_t kSpriteFrameBytes = kSpriteWidth * kSpriteRows;  // 6237

// "squaroot.tbl": byte n is the square root of n, rounded to the nearest integer, for n up to
// 16385 (square roots 0 to 128). Read-only once LoadSqrtTable has filled it.
extern std::uint8_t SqrtTable[kSqrtTableBytes];
// The raw 8-bit palettes of "master.pcx" and "zen1.pcx", entry 0 first, as stored in the files.
extern std::uint8_t MasterPalette[kPcxPaletteBytes];
extern std::uint8_t ZenPalette[kPcxPaletteBytes];
// Heap blocks of kSpriteFrameBytes each: "diemdzi.spr", "diemdzi1.spr" .. "diemdzi3.spr",
// 77 rows of 81 colour indices, colour 0 transparent. Taken by LoadSprites; the shutdown
// gives them back (HeapFree with kSpriteFrameBytes) in the order 0 to 3.
extern std::uint8_t* SpriteFrames[kSpriteFrameCount];

// The length in pixels of a line whose squared length is `q`, from SqrtTable: DrawShadedLine's
// lookup. Squared lengths past the table's end give its last entry (128), which is, like the
// true length of such a line, above 64.
std::uint16_t SqrtTableLength(std::uint16_t q);

// Start-up, in text mode before the angle tables are built: "squaroot.tbl", one block.
void LoadSqrtTable();
// The texture: skips the TGA header and colour map and stores the next 65,536 bytes at
// TexturePage offsets 0 to 65,535 in file order (rows are not turned upright).
void LoadTga(const char* name);
// Decodes the run-length coded picture of an opened PCX file, from byte 128 on, into the
// 64 KB `target`: 200 rows, each until 320 pixels or more are counted. A run that passes a
// row's end is written whole and the next row starts after it; a run of count 0 writes nothing.
void LoadPcx(pc::File* file, Segment target);
// Reads the last 768 bytes of an opened PCX file into `palette`.
void ReadPcxPalette(pc::File* file, std::uint8_t* palette);
// "zen1.pcx": palette into ZenPalette (not sent), picture into MapPage1.
void LoadZenPcx();
// "master.pcx": palette into MasterPalette and to the DAC, then the picture into WorkPage.
void LoadMasterPcx();
// Decodes the named picture straight onto the Screen, then sends its palette to the DAC.
void ShowPcx(const char* name);
// Sends a raw 768-byte palette to the DAC, entry by entry (index to 3C8h, then red, green
// and blue shifted right by 2 to 3C9h). No retrace wait.
void SendPcxPalette(const std::uint8_t* palette);
// Takes the four sprite blocks from the heap, then reads the four sprite files into them.
void LoadSprites();
