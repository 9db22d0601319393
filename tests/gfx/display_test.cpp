// The display, the pages and the palette operations.
#include <gtest/gtest.h>

#include <array>

#include "gfx/display.h"
#include "music/song_state.h"
#include "platform/pc.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::VirtualPc;

// Runs the display routines inside a simulated PC and checks what they leave behind. Each test
// passes a lambda to VirtualPc::Run, then compares the clock, DAC, screen bytes or free heap of
// pc.machine with worked-out values. Palette checks use a copy of all 768 DAC components, where
// entry i occupies bytes 3i to 3i+2. Callbacks that count frames or record the volume are
// installed before Run, because the events happen during it.
std::array<std::uint8_t, 768> ReadPalette(const pc::Machine& machine) {
  std::array<std::uint8_t, 768> palette;
  std::copy(std::begin(machine.vga.state.dac), std::end(machine.vga.state.dac), palette.begin());
  return palette;
}

TEST(WaitRetrace, ACallDuringARetraceWaitsForTheNextOne) {
  VirtualPc pc;
  pc.Run([&] {
    SetMode13h();
    WaitRetrace();
    const std::uint64_t start = pc.machine.Now();
    EXPECT_TRUE(pc.machine.vga.Status(start) & 8);  // returned at the start of a retrace
    // A wait that merely tested the retrace bit would return at once here, giving a difference
    // near 0 instead of a frame.
    WaitRetrace();                                  // called during that retrace
    const std::uint64_t next = pc.machine.Now();
    EXPECT_NEAR(double(next - start), 17024.47, 3.0);  // one whole frame later
    EXPECT_TRUE(pc.machine.vga.Status(next) & 8);
  });
}

TEST(Palette, SetAndGetColorGoThroughTheDac) {
  VirtualPc pc;
  pc.Run([] {
    SetMode13h();
    SetColor(9, 1, 2, 64 + 3);  // the DAC keeps six bits: 67 shows as 3
    std::uint8_t r, g, b;
    GetColor(9, r, g, b);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 2);
    EXPECT_EQ(b, 3);
  });
}

TEST(Palette, InvertingTwiceRestoresAndOnceTurnsBlackWhite) {
  VirtualPc pc;
  pc.Run([&] {
    SetMode13h();
    // Red and green together differ for every entry (70 gets 6 and 17), so a component restored to
    // the wrong entry shows up in the final comparison.
    for (int i = 0; i < 256; ++i) SetColor(std::uint8_t(i), std::uint8_t(i % 64), std::uint8_t(i / 4), 0);
    SetColor(0, 0, 0, 0);
    const auto before = ReadPalette(pc.machine);
    InvertPalette();
    std::uint8_t r, g, b;
    GetColor(0, r, g, b);
    EXPECT_EQ(r, 63);
    EXPECT_EQ(g, 63);
    EXPECT_EQ(b, 63);
    InvertPalette();
    EXPECT_EQ(ReadPalette(pc.machine), before);
  });
}

TEST(Palette, FadeOutLeavesEntryZeroAndTakesTheMusicDownWithThePicture) {
  struct Case {
    const char* what;
    std::uint8_t level;  // every entry's components before the fade
  };
  for (const Case c : {Case{"bright", 63}, Case{"already black", 0}}) {
    VirtualPc pc;
    std::uint64_t frames = 0;
    pc.backend.onFrame = [&](const pc::Frame&) { ++frames; };
    pc.Run([&] {
      SetMode13h();
      for (int i = 0; i < 256; ++i) SetColor(std::uint8_t(i), c.level, c.level, c.level);
      // Entry 0 is white in both cases, so even the black picture reveals a fade that touches it.
      SetColor(0, 63, 63, 63);
      MasterVolume = 64;
      // Frames shown during the setup must not count towards the 64.
      frames = 0;
      FadeOut();
    });
    EXPECT_EQ(MasterVolume, 0) << c.what;
    EXPECT_EQ(frames, 64u) << c.what;  // 64 retraces, even when nothing changes
    const auto palette = ReadPalette(pc.machine);
    EXPECT_EQ(palette[0], 63) << c.what;
    EXPECT_EQ(palette[2], 63) << c.what;
    for (int i = 3; i < 768; ++i) EXPECT_EQ(palette[i], 0) << c.what << " component " << i;
  }
}

