// The readers of the data files, on small fixture files, and the files the art maker makes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/display.h"
#include "gfx/loaders.h"
#include "platform/pc.h"
#include "tests/support/virtual_pc.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::VirtualPc;

// A fresh folder for one test's fixture files.
struct Folder {
  Folder() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = fs::temp_directory_path() / ("mode13-loaders-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(path / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  fs::path path;
};

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A PCX file as the reader takes it: 128 header bytes (never looked at, so filled with a
// mark), the coded pixels, then optionally the 0x0C marker and a palette.
Bytes Pcx(const Bytes& coded, const Bytes& palette = {}) {
  Bytes file(128, 0x5A);
  file.insert(file.end(), coded.begin(), coded.end());
  if (!palette.empty()) {
    file.push_back(0x0C);
    file.insert(file.end(), palette.begin(), palette.end());
  }
  return file;
}

// Rows of 320 pixels coded as runs of 32 (5 runs of 0xE0 a row), each row in colour `row & 0x3F`.
Bytes PlainRows(int rows) {
  Bytes coded;
  for (int row = 0; row < rows; ++row)
    for (int run = 0; run < 10; ++run) {
      coded.push_back(0xE0);  // count 32
      coded.push_back(std::uint8_t(row & 0x3F));
    }
  return coded;
}

Bytes RampPalette() {
  Bytes palette(768);
  for (int i = 0; i < 768; ++i) palette[i] = std::uint8_t(i / 3);
  return palette;
}

// Decodes `file` into a page whose bytes start as 0xAA; returns the page.
Bytes DecodeIntoPage(const Folder& folder, const Bytes& file, int* exitCode = nullptr) {
  folder.Write("picture.pcx", file);
  VirtualPc pc(folder.path.string());
  Bytes page(65536, 0xAA);
  const int code = pc.Run([&] {
    pc::File* f = pc::FileOpen("picture.pcx");
    LoadPcx(f, page.data());
    pc::FileClose(f);
  });
  if (exitCode) *exitCode = code;
  return page;
}

TEST(LoadPcx, DecodesTheRunRules) {
  const Folder folder;
  struct Case {
    const char* what;
    Bytes coded;                                // after the first 199 plain rows
    std::vector<std::pair<int, int>> expected;  // (offset, value) checked in the page
    int firstUntouched;                         // page offset from which 0xAA must remain
  };
  Bytes zeroRun = {0xC0, 0x77};  // count 0: consumes 0x77, writes nothing
  for (int i = 0; i < 320; ++i) zeroRun.push_back(0x05);
  Bytes literals;  // bytes below 0xC0 are single pixels
  for (int i = 0; i < 320; ++i) literals.push_back(std::uint8_t(i % 0xC0));
  Bytes oneHigh = {0xC1, 0xFF};  // a colour of 0xC0 and above comes as a run
  for (int i = 1; i < 320; ++i) oneHigh.push_back(0x01);
  const Case cases[] = {
      {"a count-0 run writes nothing", zeroRun, {{63680, 5}, {63999, 5}}, 64000},
      {"literal pixels", literals, {{63680, 0}, {63680 + 191, 191}, {63680 + 192, 0}}, 64000},
      {"a run of one high colour", oneHigh, {{63680, 0xFF}, {63681, 1}}, 64000},
  };
  for (const Case& c : cases) {
    Bytes coded = PlainRows(199);
    coded.insert(coded.end(), c.coded.begin(), c.coded.end());
    const Bytes page = DecodeIntoPage(folder, Pcx(coded, RampPalette()));
    EXPECT_EQ(page[0], 0) << c.what;
    EXPECT_EQ(page[198 * 320 + 319], 198 & 0x3F) << c.what;
    for (auto [offset, value] : c.expected) EXPECT_EQ(page[offset], value) << c.what << " at " << offset;
    for (int i = c.firstUntouched; i < 65536; ++i) ASSERT_EQ(page[i], 0xAA) << c.what << " at " << i;
  }
}

TEST(LoadPcx, ARunAcrossARowEndShiftsEveryLaterRow) {
  const Folder folder;
  // Row 0: nine runs of 32 and one of 40 (0xE8): 328 pixels; the next row starts at 328.
  Bytes coded;
  for (int run = 0; run < 9; ++run) coded.insert(coded.end(), {0xE0, 0x11});
  coded.insert(coded.end(), {0xE8, 0x22});
  const Bytes rest = PlainRows(199);
  coded.insert(coded.end(), rest.begin(), rest.end());
  int exitCode = -1;
  const Bytes page = DecodeIntoPage(folder, Pcx(coded, RampPalette()), &exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(page[327], 0x22);
  EXPECT_EQ(page[328], 0);                 // the second row's first pixel (colour 0)
  EXPECT_EQ(page[328 + 320], 1);           // every later row shifted by 8
  EXPECT_EQ(page[64000 + 7], 198 & 0x3F);  // the last row ends 8 bytes past the picture
  EXPECT_EQ(page[64000 + 8], 0xAA);
}

TEST(LoadPcx, APictureWithoutAPaletteTakesItsLastBytesAsThePalette) {
  const Folder folder;
  const Bytes file = Pcx(PlainRows(200));  // 128 + 4000 bytes, no marker, no palette
  folder.Write("bare.pcx", file);
  VirtualPc pc(folder.path.string());
  EXPECT_EQ(pc.Run([] {
    SetMode13h();
    ShowPcx("bare.pcx");
  }),
            0);
  const std::size_t start = file.size() - 768;
  for (int i = 0; i < 768; ++i) ASSERT_EQ(pc.machine.vga.state.dac[i], file[start + i] >> 2) << i;
  EXPECT_EQ(pc.machine.vga.state.memory[199 * 320], 199 & 0x3F);
}

TEST(SendPcxPalette, ShiftsEachComponentToSixBits) {
  VirtualPc pc;
  Bytes palette(768, 0);
  palette[0] = 255, palette[1] = 3, palette[2] = 4;    // entry 0: 63, 0, 1
  palette[3 * 255] = 128, palette[3 * 255 + 2] = 252;  // entry 255: 32, 0, 63
  pc.Run([&] {
    SetMode13h();
    SendPcxPalette(palette.data());
  });
  const std::uint8_t* dac = pc.machine.vga.state.dac;
  EXPECT_EQ(dac[0], 63);
  EXPECT_EQ(dac[1], 0);
  EXPECT_EQ(dac[2], 1);
  EXPECT_EQ(dac[3 * 255], 32);
  EXPECT_EQ(dac[3 * 255 + 2], 63);
  EXPECT_EQ(dac[3 * 128], 0);
}

// A folder holding every data file of the loaders, each of the right size.
void WriteGoodFiles(const Folder& folder) {
  Bytes table(kSqrtTableBytes);
  for (std::uint32_t i = 0; i < kSqrtTableBytes; ++i) table[i] = std::uint8_t(i * 7);
  folder.Write("squaroot.tbl", table);
  Bytes tga(kTgaSkipBytes + kTexturePixels + 100, 0x99);
  for (std::uint32_t i = 0; i < kTexturePixels; ++i) tga[kTgaSkipBytes + i] = std::uint8_t(i ^ (i >> 8));
  folder.Write("mess.tga", tga);
  for (const char* name : {"zen1.pcx", "master.pcx", "auvod.pcx", "never.pcx"})
    folder.Write(name, Pcx(PlainRows(200), RampPalette()));
  for (int k = 0; k < 4; ++k) {
    Bytes sprite(kSpriteFrameBytes + 10, std::uint8_t(10 + k));  // longer files read only so far
    folder.Write(k == 0 ? "diemdzi.spr" : "diemdzi" + std::to_string(k) + ".spr", sprite);
  }
}

TEST(Loaders, FillTheirBuffers) {
  const Folder folder;
  WriteGoodFiles(folder);
  VirtualPc pc(folder.path.string());
  EXPECT_EQ(pc.Run([&] {
    LoadSqrtTable();
    AllocPage(WorkPage);
    AllocPage(MapPage1);
    AllocPage(TexturePage);
    SetMode13h();
    LoadTga("mess.tga");
    LoadZenPcx();
    LoadMasterPcx();
    LoadSprites();
    EXPECT_EQ(SqrtTable[16385], std::uint8_t(16385 * 7));
    for (std::uint32_t i = 0; i < kTexturePixels; ++i)
      ASSERT_EQ(TexturePage.page[i], std::uint8_t(i ^ (i >> 8))) << i;  // rows in file order
    EXPECT_EQ(WorkPage.page[199 * 320], 199 & 0x3F);
    EXPECT_EQ(MapPage1.page[5 * 320], 5);
    EXPECT_EQ(ZenPalette[767], 255);
    EXPECT_EQ(MasterPalette[300], 100);
    EXPECT_EQ(pc.machine.vga.state.dac[300], 100 >> 2);  // master's palette was sent
    for (int k = 0; k < 4; ++k) {
      ASSERT_NE(SpriteFrames[k], nullptr);
      EXPECT_EQ(SpriteFrames[k][0], 10 + k);
      EXPECT_EQ(SpriteFrames[k][kSpriteFrameBytes - 1], 10 + k);
    }
  }),
            0);
  EXPECT_TRUE(pc.errors.empty());
}

TEST(Loaders, AMissingOrShortFileEndsTheRunNamingTheFile) {
  struct Case {
    const char* file;
    long size;  // -1: the file is missing
    void (*load)();
    int exitCode;
  };
  const Case cases[] = {
      {"squaroot.tbl", -1, [] { LoadSqrtTable(); }, 2},
      {"squaroot.tbl", 16385, [] { LoadSqrtTable(); }, 100},
      {"mess.tga", -1, [] { LoadTga("mess.tga"); }, 2},
      {"mess.tga", 18 + 768 + 65535, [] { LoadTga("mess.tga"); }, 100},
      {"zen1.pcx", -1, [] { LoadZenPcx(); }, 2},
      {"master.pcx", 500, [] { LoadMasterPcx(); }, 100},      // a palette but too few pixels
      {"auvod.pcx", 100, [] { ShowPcx("auvod.pcx"); }, 100},  // too short even for a palette
      {"never.pcx", -1, [] { ShowPcx("never.pcx"); }, 2},
      {"diemdzi2.spr", -1, [] { LoadSprites(); }, 2},
      {"diemdzi3.spr", 6236, [] { LoadSprites(); }, 100},
  };
  for (const Case& c : cases) {
    const Folder folder;
    WriteGoodFiles(folder);
    fs::remove(folder.path / c.file);
    if (c.size >= 0) folder.Write(c.file, Bytes(std::size_t(c.size), 0x01));
    VirtualPc pc(folder.path.string());
    const int code = pc.Run([&] {
      AllocPage(WorkPage);
      AllocPage(MapPage1);
      AllocPage(TexturePage);
      SetMode13h();
      c.load();
    });
    EXPECT_EQ(code, c.exitCode) << c.file << " of " << c.size;
    ASSERT_EQ(pc.errors.size(), 1u) << c.file;
    EXPECT_NE(pc.errors[0].find(c.file), std::string::npos) << pc.errors[0];
    EXPECT_EQ(pc.machine.vga.state.mode, 0x13) << c.file;  // the error leaves mode 13h set
  }
}

TEST(SqrtTableLength, GivesTheRoundedRootAndStaysInsideTheTable) {
  VirtualPc pc(MODE13_DATA_DIR);
  pc.Run([] { LoadSqrtTable(); });
  const std::pair<std::uint16_t, std::uint16_t> cases[] = {
      {0, 0},     {1, 1},     {2, 1},     {3, 2},       {6, 2},       {7, 3},       {400, 20},
      {3600, 60}, {3660, 60}, {3661, 61}, {16384, 128}, {16385, 128}, {16386, 128}, {65535, 128}};
  for (auto [q, length] : cases) EXPECT_EQ(SqrtTableLength(q), length) << q;
  for (std::uint32_t n = 0; n < kSqrtTableBytes; ++n) ASSERT_EQ(SqrtTable[n], std::lround(std::sqrt(double(n)))) << n;
}

// ---- The files the art maker makes ----------------------------------------------------------

struct MadePcx {
  Bytes pixels;   // 64,000 decoded by the show's reader
  Bytes palette;  // 768, as stored
};

MadePcx DecodeMade(const char* name) {
  VirtualPc pc(MODE13_DATA_DIR);
  MadePcx made{Bytes(65536, 0xAA), Bytes(768)};
  EXPECT_EQ(pc.Run([&] {
    pc::File* f = pc::FileOpen(name);
    LoadPcx(f, made.pixels.data());
    ReadPcxPalette(f, made.palette.data());
    pc::FileClose(f);
  }),
            0)
      << name;
  for (int i = 64000; i < 65536; ++i) EXPECT_EQ(made.pixels[i], 0xAA) << name << " runs past the picture";
  made.pixels.resize(64000);
  return made;
}

double Brightness(const Bytes& palette, int entry) {
  return 0.30 * palette[3 * entry] + 0.59 * palette[3 * entry + 1] + 0.11 * palette[3 * entry + 2];
}

TEST(MadeFiles, PicturesUseTheEntriesTheirScenesLeaveThem) {
  const MadePcx zen = DecodeMade("zen1.pcx"), master = DecodeMade("master.pcx");
  for (std::uint8_t v : zen.pixels) ASSERT_TRUE(v >= 1 && v <= 63) << int(v);
  for (int i = 2; i <= 63; ++i) EXPECT_GT(Brightness(zen.palette, i), Brightness(zen.palette, i - 1)) << i;
  for (std::uint8_t v : master.pixels) ASSERT_GE(v, 64);

  const MadePcx auvod = DecodeMade("auvod.pcx");
  EXPECT_EQ(auvod.palette[0] | auvod.palette[1] | auvod.palette[2], 0);  // black: the fan's colour
  for (int k = 1; k < 60; ++k)                                           // the hand's ramp rises
    EXPECT_GT(Brightness(auvod.palette, 4 * k), Brightness(auvod.palette, 4 * (k - 1))) << 4 * k;
  // Inside the sweep's quarter circle the picture stays off the hand's, the dots' and the
  // radius's entries, so each of them stands out there.
  for (int y = 40; y <= 100; ++y)
    for (int x = 100; x <= 160; ++x)
      if ((x - 160) * (x - 160) + (y - 100) * (y - 100) < 62 * 62 &&
          (x - 160) * (x - 160) + (y - 100) * (y - 100) > 36) {
        const std::uint8_t v = auvod.pixels[y * 320 + x];
        ASSERT_TRUE(v % 4 != 0 && v != 125 && v != 255) << x << "," << y << ": " << int(v);
      }

  const MadePcx never = DecodeMade("never.pcx");
  EXPECT_GT(Brightness(never.palette, 200), 200);
  EXPECT_LT(Brightness(never.palette, 0), 16);
  for (int y = 100; y <= 115; ++y)
    for (int x = 0; x <= 223; ++x) ASSERT_EQ(never.pixels[y * 320 + x], 0) << "strip " << x << "," << y;
  for (int y = 82; y <= 157; ++y)
    for (int x = 233; x <= 313; ++x) ASSERT_EQ(never.pixels[y * 320 + x], 0) << "box " << x << "," << y;
  for (std::uint8_t v : never.pixels) ASSERT_NE(v, 200);  // the text colour is the text's alone
}

TEST(MadeFiles, TheTextureIsSeamlessInTheTextureColoursWithThemInItsColourMap) {
  const Bytes tga = ReadAll(fs::path(MODE13_DATA_DIR) / "mess.tga");
  ASSERT_EQ(tga.size(), kTgaSkipBytes + kTexturePixels);
  EXPECT_EQ(tga[1], 1);  // colour-mapped
  EXPECT_EQ(tga[2], 1);  // uncompressed
  const std::uint8_t* texels = tga.data() + kTgaSkipBytes;
  for (std::uint32_t i = 0; i < kTexturePixels; ++i) ASSERT_GE(texels[i], 207) << i;

  VirtualPc pc;
  pc.Run([] {
    SetMode13h();
    SetTexturePalette();
  });
  const std::uint8_t* dac = pc.machine.vga.state.dac;
  for (int e = 207; e <= 255; ++e)  // the map holds blue, green, red
    for (int c = 0; c < 3; ++c) EXPECT_EQ(tga[18 + 3 * e + (2 - c)] >> 2, dac[3 * e + c]) << e;

  // Across the wrap (row 255 to 0, column 255 to 0) brightness changes no more than across the
  // strongest edge inside the picture: the seam is not a seam.
  auto level = [&](int row, int column) {
    return Brightness(Bytes(dac, dac + 768), texels[(row & 255) * 256 + (column & 255)]);
  };
  auto rowStep = [&](int row) {
    double sum = 0;
    for (int x = 0; x < 256; ++x) sum += std::fabs(level(row + 1, x) - level(row, x));
    return sum;
  };
  auto columnStep = [&](int column) {
    double sum = 0;
    for (int y = 0; y < 256; ++y) sum += std::fabs(level(y, column + 1) - level(y, column));
    return sum;
  };
  double insideRows = 0, insideColumns = 0;
  for (int i = 0; i < 255; ++i)
    insideRows = std::fmax(insideRows, rowStep(i)), insideColumns = std::fmax(insideColumns, columnStep(i));
  EXPECT_LE(rowStep(255), insideRows);
  EXPECT_LE(columnStep(255), insideColumns);
}

TEST(MadeFiles, SpriteFramesStayInsideTheClearedBoxAndDiffer) {
  std::vector<Bytes> frames;
  for (const char* name : {"diemdzi.spr", "diemdzi1.spr", "diemdzi2.spr", "diemdzi3.spr"}) {
    frames.push_back(ReadAll(fs::path(MODE13_DATA_DIR) / name));
    const Bytes& f = frames.back();
    ASSERT_EQ(f.size(), kSpriteFrameBytes) << name;
    int drawn = 0;
    for (int y = 0; y < kSpriteRows; ++y)
      for (int x = 0; x < kSpriteWidth; ++x) {
        const std::uint8_t v = f[y * kSpriteWidth + x];
        if (v == 0) continue;
        ++drawn;
        // The end scroller clears columns 1..79 and rows 0..73 of the frame before each one.
        EXPECT_TRUE(x >= 1 && x <= 79 && y <= 73) << name << " " << x << "," << y;
      }
    EXPECT_GT(drawn, 1000) << name;
  }
  for (int k = 0; k < 4; ++k) EXPECT_NE(frames[k], frames[(k + 1) % 4]) << k;
}

// FNV-1a, 64 bits.
std::uint64_t Hash(const Bytes& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST(MadeFiles, TheMakerWritesTheSameBytesEveryTime) {
  const Folder folder;
  const std::string maker = std::string(MODE13_BINARY_DIR) + "/bin/mode13-artmake";
  ASSERT_EQ(std::system((maker + " " + folder.path.string()).c_str()), 0);
  const char* const names[] = {"squaroot.tbl", "mess.tga",    "zen1.pcx",     "master.pcx",   "auvod.pcx",
                               "never.pcx",    "diemdzi.spr", "diemdzi1.spr", "diemdzi2.spr", "diemdzi3.spr"};
  std::uint64_t all = 0;
  for (const char* name : names) {
    const Bytes again = ReadAll(folder.path / name);
    EXPECT_EQ(again, ReadAll(fs::path(MODE13_DATA_DIR) / name)) << name;
    all = all * 31 + Hash(again);
  }
  // The bytes of this version of the art; a change to a picture's sources changes it.
  EXPECT_EQ(all, 0x95f01f6962cc1debull) << std::hex << all;
}

// What ImageMagick shows of a file, as 8-bit RGB; empty when it cannot read it.
Bytes ConvertToRgb(const std::string& path) {
  std::FILE* p = popen(("convert '" + path + "' -depth 8 rgb:- 2>/dev/null").c_str(), "r");
  Bytes rgb;
  if (!p) return rgb;
  std::uint8_t buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) rgb.insert(rgb.end(), buffer, buffer + n);
  pclose(p);
  return rgb;
}

TEST(MadeFiles, OtherProgramsShowThemAsTheShowDoes) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  for (const char* name : {"auvod.pcx", "master.pcx", "zen1.pcx", "never.pcx"}) {
    const MadePcx made = DecodeMade(name);
    Bytes expected;
    for (std::uint8_t v : made.pixels) expected.insert(expected.end(), &made.palette[3 * v], &made.palette[3 * v] + 3);
    EXPECT_TRUE(ConvertToRgb(std::string(MODE13_DATA_DIR) + "/" + name) == expected) << name;
  }
  const Bytes tga = ReadAll(fs::path(MODE13_DATA_DIR) / "mess.tga");
  ASSERT_EQ(tga.size(), kTgaSkipBytes + kTexturePixels);
  Bytes expected;  // the texture rows top first, as the warps take them
  for (std::uint32_t i = 0; i < kTexturePixels; ++i) {
    const std::uint8_t* entry = &tga[18 + 3 * tga[kTgaSkipBytes + i]];
    expected.insert(expected.end(), {entry[2], entry[1], entry[0]});
  }
  EXPECT_TRUE(ConvertToRgb(std::string(MODE13_DATA_DIR) + "/mess.tga") == expected);
}

}  // namespace
