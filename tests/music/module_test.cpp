// The module loader: both layouts, the refused marks, the header rules, the period
// conversion, and the limits that keep a malformed module inside the model.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/music/music_fixture.h"

namespace {

using test::ModWriter;
using test::VirtualPc;

// Loads `w` on the port DAC; returns LoadModule's result (and the error it left).
std::uint16_t Load(const ModWriter& w, const std::string& name, std::string* error = nullptr,
                   const pc::MachineConfig& config = {}, std::vector<std::string>* runErrors = nullptr) {
  VirtualPc pc(w.WriteTo(name), config);
  std::uint16_t result = 0xFFFF;
  pc.Run([&] {
    InitSoundDevice(kDevicePortDac, kPortDacPort);
    result = LoadModule("test.mod");
    if (error) *error = LoadModuleError();
  });
  if (runErrors) *runErrors = pc.errors;
  return result;
}

TEST(ModuleLoader, ReadsBothLayouts) {
  struct Case {
    const char* mark;
    int sampleCount;
    std::uint16_t loopStart, loopLength;  // of header words 100 and 50
  };
  for (const Case& c : {Case{"M.K.", 31, 200, 100}, Case{"FLT4", 31, 200, 100}, Case{"", 15, 100, 50}}) {
    ModWriter w;
    w.mark = c.mark;
    w.samples[0].data = test::Square(400);
    w.samples[0].loopStart = 100;
    w.samples[0].loopLength = 50;
    w.samples[2].data = test::Square(64);
    w.Cell(0, 5, 2, 500, 3, 0xC, 0x20);
    // In the 15-sample layout, offset 1080 lies in pattern 0 (row 30, channel 0): any
    // bytes there that are not a mark leave the layout as it is.
    if (c.sampleCount == 15) w.Cell(0, 30, 0, 0x4B2, 0x1E, 0xE, 0x2E);
    test::WithSong(w, std::string("layout-") + (c.sampleCount == 15 ? "15" : c.mark), [&c] {
      EXPECT_EQ(SampleCount, c.sampleCount);
      EXPECT_EQ(Samples[0].Length, 400);
      EXPECT_EQ(Samples[0].LoopStart, c.loopStart);
      EXPECT_EQ(Samples[0].LoopLength, c.loopLength);
      EXPECT_TRUE(Samples[0].Looped);
      EXPECT_EQ(Samples[0].PlayEnd, c.loopStart + c.loopLength);
      EXPECT_EQ(Samples[2].Length, 64);
      EXPECT_EQ(Samples[2].Data[0], 100);
      EXPECT_EQ(Samples[2].Data[63], -100);
      const PatternCell& cell = Patterns[0][5 * 4 + 2];
      EXPECT_EQ(cell.Sample, 3);
      EXPECT_EQ(cell.Note, 11);
      EXPECT_EQ(cell.Effect, 0xC);
      EXPECT_EQ(cell.Param, 0x20);
    });
  }
}

TEST(ModuleLoader, RefusesModulesOfMoreChannelsAndEmptySongs) {
  const std::pair<const char*, const char*> marks[] = {
      {"6CHN", "a 6CHN module has more than four channels"},
      {"8CHN", "an 8CHN module has more than four channels"},
      {"FLT8", "an FLT8 module has more than four channels"},
  };
  for (const auto& [mark, why] : marks) {
    ModWriter w;
    w.mark = mark;
    std::string error;
    EXPECT_EQ(Load(w, std::string("refused-") + mark, &error), 0) << mark;
    EXPECT_EQ(error, why);
  }
  ModWriter empty;
  empty.songLength = 0;
  std::string error;
  EXPECT_EQ(Load(empty, "length-0", &error), 0);
  EXPECT_EQ(error, "the song length is 0");
  EXPECT_EQ(Load(empty, "missing", &error), 0);  // the file of another folder is not there
  VirtualPc pc("/nonexistent-folder");
  pc.Run([&] {
    InitSoundDevice(kDevicePortDac, kPortDacPort);
    EXPECT_EQ(LoadModule("nothing.mod"), 0);
    EXPECT_STREQ(LoadModuleError(), "cannot open the file: No such file or directory");
  });
  EXPECT_TRUE(pc.errors.empty());
}

// What is not a plain file is refused at once, with what it is: a folder, and a FIFO (whose
// open would wait for a writer for ever).
TEST(ModuleLoader, RefusesAFolderOrAPipeWithoutWaiting) {
  const std::string folder = ModWriter().WriteTo("not-plain");
  std::filesystem::create_directory(folder + "/folder.mod");
  ::mkfifo((folder + "/pipe.mod").c_str(), 0600);
  VirtualPc pc(folder);
  pc.Run([&] {
    InitSoundDevice(kDevicePortDac, kPortDacPort);
    EXPECT_EQ(LoadModule("folder.mod"), 0);
    EXPECT_STREQ(LoadModuleError(), "cannot open the file: a folder, not a file");
    EXPECT_EQ(LoadModule("pipe.mod"), 0);
    EXPECT_STREQ(LoadModuleError(), "cannot open the file: not a plain file (a pipe or a device)");
  });
  EXPECT_TRUE(pc.errors.empty());
}

TEST(ModuleLoader, SampleHeaderRules) {
  ModWriter w;
  w.samples[0].data = test::Square(64);
  w.samples[0].volume = 99;      // stored as 64
  w.samples[0].finetune = 0xF7;  // the high nibble is ignored
  w.samples[1].data = test::Square(64);
  w.samples[1].loopLength = 1;  // 2 bytes: no loop
  w.samples[2].data = test::Square(64);
  w.samples[2].loopLength = 2;  // 4 bytes: looped
  w.samples[3].data = test::Square(64);
  w.samples[3].loopStart = 16;  // bytes 32..95 of 64: the loop is cut at the end
  w.samples[3].loopLength = 32;
  w.samples[4].data = test::Square(64);
  w.samples[4].loopStart = 40;  // starts past the data: no loop
  w.samples[4].loopLength = 8;
  w.samples[5].loopLength = 8;  // an empty sample: no loop, PlayEnd 1
  test::WithSong(w, "headers", [] {
    EXPECT_EQ(Samples[0].Volume, 64);
    EXPECT_EQ(Samples[0].Finetune, 7);
    EXPECT_FALSE(Samples[1].Looped);
    EXPECT_EQ(Samples[1].PlayEnd, 64);
    EXPECT_TRUE(Samples[2].Looped);
    EXPECT_EQ(Samples[2].PlayEnd, 4);
    EXPECT_EQ(Samples[3].LoopStart, 32);
    EXPECT_EQ(Samples[3].LoopLength, 32);
    EXPECT_EQ(Samples[3].PlayEnd, 64);
    EXPECT_FALSE(Samples[4].Looped);
    EXPECT_EQ(Samples[4].PlayEnd, 64);
    EXPECT_EQ(Samples[5].Length, 0);
    EXPECT_EQ(Samples[5].Data, nullptr);
    EXPECT_EQ(Samples[5].PlayEnd, 1);
  });
}

// The 15-sample layout counts its loops in bytes: a loop of three bytes or more loops (the
// shortest a tracker saves), two bytes or fewer is none; a loop that starts at or past the
// sample's end is none, and one that runs past it is cut at the end, to three bytes here.
TEST(ModuleLoader, ALoopOfThreeBytesLoopsAndOneOfTwoDoesNot) {
  struct Case {
    std::uint16_t loopStart, loopLength;  // as stored, in bytes
    bool looped;
    std::uint16_t start, length, playEnd;
  };
  const Case cases[] = {
      {10, 3, true, 10, 3, 13},  {10, 2, false, 10, 2, 64}, {61, 8, true, 61, 3, 64},
      {62, 8, false, 62, 2, 64}, {64, 8, false, 0, 0, 64},  {0, 64, true, 0, 64, 64},
  };
  for (const Case& c : cases) {
    ModWriter w;
    w.mark = "";
    w.samples[0].data = test::Square(64);
    w.samples[0].loopStart = c.loopStart;
    w.samples[0].loopLength = c.loopLength;
    test::WithSong(w, "byte-loops", [&c] {
      ASSERT_EQ(SampleCount, 15);
      EXPECT_EQ(Samples[0].Looped, c.looped) << c.loopStart << "+" << c.loopLength;
      EXPECT_EQ(Samples[0].LoopStart, c.start) << c.loopStart << "+" << c.loopLength;
      EXPECT_EQ(Samples[0].LoopLength, c.length) << c.loopStart << "+" << c.loopLength;
      EXPECT_EQ(Samples[0].PlayEnd, c.playEnd) << c.loopStart << "+" << c.loopLength;
    });
  }
}

TEST(ModuleLoader, LongSamplesKeepTheirFirst65528BytesAndTheNextSampleItsOwnBytes) {
  // Sample 1 claims 0xFFFF words (131070 bytes, past 16 bits when doubled) with a loop of
  // 0x9000 words; sample 2 follows it in the file.
  ModWriter w;
  w.samples[0].data = std::vector<std::int8_t>(131070, 5);
  w.samples[0].loopStart = 0x100;
  w.samples[0].loopLength = 0x9000;
  w.samples[1].data = test::Square(32, 32, 77);
  pc::MachineConfig big;
  big.heapBytes = 1 << 20;
  VirtualPc pc(w.WriteTo("long-sample"), big);
  pc.Run([&] {
    InitSoundDevice(kDevicePortDac, kPortDacPort);
    ASSERT_EQ(LoadModule("test.mod"), 1) << LoadModuleError();
    EXPECT_EQ(Samples[0].Length, 65528);
    EXPECT_EQ(Samples[0].LoopStart, 0x200);
    EXPECT_EQ(Samples[0].LoopStart + Samples[0].LoopLength, 65528);
    EXPECT_EQ(Samples[1].Length, 32);
    EXPECT_EQ(Samples[1].Data[0], 77);
  });
}

TEST(ModuleLoader, PatternCountAndOrderLimits) {
  // Pattern 9 named only past the song length is still read: the samples come after it.
  ModWriter w;
  w.orders = {0, 1, 0, 0, 9};
  w.songLength = 2;
  w.samples[0].data = test::Square(32, 32, 33);
  w.Cell(9, 0, 0, 428, 1);
  test::WithSong(w, "pattern-9", [] {
    EXPECT_EQ(PatternCount, 10);
    EXPECT_EQ(Patterns[9][0].Note, 13);
    EXPECT_EQ(Samples[0].Data[0], 33);
  });
  // An order byte of 100 is refused; a song length of 200 is the whole order table.
  ModWriter many;
  many.orders = {0, 100};
  std::string error;
  EXPECT_EQ(Load(many, "order-100", &error), 0);
  EXPECT_NE(error.find("pattern 100"), std::string::npos) << error;
  ModWriter longSong;
  longSong.songLength = 200;
  test::WithSong(longSong, "length-200", [] { EXPECT_EQ(SongLength, 128); });
}

TEST(ModuleLoader, PeriodsBecomeNotes) {
  const std::pair<std::uint16_t, std::uint8_t> cases[] = {{856, 1},  {900, 1},  {500, 11}, {480, 11},
                                                          {113, 36}, {114, 36}, {120, 35}, {119, 36},
                                                          {100, 0},  {0, 0},    {4095, 1}};
  for (const auto& [period, note] : cases) EXPECT_EQ(NoteOfPeriod(period), note) << period;
}

TEST(ModuleLoader, PeriodTableRowsRunAsTheFinetunesDo) {
  // Row 8 (finetune -8) is row 0 one semitone lower; every row falls; the ends of the rows
  // the tables name.
  for (int n = 0; n + 1 < 36; ++n) EXPECT_EQ(PeriodTable[8 * 36 + n + 1], PeriodTable[n]);
  for (int r = 0; r < 16; ++r)
    for (int n = 0; n + 1 < 36; ++n) EXPECT_GT(PeriodTable[r * 36 + n], PeriodTable[r * 36 + n + 1]);
  EXPECT_EQ(PeriodTable[36], 850);
  EXPECT_EQ(PeriodTable[36 + 35], 113);
  EXPECT_EQ(PeriodTable[7 * 36], 814);
  EXPECT_EQ(PeriodTable[7 * 36 + 35], 108);
  EXPECT_EQ(PeriodTable[15 * 36], 862);
  EXPECT_EQ(PeriodTable[15 * 36 + 35], 114);
  EXPECT_EQ(PeriodTable[2], 762);
}

TEST(ModuleLoader, MemoryAndTruncation) {
  // A heap too small for the sample: refused with the sample named.
  ModWriter w;
  w.samples[3].data = std::vector<std::int8_t>(40000, 1);
  pc::MachineConfig small;
  small.heapBytes = 32 * 1024;
  std::string error;
  EXPECT_EQ(Load(w, "small-heap", &error, small), 0);
  EXPECT_EQ(error, "not enough memory for sample 4 (40000 bytes)");
  // A file that ends inside its sample data stops the program with the read error.
  ModWriter cut;
  cut.samples[0].data = test::Square(256);
  cut.truncateBy = 10;
  std::vector<std::string> runErrors;
  EXPECT_EQ(Load(cut, "truncated", nullptr, {}, &runErrors), 0xFFFF);
  ASSERT_EQ(runErrors.size(), 1u);
  EXPECT_NE(runErrors[0].find("Runtime error 100"), std::string::npos) << runErrors[0];
  EXPECT_NE(runErrors[0].find("test.mod"), std::string::npos) << runErrors[0];
}

}  // namespace
