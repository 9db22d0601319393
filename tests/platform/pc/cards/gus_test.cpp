// The emulated Gravis Ultrasound at the port level: card memory through the data port, the
// register latch, the output rate and the reset register, voice stepping and the end
// address's boundary (looping, turning, stopping, rollover) with a loop's pitch,
// interpolation, the volume and pan laws, and where a register write lands.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/pc/cards/gus.h"
#include "platform/pc.h"
#include "tests/support/virtual_pc.h"

namespace {

constexpr std::uint16_t kBase = 0x240;

// A PC with one card at 2x0h = kBase; every frame the card hands out is kept.
struct GusCard {
  GusCard() {
    gus.Attach(pc.machine, kBase);
    pc.backend.onSound = [this](const pc::SoundBlock& block) {
      blocks.push_back(block);
      blocks.back().samples = nullptr;
      for (std::size_t i = 0; i < block.frames; ++i) {
        left.push_back(block.samples[2 * i]);
        right.push_back(block.samples[2 * i + 1]);
      }
    };
  }
  // Renders what is due up to now and hands out the block in progress.
  void Finish() {
    gus.RenderUntil(pc.machine.Now());
    gus.Flush();
  }
  test::VirtualPc pc;
  std::vector<pc::SoundBlock> blocks;
  std::vector<std::int16_t> left, right;
  pc::Gus gus;  // last: it sends its last sound when it goes
};

void Select(std::uint8_t reg) { pc::PortOut8(kBase + 0x103, reg); }
void Write8(std::uint8_t reg, std::uint8_t value) {
  Select(reg);
  pc::PortOut8(kBase + 0x105, value);
}
void Write16(std::uint8_t reg, std::uint16_t value) {
  Select(reg);
  pc::PortOut16(kBase + 0x104, value);
}
std::uint8_t Read8(std::uint8_t reg) {
  Select(reg);
  return pc::PortIn8(kBase + 0x105);
}
std::uint16_t Read16(std::uint8_t reg) {
  Select(reg);
  return pc::PortIn16(kBase + 0x104);
}
void Voice(std::uint8_t voice) { pc::PortOut8(kBase + 0x102, voice); }
void Poke(std::uint32_t address, std::uint8_t value, std::uint16_t base = kBase) {
  pc::PortOut8(base + 0x103, 0x43);
  pc::PortOut16(base + 0x104, std::uint16_t(address));
  pc::PortOut8(base + 0x103, 0x44);
  pc::PortOut8(base + 0x105, std::uint8_t(address >> 16));
  pc::PortOut8(base + 0x107, value);
}
std::uint8_t Peek(std::uint32_t address, std::uint16_t base = kBase) {
  pc::PortOut8(base + 0x103, 0x43);
  pc::PortOut16(base + 0x104, std::uint16_t(address));
  pc::PortOut8(base + 0x103, 0x44);
  pc::PortOut8(base + 0x105, std::uint8_t(address >> 16));
  return pc::PortIn8(base + 0x107);
}
// An address register pair (02h start, 04h end, 0Ah current) at a whole address.
void Address(std::uint8_t reg, std::uint32_t address) {
  Write16(reg, std::uint16_t((address >> 7) & 0x1FFF));
  Write16(reg + 1, std::uint16_t((address & 0x7F) << 9));
}

struct VoiceSetup {
  std::uint8_t control = 0x00;
  std::uint32_t start = 0, end = 0, current = 0;
  std::uint16_t frequency = 1024;  // one address per frame at 44100 Hz
  std::uint16_t volume = 0xF000;   // exactly half
  std::uint8_t pan = 0;            // full left
  std::uint8_t rampControl = 0x03;
};

void Program(std::uint8_t voice, const VoiceSetup& v) {
  Voice(voice);
  Write8(0x00, 0x03);
  Write16(0x01, v.frequency);
  Address(0x02, v.start);
  Address(0x04, v.end);
  Address(0x0A, v.current);
  Write16(0x09, v.volume);
  Write8(0x0C, v.pan);
  Write8(0x0D, v.rampControl);
  Write8(0x00, v.control);
}

// The card running with its DAC on, 14 voices (44100 Hz).
void RunCard() {
  Write8(0x0E, 13);
  Write8(0x4C, 0x03);
}

// ---- Card memory -----------------------------------------------------------------------------

TEST(GusMemory, EveryAddressOfTheMegabyteHoldsItsOwnByte) {
  GusCard card;
  const std::uint32_t addresses[] = {0, 1, 0xFFFF, 0x10000, 0x3FFFF, 0x40000, 0x80000, 0xC0000, 0xFFFFF};
  card.pc.Run([&] {
    for (std::size_t i = 0; i < std::size(addresses); ++i) Poke(addresses[i], std::uint8_t(0x11 * (i + 1)));
    for (std::size_t i = 0; i < std::size(addresses); ++i)
      EXPECT_EQ(Peek(addresses[i]), std::uint8_t(0x11 * (i + 1))) << std::hex << addresses[i];
  });
}

TEST(GusMemory, NoCardAtAPortMeansNothingAnswers) {
  GusCard card;
  card.pc.Run([&] {
    Poke(0, 0x42, 0x260);
    EXPECT_EQ(Peek(0, 0x260), 0xFF);
    EXPECT_EQ(pc::PortIn8(0x260 + 0x105), 0xFF);
    EXPECT_EQ(Peek(0), 0x00);  // the card at 240h saw none of it
  });
}

TEST(GusMemory, OneCardAttachedAtSeveralBasesAnswersAtEach) {
  GusCard card;
  card.gus.Attach(card.pc.machine, 0x220);
  card.pc.Run([&] {
    Poke(0x1234, 0x5A, 0x220);
    EXPECT_EQ(Peek(0x1234), 0x5A);
  });
}

// ---- Register access -------------------------------------------------------------------------

TEST(GusRegisters, DataLowLatchesDataHighCommitsAndAWordWriteCommitsAtOnce) {
  GusCard card;
  card.pc.Run([&] {
    Voice(5);
    Select(0x01);
    pc::PortOut8(kBase + 0x104, 0x34);
    EXPECT_EQ(Read16(0x81), 0x0000);  // a byte at data low only latches
    Select(0x01);
    pc::PortOut8(kBase + 0x104, 0x34);
    pc::PortOut8(kBase + 0x105, 0x12);
    EXPECT_EQ(Read16(0x81), 0x1234);
    // Selecting the register anew drops the latched low byte.
    Select(0x01);
    pc::PortOut8(kBase + 0x104, 0x56);
    Select(0x01);
    pc::PortOut8(kBase + 0x105, 0x78);
    EXPECT_EQ(Read16(0x81), 0x7800);
    // An 8-bit register written as a word takes the high byte.
    Write16(0x0C, 0x0900);
    EXPECT_EQ(Read8(0x8C), 9);
    // The registers are the selected voice's own.
    Voice(6);
    EXPECT_EQ(Read16(0x81), 0x0000);
    EXPECT_EQ(Read8(0x8C), 7);
    // One word OUT to the voice-select port picks the voice and the register.
    pc::PortOut16(kBase + 0x102, 0x8105);
    EXPECT_EQ(pc::PortIn16(kBase + 0x104), 0x7800);
    // Address halves keep each other.
    Voice(5);
    Address(0x0A, 0xABCDE);
    EXPECT_EQ(Read16(0x8A), 0xABCDE >> 7);
    EXPECT_EQ(Read16(0x8B), (0xABCDE & 0x7F) << 9);
  });
}

TEST(GusRegisters, ResetStopsEveryVoiceAndTheIrqSourceNamesAVoiceThatHitItsEnd) {
  GusCard card;
  card.pc.Run([&] {
    RunCard();
    VoiceSetup v;
    v.control = 0x20;  // run once, end IRQ on
    v.current = 0;
    v.end = 4;
    Program(3, v);
    pc::Delay(1);
    Voice(3);
    EXPECT_EQ(Read8(0x80), 0x80 | 0x20 | 0x01);  // IRQ pending, stopped
    EXPECT_EQ(Read8(0x8F), 0x40 | 3);            // voice 3's end IRQ, and acknowledged
    EXPECT_EQ(Read8(0x8F), 0xE0);                // none left
    Write8(0x0C, 2);
    Write8(0x0E, 31);
    Write8(0x4C, 0x00);  // hold in reset
    Write8(0x4C, 0x03);
    EXPECT_EQ(Read8(0x80), 0x03);
    EXPECT_EQ(Read8(0x8C), 7);
    EXPECT_EQ(card.gus.ActiveVoices(), 14);
  });
}

// ---- Output timing ---------------------------------------------------------------------------

TEST(GusOutput, TheRateIs617400HzOverTheActiveVoicesAndAtLeastFourteen) {
  struct Case {
    std::uint8_t reg;
    double rateHz;
    std::size_t framesInOneSecond;  // frames due from the start to one second later, both ends
  };
  const Case cases[] = {
      {13, 44100.0, 44101}, {0, 44100.0, 44101},  {0xCD, 44100.0, 44101},
      {19, 30870.0, 30871}, {27, 22050.0, 22051}, {31, 19293.75, 19294},
  };
  for (const Case& c : cases) {
    GusCard card;
    card.pc.Run([&] {
      Write8(0x0E, c.reg);
      Write8(0x4C, 0x03);
      pc::Delay(1000);
      card.Finish();
    });
    ASSERT_FALSE(card.blocks.empty());
    EXPECT_EQ(card.blocks.front().rateHz, c.rateHz) << int(c.reg);
    EXPECT_EQ(card.blocks.front().channels, 2);
    EXPECT_EQ(card.left.size(), c.framesInOneSecond) << int(c.reg);
  }
}

TEST(GusOutput, BlocksFollowEachOtherStampedWithTheirFirstFrame) {
  GusCard card;
  std::uint64_t start = 0;
  card.pc.Run([&] {
    RunCard();
    start = card.pc.machine.Now();
    pc::Delay(100);
    card.Finish();
  });
  ASSERT_GT(card.blocks.size(), 10u);
  std::uint64_t frame = 0;
  for (const pc::SoundBlock& block : card.blocks) {
    // Frame k is due at the first machine tick at or after k / 44100 s.
    EXPECT_EQ(block.time, start + (frame * pc::kTimerHz + 44099) / 44100);
    frame += block.frames;
  }
  EXPECT_EQ(card.blocks.front().frames, pc::kGusBlockFrames);
}

TEST(GusOutput, ANewVoiceCountChangesTheRateFromTheNextFrameOn) {
  GusCard card;
  std::uint64_t change = 0;
  card.pc.Run([&] {
    RunCard();
    pc::Delay(20);
    Write8(0x0E, 31);  // 32 voices: 19293.75 Hz
    change = card.pc.machine.Now();
    pc::Delay(20);
    card.Finish();
  });
  std::size_t i = 0;
  while (i < card.blocks.size() && card.blocks[i].rateHz == 44100.0) ++i;
  ASSERT_GT(i, 0u);
  ASSERT_LT(i, card.blocks.size());
  const pc::SoundBlock& last = card.blocks[i - 1];
  const pc::SoundBlock& first = card.blocks[i];
  EXPECT_EQ(first.rateHz, 19293.75);
  // The old rate's last frame is at or before the change, the new rate's first one after it,
  // one old frame period after that last frame.
  const std::uint64_t lastFrame = last.time + (std::uint64_t(last.frames - 1) * pc::kTimerHz) / 44100;
  EXPECT_LE(lastFrame, change);
  EXPECT_GT(first.time, change);
  EXPECT_NEAR(double(first.time - lastFrame), double(pc::kTimerHz) / 44100, 1.0);
  for (std::size_t k = i; k < card.blocks.size(); ++k) EXPECT_EQ(card.blocks[k].rateHz, 19293.75);
}

TEST(GusOutput, HeldInResetItMakesNothingAndWithTheDacOffSilenceWhileVoicesRun) {
  GusCard card;
  card.pc.Run([&] {
    for (std::uint32_t a = 0; a < 64; ++a) Poke(a, 40);
    VoiceSetup v;
    v.control = 0x08;
    v.end = 64;
    Program(0, v);
    pc::Delay(50);
    card.Finish();
    EXPECT_TRUE(card.blocks.empty());  // power-on: held in reset
    Write8(0x4C, 0x01);                // running, DAC off
    Program(0, v);
    Address(0x0A, 10);
    pc::Delay(1);
    Voice(0);
    EXPECT_GT(Read16(0x8B) >> 9, 10);  // the voice moves on
    card.Finish();
    ASSERT_FALSE(card.left.empty());
    for (std::int16_t s : card.left) ASSERT_EQ(s, 0);
    card.left.clear();
    Write8(0x4C, 0x03);  // DAC on
    pc::Delay(1);
    card.Finish();
    ASSERT_FALSE(card.left.empty());
    EXPECT_EQ(card.left.back(), 40 * 256 / 2);
  });
}

TEST(GusOutput, ARegisterWriteLandsOnTheFirstFrameAfterItsMachineTime) {
  GusCard card;
  std::uint64_t start = 0, change = 0;
  card.pc.Run([&] {
    for (std::uint32_t a = 0; a < 64; ++a) Poke(a, 64);
    RunCard();
    start = card.pc.machine.Now();
    VoiceSetup v;
    v.control = 0x08;
    v.end = 64;
    Program(0, v);
    pc::Delay(3);
    Write16(0x09, 0xE000);  // a quarter
    change = card.pc.machine.Now();
    pc::Delay(3);
    card.Finish();
  });
  const std::size_t first = std::size_t((change - start) * 44100 / pc::kTimerHz) + 1;
  ASSERT_GT(card.left.size(), first + 1);
  EXPECT_EQ(card.left[first - 1], 64 * 256 / 2);
  EXPECT_EQ(card.left[first], 64 * 256 / 4);
}

// ---- Voices ----------------------------------------------------------------------------------

TEST(GusVoice, TheEndAddressIsABoundaryThatLoopsStopsTurnsOrRollsOver) {
  struct Case {
    const char* name;
    VoiceSetup voice;
    std::vector<int> addresses;  // the address played by each frame; -1 once silent
  };
  auto setup = [](std::uint8_t control, std::uint32_t start, std::uint32_t end, std::uint32_t current,
                  std::uint16_t frequency = 1024, std::uint8_t ramp = 0x03) {
    VoiceSetup v;
    v.control = control;
    v.start = start;
    v.end = end;
    v.current = current;
    v.frequency = frequency;
    v.rampControl = ramp;
    return v;
  };
  // Going up the boundary is reached at the end address or past it, going down at the start
  // address or below it; the step past it carries into the loop.
  const Case cases[] = {
      {"once, up to the byte before the end", setup(0x00, 0, 6, 2), {2, 3, 4, 5, -1, -1}},
      {"once, two addresses a frame, onto the end", setup(0x00, 0, 6, 2, 2048), {2, 4, -1, -1}},
      {"once, two addresses a frame, past the end", setup(0x00, 0, 7, 2, 2048), {2, 4, 6, -1, -1}},
      {"loop: start to end - 1", setup(0x08, 3, 6, 0), {0, 1, 2, 3, 4, 5, 3, 4, 5, 3}},
      {"loop, two addresses a frame", setup(0x08, 1, 6, 0, 2048), {0, 2, 4, 1, 3, 5, 2, 4, 1}},
      {"loop, going down: end to start + 1", setup(0x48, 3, 6, 5), {5, 4, 6, 5, 4, 6, 5}},
      {"once, going down to the byte after the start", setup(0x40, 2, 10, 6), {6, 5, 4, 3, -1, -1}},
      {"bidirectional loop turns at both addresses", setup(0x18, 3, 6, 0), {0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 4, 5, 6, 5}},
      {"bidirectional loop, going down", setup(0x58, 3, 6, 5), {5, 4, 3, 4, 5, 6, 5, 4, 3}},
      {"rollover carries on past the end", setup(0x00, 0, 6, 4, 1024, 0x07), {4, 5, 6, 7, 8, 9}},
      {"rollover carries on past the start", setup(0x40, 3, 6, 5, 1024, 0x07), {5, 4, 3, 2, 1, 0}},
      {"a loop goes before rollover", setup(0x08, 3, 6, 4, 1024, 0x07), {4, 5, 3, 4, 5, 3}},
  };
  for (const Case& c : cases) {
    GusCard card;
    card.pc.Run([&] {
      for (std::uint32_t a = 0; a < 32; ++a) Poke(a, std::uint8_t(a + 1));
      RunCard();
      Program(0, c.voice);
      pc::Delay(2);
      card.Finish();
    });
    // The program's writes take a few frames; the voice starts at the first non-zero frame.
    std::size_t at = 0;
    while (at < card.left.size() && card.left[at] == 0) ++at;
    ASSERT_GE(card.left.size(), at + c.addresses.size()) << c.name;
    for (std::size_t i = 0; i < c.addresses.size(); ++i) {
      const int expected = c.addresses[i] < 0 ? 0 : (c.addresses[i] + 1) * 256 / 2;
      EXPECT_EQ(card.left[at + i], expected) << c.name << ", frame " << i;
    }
  }
}

// Frequency of a voice's sound from its rising zero crossings (interpolated between frames).
double MeasureHz(const std::vector<std::int16_t>& s, double rateHz) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = 1; i < s.size(); ++i)
    if (s[i - 1] < 0 && s[i] >= 0) {
      last = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
      if (first < 0) first = last;
      ++crossings;
    }
  return crossings > 1 ? (crossings - 1) * rateHz / (last - first) : 0;
}