TEST(Palette, FadeOutStepsTheVolumeOncePerRetrace) {
  VirtualPc pc;
  std::vector<int> volumes;
  pc.backend.onRetrace = [&](std::uint64_t) { volumes.push_back(MasterVolume); };
  pc.Run([] {
    SetMode13h();
    MasterVolume = 64;
    FadeOut();
  });
  // Exactly 64 also means that no retrace fell outside the fade. The assertion stops the test
  // before the loop could index a shorter vector.
  ASSERT_EQ(volumes.size(), 64u);
  // At each retrace the volume still shows the previous step: 64, 63, ... 1.
  for (int s = 0; s < 64; ++s) EXPECT_EQ(volumes[s], 64 - s);
}

TEST(Palette, FixedRampsAndTheTexturePalette) {
  VirtualPc pc;
  pc.Run([&] {
    SetMode13h();
    BlueWhiteRamp();
    const auto ramp = ReadPalette(pc.machine);
    auto entry = [&](int i) { return std::array<int, 3>{ramp[i * 3], ramp[i * 3 + 1], ramp[i * 3 + 2]}; };
    // The checks sit on both sides of each run's boundary. The rising components climb by 1 or 3
    // an entry: blue is 3 * 19 = 57 here, and red at entry 55 is 3 * (55 - 40) = 45.
    EXPECT_EQ(entry(19), (std::array<int, 3>{19, 19, 57}));
    EXPECT_EQ(entry(20), (std::array<int, 3>{0, 0, 63}));  // the second run wins at 20
    EXPECT_EQ(entry(39), (std::array<int, 3>{19, 57, 63}));
    EXPECT_EQ(entry(40), (std::array<int, 3>{0, 63, 63}));
    EXPECT_EQ(entry(55), (std::array<int, 3>{45, 63, 63}));
    EXPECT_EQ(entry(56), (std::array<int, 3>{63, 63, 63}));
    GreyRamp();
    SetTexturePalette();
    const auto texture = ReadPalette(pc.machine);
    EXPECT_EQ(texture[63 * 3], 63);
    EXPECT_EQ(texture[255 * 3 + 2], 63);
    EXPECT_EQ(texture[254 * 3], 49);
    EXPECT_EQ(texture[254 * 3 + 2], 51);
    EXPECT_EQ(texture[207 * 3], 4);
    EXPECT_EQ(texture[207 * 3 + 2], 8);
    EXPECT_EQ(texture[206 * 3], 63);  // 206 is untouched (white)
    WhiteFlash();
    for (std::uint8_t v : ReadPalette(pc.machine)) EXPECT_EQ(v, 63);
  });
}

TEST(Pages, FillAndCopyTouchOnlyTheShownBytes) {
  VirtualPc pc;
  pc.Run([] {
    SetMode13h();
    AllocPage(WorkPage);
    // 251 does not divide 256, so the pattern shifts from one 256-byte block to the next: byte 256
    // holds 5, not 0.
    for (std::uint32_t i = 0; i < 65536; ++i) WorkPage.page[i] = std::uint8_t(i % 251);
    // A marker just past the 320 by 200 picture. WorkPage holds 246 at this offset, so an overlong
    // copy would replace the 7.
    Screen[64000] = 7;
    FillPage(255, Screen);
    for (std::uint32_t i = 0; i < 64000; ++i) ASSERT_EQ(Screen[i], 255);
    EXPECT_EQ(Screen[64000], 7);
    CopyPage(WorkPage.page, Screen);
    EXPECT_EQ(Screen[63999], 63999 % 251);
    EXPECT_EQ(Screen[64000], 7);  // page bytes 64,000 to 65,535 are not copied
    // Offsets wrap at 64 KB, so 65541 reads byte 5.
    EXPECT_EQ(PixelAt(Screen, 65536 + 5), Screen[5]);
    FreePage(WorkPage);
  });
}

TEST(Pages, AllocPageTakesSixtyFourKilobytesAndClearsTheShownPart) {
  VirtualPc pc;
  pc.Run([&] {
    const std::uint32_t before = pc.machine.heap.FreeBytes();
    AllocPage(MapPage2);
    // The page costs a full 64 KB although the picture fills 64,000 bytes; the remaining 1,536 are
    // not checked for zero.
    EXPECT_EQ(before - pc.machine.heap.FreeBytes(), 65536u);
    for (std::uint32_t i = 0; i < 64000; ++i) ASSERT_EQ(MapPage2.page[i], 0);
    FreePage(MapPage2);
    EXPECT_EQ(pc.machine.heap.FreeBytes(), before);
  });
}

}  // namespace
