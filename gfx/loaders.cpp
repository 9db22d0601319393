// The readers of the data files, through the DOS file services: every picture, texture and
// sprite byte is fetched by a one-byte read, as the loaders always did; only the PCX palettes
// and the square-root table come in one block each.
#include "gfx/loaders.h"

#include "platform/pc.h"

std::uint8_t SqrtTable[kSqrtTableBytes];
std::uint8_t MasterPalette[kPcxPaletteBytes];
std::uint8_t ZenPalette[kPcxPaletteBytes];
std::uint8_t* SpriteFrames[kSpriteFrameCount];

namespace {

constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;
constexpr std::uint8_t kRunMark = 0xC0;  // both top bits set: a run
constexpr std::uint8_t kRunCount = 0x3F;

const char* const kSpriteFiles[kSpriteFrameCount] = {"diemdzi.spr", "diemdzi1.spr", "diemdzi2.spr", "diemdzi3.spr"};

std::uint8_t ReadByte(pc::File* file) {
  std::uint8_t byte;
  pc::FileRead(file, &byte, 1);
  return byte;
}

}  // namespace

std::uint16_t SqrtTableLength(std::uint16_t q) { return SqrtTable[q < kSqrtTableBytes ? q : kSqrtTableBytes - 1]; }

void LoadSqrtTable() {
  pc::File* file = pc::FileOpen("squaroot.tbl");
  pc::FileRead(file, SqrtTable, kSqrtTableBytes);
  pc::FileClose(file);
}

void LoadTga(const char* name) {
  pc::File* file = pc::FileOpen(name);
  for (std::uint32_t i = 0; i < kTgaSkipBytes; ++i) ReadByte(file);
  for (std::uint32_t offset = 0; offset < kTexturePixels; ++offset) TexturePage.page[offset] = ReadByte(file);
  pc::FileClose(file);
}

void LoadPcx(pc::File* file, Segment target) {
  std::uint16_t p = 0;  // 16-bit: the target is one 64 KB block, and P is never realigned
  pc::FileSeek(file, kPcxHeaderBytes);
  for (int row = 0; row < kPcxRows; ++row) {
    std::uint16_t k = 0;
    while (k < kPcxRowPixels) {
      const std::uint8_t b = ReadByte(file);
      if ((b & kRunMark) == kRunMark) {
        const std::uint8_t n = b & kRunCount;
        k = static_cast<std::uint16_t>(k + n);
        const std::uint8_t v = ReadByte(file);
        for (std::uint8_t i = 0; i < n; ++i) target[p++] = v;
      } else {
        target[p++] = b;
        ++k;
      }
    }
  }
}

void ReadPcxPalette(pc::File* file, std::uint8_t* palette) {
  const std::uint32_t size = pc::FileSize(file);
  // A file too small to hold a palette cannot be positioned 768 bytes before its end: the
  // read fails as one past the end would.
  pc::FileSeek(file, size >= kPcxPaletteBytes ? size - kPcxPaletteBytes : size);
  pc::FileRead(file, palette, kPcxPaletteBytes);
}

void SendPcxPalette(const std::uint8_t* palette) {
  for (int i = 0; i < 256; ++i) {
    pc::PortOut8(kDacWriteIndex, static_cast<std::uint8_t>(i));
    pc::PortOut8(kDacData, palette[3 * i] >> 2);
    pc::PortOut8(kDacData, palette[3 * i + 1] >> 2);
    pc::PortOut8(kDacData, palette[3 * i + 2] >> 2);
  }
}

void LoadZenPcx() {
  pc::File* file = pc::FileOpen("zen1.pcx");
  ReadPcxPalette(file, ZenPalette);
  LoadPcx(file, MapPage1.page);
  pc::FileClose(file);
}

void LoadMasterPcx() {
  pc::File* file = pc::FileOpen("master.pcx");
  ReadPcxPalette(file, MasterPalette);
  SendPcxPalette(MasterPalette);
  LoadPcx(file, WorkPage.page);
  pc::FileClose(file);
}

void ShowPcx(const char* name) {
  std::uint8_t palette[kPcxPaletteBytes];
  pc::File* file = pc::FileOpen(name);
  LoadPcx(file, Screen);
  ReadPcxPalette(file, palette);
  SendPcxPalette(palette);
  pc::FileClose(file);
}

void LoadSprites() {
  for (std::uint8_t*& frame : SpriteFrames) frame = static_cast<std::uint8_t*>(pc::HeapAlloc(kSpriteFrameBytes));
  for (int k = 0; k < kSpriteFrameCount; ++k) {
    pc::File* file = pc::FileOpen(kSpriteFiles[k]);
    for (std::uint32_t i = 0; i < kSpriteFrameBytes; ++i) SpriteFrames[k][i] = ReadByte(file);
    pc::FileClose(file);
  }
}