TEST(GusVoice, ALoopOf32BytesSoundsAtTheRateTimesTheStepOver32) {
  struct Case {
    std::uint8_t voicesLess1;
    std::uint16_t frequency;
  };
  const Case cases[] = {{13, 1024}, {13, 190}, {19, 1024}, {31, 3000}};
  for (const Case& c : cases) {
    GusCard card;
    card.pc.Run([&] {
      // One period of a sine at 100..131, its first byte copied behind the loop for the blend.
      for (std::uint32_t a = 0; a <= 32; ++a)
        Poke(100 + a, std::uint8_t(std::lround(100 * std::sin(2 * std::numbers::pi * (a % 32) / 32.0))));
      Write8(0x0E, c.voicesLess1);
      Write8(0x4C, 0x03);
      VoiceSetup v;
      v.control = 0x08;
      v.start = v.current = 100;
      v.end = 132;
      v.frequency = c.frequency;
      Program(0, v);
      pc::Delay(1000);
      card.Finish();
    });
    const double rateHz = 617400.0 / (c.voicesLess1 + 1);
    const double expected = rateHz * c.frequency / 1024 / 32;
    const double hz = MeasureHz(card.left, rateHz);
    ::testing::Test::RecordProperty("hz_" + std::to_string(c.voicesLess1 + 1) + "_" + std::to_string(c.frequency),
                                    std::to_string(hz));
    EXPECT_NEAR(hz, expected, expected * 0.0005) << int(c.voicesLess1 + 1) << " voices, FC " << c.frequency;
  }
}

TEST(GusVoice, StopsAtTheEndAddressAndSaysSo) {
  GusCard card;
  card.pc.Run([&] {
    RunCard();
    VoiceSetup v;
    v.end = 0x1234;
    v.current = 0x1200;
    v.frequency = 0x8000;  // 32 addresses a frame
    Program(7, v);
    pc::Delay(1);
    Voice(7);
    EXPECT_EQ(Read8(0x80) & 0x01, 0x01);
    EXPECT_EQ(Read16(0x8A), 0x1234 >> 7);
    EXPECT_EQ(Read16(0x8B), (0x1234 & 0x7F) << 9);
  });
}

TEST(GusVoice, BlendsNeighbouringBytesByThePositionsFraction) {
  GusCard card;
  card.pc.Run([&] {
    const std::int8_t bytes[] = {0, 64, -64, 0, 0};
    for (std::uint32_t a = 0; a < 5; ++a) Poke(a, std::uint8_t(bytes[a]));
    RunCard();
    VoiceSetup v;
    v.control = 0x08;
    v.start = 0;
    v.end = 4;
    v.current = 0;
    v.frequency = 256;  // a quarter address a frame
    Program(0, v);
    pc::Delay(2);
    card.Finish();
  });
  std::size_t at = 0;
  while (at < card.left.size() && card.left[at] == 0) ++at;
  // Half of 16384 * (1/4, 1/2, 3/4, 1), then on toward -16384 and back toward 0; the frame
  // at position 0 before these is 0 itself.
  const int expected[] = {2048, 4096, 6144, 8192, 4096, 0, -4096, -8192, -6144};
  ASSERT_GE(card.left.size(), at + std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(card.left[at + i], expected[i]) << "frame " << i;
}

TEST(GusVoice, SixteenBitDataIsReadAsWordsWithinTheVoicesBank) {
  GusCard card;
  card.pc.Run([&] {
    // Sample 2 of bank 1 is the word at byte 40004h.
    Poke(0x40004, 0x34);
    Poke(0x40005, 0x12);
    RunCard();
    VoiceSetup v;
    v.control = 0x04 | 0x08;
    v.start = 0x40002;
    v.current = 0x40002;
    v.end = 0x40003;
    v.frequency = 0;
    Program(0, v);
    pc::Delay(1);
    card.Finish();
  });
  EXPECT_EQ(card.left.back(), 0x1234 / 2);
}

// ---- Volume and pan --------------------------------------------------------------------------

// The outputs of a voice playing one byte (64: 16384) at each volume and pan.
std::vector<std::pair<int, int>> PlayConstant(const std::vector<std::pair<std::uint16_t, std::uint8_t>>& settings,
                                              std::uint8_t byte = 64) {
  std::vector<std::pair<int, int>> result;
  for (const auto& [volume, pan] : settings) {
    GusCard card;
    card.pc.Run([&] {
      Poke(0, byte);
      Poke(1, byte);
      RunCard();
      VoiceSetup v;
      v.frequency = 0;
      v.end = 1;
      v.volume = volume;
      v.pan = pan;
      Program(0, v);
      pc::Delay(1);
      card.Finish();
    });
    result.emplace_back(card.left.back(), card.right.back());
  }
  return result;
}

TEST(GusVolume, ExponentDoublesAndMantissaStepsLinearlyWithin) {
  struct Case {
    std::uint16_t reg;
    int left;  // 16384 * (256 + M) * 2^E / 2^24
  };
  const Case cases[] = {
      {0xFFF0, 16352}, {0xF000, 8192}, {0xF00F, 8192}, {0xE000, 4096},
      {0xF800, 12288}, {0xEB70, 7024}, {0x8000, 64},   {0x0000, 0},
  };
  std::vector<std::pair<std::uint16_t, std::uint8_t>> settings;
  for (const Case& c : cases) settings.emplace_back(c.reg, 0);
  const auto out = PlayConstant(settings);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(out[i].first, cases[i].left) << std::hex << cases[i].reg;
}

// The mix reaches the 16-bit output rounded to the nearest step, halves upward: at exponent 15
// a byte b at mantissa M gives b * (256 + M) / 2 exactly, a half step whenever that is odd.
TEST(GusOutput, TheSixteenBitOutputIsRoundedToTheNearestStep) {
  struct Case {
    std::uint8_t byte;
    std::uint16_t reg;
    int left;
  };
  const Case cases[] = {
      {1, 0xF000, 128},      // 128 exactly
      {1, 0xF010, 129},      // 128.5: up, where cutting off would give 128
      {1, 0xF030, 130},      // 129.5
      {0xFF, 0xF010, -128},  // -128.5: up too, where flooring would give -129
      {0xFF, 0xF030, -129},  // -129.5
  };
  for (const Case& c : cases) {
    const auto out = PlayConstant({{c.reg, 0}}, c.byte);
    EXPECT_EQ(out[0].first, c.left) << int(c.byte) << " at " << std::hex << c.reg;
  }
}

// Each side's drop in volume-register steps (left 0, 116, 141, 4095 at positions 0, 7, 8,
// 15; right the same from 15 down) comes off the volume before its conversion, so the level
// lands where the exponent and linear mantissa put the lowered volume: not the pure
// exponential's level, nor one fixed dB figure for every volume. A byte 64 (16384) at
// volume V - drop = E, M gives 16384 * (256 + M) * 2^E / 2^24; -90 dB and below is 0.
TEST(GusPan, EachSideLosesItsTableStepsBeforeTheVolumeConversion) {
  struct Case {
    std::uint16_t reg;
    std::uint8_t pan;
    int left, right;
  };
  const Case cases[] = {
      {0xF000, 0, 8192, 0},     // F00h: 0 dB / off
      {0xF000, 7, 6336, 5936},  // E8Ch, E73h: -2.23 / -2.80 dB
      {0xF000, 8, 5936, 6336},  // -2.80 / -2.23 dB
      {0xF000, 15, 0, 8192},    // off / 0 dB
      {0xF800, 0, 12288, 0},    // F80h: 0 dB / off
      {0xF800, 7, 8576, 7984},  // F0Ch, EF3h: -3.12 / -3.75 dB
      {0xF800, 8, 7984, 8576},  // -3.75 / -3.12 dB
      {0xF800, 15, 0, 12288},   // off / 0 dB
  };
  std::vector<std::pair<std::uint16_t, std::uint8_t>> settings;
  for (const Case& c : cases) settings.emplace_back(c.reg, c.pan);
  const auto out = PlayConstant(settings);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(out[i].first, cases[i].left) << std::hex << cases[i].reg << " pan " << int(cases[i].pan);
    EXPECT_EQ(out[i].second, cases[i].right) << std::hex << cases[i].reg << " pan " << int(cases[i].pan);
  }
}

TEST(GusPan, PositionsRunFromLeftToRightWithEqualPower) {
  std::vector<std::pair<std::uint16_t, std::uint8_t>> settings;
  for (std::uint8_t p = 0; p < 16; ++p) settings.emplace_back(0xFFF0, p);
  const auto out = PlayConstant(settings);
  const double full = 16352;
  EXPECT_EQ(out[0].first, 16352);
  EXPECT_EQ(out[0].second, 0);
  EXPECT_EQ(out[15].first, 0);
  EXPECT_EQ(out[15].second, 16352);
  for (int p = 0; p < 16; ++p) {
    EXPECT_EQ(out[p].first, out[15 - p].second) << p;  // mirror images
    if (p > 0) {
      EXPECT_LT(out[p].first, out[p - 1].first) << p;
    }
    // Left about sqrt((15 - p) / 15) of full: the table is exact on the ideal logarithmic
    // scale, which the piecewise-linear mantissa follows within 0.6 dB.
    const double expected = full * std::sqrt((15.0 - p) / 15.0);
    if (p < 15) {
      EXPECT_NEAR(20 * std::log10(out[p].first / expected), 0.0, 0.6) << p;
    }
  }
}

}  // namespace
