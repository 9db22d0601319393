// The emulated PC at the port level: the bus, the timer and its interrupt, the VGA's DAC and
// status port, the keyboard buffer, the heap, files and clocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/pc.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::VirtualPc;

TEST(Bus, UnmappedPortsReadFFAndRecorderSeesEveryAccess) {
  VirtualPc pc;
  std::vector<pc::PortAccess> seen;
  pc.machine.bus.recorder = [&](const pc::PortAccess& a) { seen.push_back(a); };
  pc.Run([] {
    EXPECT_EQ(pc::PortIn8(0x2A0), 0xFF);
    EXPECT_EQ(pc::PortIn16(0x2A0), 0xFFFF);   // two byte reads on a byte-wide bus
    pc::PortOut8(0x2A0, 0x12);       // lost, no fault
    pc::PortOut16(0x3C8, 0x0005);    // split: 05h to 3C8h, 00h to 3C9h
  });
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_FALSE(seen[0].write);
  EXPECT_EQ(seen[2].port, 0x2A1);
  EXPECT_EQ(seen[4].port, 0x3C8);
  EXPECT_EQ(seen[4].value, 0x05);
  EXPECT_EQ(seen[5].port, 0x3C9);
  EXPECT_EQ(seen[5].value, 0x00);
  EXPECT_LT(seen[0].time, seen[5].time);  // every access costs machine time
}

// ---- Timer ---------------------------------------------------------------------------------

TEST(Timer, PowersOnAtTheBiosRateAndTheBiosHandlerCountsTheClock) {
  VirtualPc pc;
  EXPECT_EQ(pc.machine.pit.Period(), 65536u);
  const std::uint32_t before = pc.machine.biosTicks;
  pc.Run([] { pc::Delay(1000); });
  // 18.2065 interrupts a second.
  EXPECT_EQ(pc.machine.biosTicks - before, 18u);
}

// Interrupts counted by a handler of our own, which sends the end-of-interrupt itself.
int g_interrupts = 0;
void CountingHandler() {
  ++g_interrupts;
  pc::PortOut8(0x20, 0x20);
}

TEST(Timer, NewCountWithoutModeCommandTakesEffectAndSetsTheInterruptRate) {
  VirtualPc pc;
  g_interrupts = 0;
  pc.Run([] {
    pc::SetTimerVector(CountingHandler);
    // Count 54, low then high byte, no mode command, then a latch command: 22096 Hz.
    pc::PortOut8(0x40, 54);
    pc::PortOut8(0x40, 0);
    pc::PortOut8(0x43, 0x00);
    pc::Delay(200);     // the new count is taken at the end of the running half-period
    g_interrupts = 0;
    pc::Delay(1000);
  });
  EXPECT_EQ(pc.machine.pit.Period(), 54u);
  EXPECT_NEAR(g_interrupts, 22096, 2);
}

TEST(Timer, ModeCommandLatchAndCountReadBack) {
  VirtualPc pc;
  pc.Run([&] {
    pc::PortOut8(0x43, 0x34);          // counter 0, low then high, mode 2
    pc::PortOut8(0x40, 0xB4);
    pc::PortOut8(0x40, 0xB4);          // count B4B4h starts a new period at once
    pc::PortOut8(0x43, 0x00);          // latch
    const std::uint64_t latchedAt = pc.machine.Now();
    pc::Delay(1);                      // counting goes on; the latch holds
    const int low = pc::PortIn8(0x40);
    const int high = pc::PortIn8(0x40);
    const int count = low | high << 8;
    EXPECT_LE(count, 0xB4B4);
    EXPECT_GE(count, 0xB4B4 - 8);
    (void)latchedAt;
    // After both bytes the latch follows the counter again: a fresh read is lower.
    pc::PortOut8(0x43, 0x00);
    const int again = pc::PortIn8(0x40) | pc::PortIn8(0x40) << 8;
    EXPECT_LT(again, count - 1000);    // a millisecond is about 1193 counts
  });
  EXPECT_EQ(pc.machine.pit.state.mode, 2);
  EXPECT_NEAR(pc.machine.pit.RateHz(), 25.8, 0.05);
}

TEST(Timer, LatchTwiceBeforeReadingKeepsTheFirstValue) {
  VirtualPc pc;
  pc.Run([] {
    pc::PortOut8(0x43, 0x00);
    pc::Delay(2);
    pc::PortOut8(0x43, 0x00);          // ignored: the first latch is not read yet
    const int first = pc::PortIn8(0x40) | pc::PortIn8(0x40) << 8;
    pc::PortOut8(0x43, 0x00);
    const int second = pc::PortIn8(0x40) | pc::PortIn8(0x40) << 8;
    // The counter runs through the 65536 period by 2 (mode 3): 2 ms are about 4770 counts.
    EXPECT_GT((first - second + 65536) % 65536, 4000);
  });
}

TEST(Timer, InterruptsOffHoldDeliveryBackAndOneRequestIsKept) {
  VirtualPc pc;
  g_interrupts = 0;
  pc.Run([] {
    pc::SetTimerVector(CountingHandler);
    const bool wereOn = pc::DisableInterrupts();
    EXPECT_TRUE(wereOn);
    pc::Delay(300);                    // about 5 timer periods pass
    EXPECT_EQ(g_interrupts, 0);
    pc::RestoreInterrupts(true);       // the one held request arrives at once
    EXPECT_EQ(g_interrupts, 1);
  });
}

int g_unacknowledged = 0;
void HandlerWithoutEoi() { ++g_unacknowledged; }

TEST(Timer, AHandlerThatSendsNoEndOfInterruptGetsNoMore) {
  VirtualPc pc;
  g_unacknowledged = 0;
  pc.Run([] {
    pc::SetTimerVector(HandlerWithoutEoi);
    pc::Delay(500);
  });
  EXPECT_EQ(g_unacknowledged, 1);
}

TEST(Timer, VectorHoldsTheBiosHandlerUntilAProgramInstallsItsOwn) {
  VirtualPc pc;
  pc.Run([] {
    EXPECT_EQ(pc::GetTimerVector(), &pc::BiosTimerHandler);
    pc::SetTimerVector(CountingHandler);
    EXPECT_EQ(pc::GetTimerVector(), &CountingHandler);
  });
}

// ---- VGA -----------------------------------------------------------------------------------

TEST(Dac, WriteIndexAutoIncrementsAndKeepsSixBits) {
  VirtualPc pc;
  pc.Run([] {
    pc::VideoBiosSetMode(0x13);
    pc::PortOut8(0x3C8, 255);
    for (std::uint8_t v : {0x41, 0x82, 0xFF, 1, 2, 3}) pc::PortOut8(0x3C9, v);  // 255, then 0
    pc::PortOut8(0x3C7, 255);
    EXPECT_EQ(pc::PortIn8(0x3C9), 0x01);   // 41h keeps its low six bits
    EXPECT_EQ(pc::PortIn8(0x3C9), 0x02);
    EXPECT_EQ(pc::PortIn8(0x3C9), 0x3F);
    EXPECT_EQ(pc::PortIn8(0x3C9), 1);      // the read index moved on to entry 0
    EXPECT_EQ(pc::PortIn8(0x3C7), 3);      // DAC state: reading
    EXPECT_EQ(pc::PortIn8(0x3C8), 1);      // the write index wrapped to 1
  });
}

TEST(Dac, TheReadIndexMovesOnAfterThreeComponents) {
  // One index write, then two whole entries read: 10's red, green, blue, then 11's.
  VirtualPc pc;
  pc.Run([] {
    pc::PortOut8(0x3C8, 10);
    for (std::uint8_t v : {1, 2, 3, 4, 5, 6}) pc::PortOut8(0x3C9, v);
    pc::PortOut8(0x3C7, 10);
    for (std::uint8_t want : {1, 2, 3, 4, 5, 6}) EXPECT_EQ(pc::PortIn8(0x3C9), want);
    // A new read index starts at red again, even in the middle of an entry.
    pc::PortOut8(0x3C7, 11);
    EXPECT_EQ(pc::PortIn8(0x3C9), 4);
    pc::PortOut8(0x3C7, 10);
    EXPECT_EQ(pc::PortIn8(0x3C9), 1);
  });
}

TEST(Dac, WritingAnIndexRestartsTheColourPhase) {
  VirtualPc pc;
  pc.Run([] {
    pc::PortOut8(0x3C8, 10);
    pc::PortOut8(0x3C9, 5);                // red only
    pc::PortOut8(0x3C8, 20);
    pc::PortOut8(0x3C9, 7);
    pc::PortOut8(0x3C9, 8);
    pc::PortOut8(0x3C9, 9);
  });
  EXPECT_EQ(pc.machine.vga.state.dac[10 * 3], 5);
  EXPECT_EQ(pc.machine.vga.state.dac[20 * 3 + 0], 7);
  EXPECT_EQ(pc.machine.vga.state.dac[20 * 3 + 2], 9);
}

TEST(InputStatus, RetraceBitOnlyDuringTheTwoLinePulse) {
  VirtualPc pc;
  const pc::Vga& vga = pc.machine.vga;
  const std::uint64_t frame = 5;
  const std::uint64_t start = pc::RetraceStartTime(frame);
  const std::uint64_t end = pc::TimeOfLine(frame * pc::kLinesPerFrame + pc::kRetraceEndLine);
  EXPECT_EQ(vga.Status(start - 1) & 8, 0);
  EXPECT_EQ(vga.Status(start) & 8, 8);
  EXPECT_EQ(vga.Status(end - 1) & 8, 8);
  EXPECT_EQ(vga.Status(end) & 8, 0);
  EXPECT_NEAR(double(end - start), 2 * 37.916, 1.0);             // 63.6 microseconds
  // 70.0863 frames a second: 17024.47 ticks a frame.
  EXPECT_NEAR(double(pc::RetraceStartTime(frame + 1000) - start) / 1000.0, 17024.47, 0.01);
  // Display disabled from line 400 to the end of the frame.
  EXPECT_EQ(vga.Status(pc::TimeOfLine(frame * 449 + 399)) & 1, 0);
  EXPECT_EQ(vga.Status(pc::TimeOfLine(frame * 449 + 400)) & 1, 1);
  EXPECT_EQ(vga.Status(pc::TimeOfLine(frame * 449 + 449)) & 1, 0);
}

TEST(ScanOut, EachFrameShowsWhatWasWrittenBeforeItsDisplayBegan) {
  VirtualPc pc;
  std::vector<std::pair<int, int>> shown;   // (pixel 0, red of entry 7) of each frame
  std::vector<std::uint64_t> times;
  pc.backend.onFrame = [&](const pc::Frame& f) {
    shown.emplace_back(f.pixels[0], f.palette[7 * 3]);
    times.push_back(f.time);
  };
  pc.Run([&] {
    pc::VideoBiosSetMode(0x13);
    std::uint8_t* screen = pc::VideoMemory();
    pc::EndOfFrame();                       // a retrace starts: the blank before a display
    screen[0] = 7;
    screen[64000] = 99;                     // beyond the shown bytes
    pc::PortOut8(0x3C8, 7);
    pc::PortOut8(0x3C9, 33);                // written in the blank: shown in this frame
    pc::Delay(5);
    pc::PortOut8(0x3C8, 7);
    pc::PortOut8(0x3C9, 11);                // written during the display: in the next one
    pc::EndOfFrame();
    pc::Delay(2);
  });
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2], std::make_pair(7, 33));
  EXPECT_EQ(shown.back(), std::make_pair(7, 11));
  // A frame's display begins 37 lines after its retrace, once a refresh.
  const std::uint64_t last = times.back();
  EXPECT_EQ(last, pc::TimeOfLine(pc::LineAt(last)));
  EXPECT_EQ(pc::LineAt(last) % pc::kLinesPerFrame, 0u);
  EXPECT_NEAR(double(last - times[times.size() - 2]), 17024.47, 1.0);
}

TEST(EndOfFrame, AFrameWithoutARetraceOfItsOwnLastsOneRefresh) {
  VirtualPc pc;
  pc.Run([&] {
    pc::EndOfFrame();
    const std::uint64_t first = pc.machine.Now();
    pc::EndOfFrame();
    const std::uint64_t second = pc.machine.Now();
    EXPECT_NEAR(double(second - first), 17024.47, 2.0);
    pc::Delay(100);                         // seven retraces pass: no further wait
    const std::uint64_t before = pc.machine.Now();
    pc::EndOfFrame();
    EXPECT_LT(pc.machine.Now() - before, 10u);
    // Retraces waited before a scene's first frame (its transition) are not the frame's own.
    pc::Delay(100);
    pc::BeginFrame();
    const std::uint64_t begun = pc.machine.Now();
    pc::EndOfFrame();
    EXPECT_GT(pc.machine.Now() - begun, 0u);
    EXPECT_TRUE(pc.machine.vga.Status(pc.machine.Now()) & 8);   // held to the next retrace
  });
}

TEST(VideoBios, ModeSetsClearTheirMemory) {
  VirtualPc pc;
  pc.Run([&] {
    pc::VideoBiosSetMode(0x13);
    pc::VideoMemory()[65535] = 1;
    pc::VideoBiosSetMode(0x13);
    EXPECT_EQ(pc::VideoMemory()[65535], 0);
    pc::ConsoleWriteLine("hello");
    pc::VideoBiosSetMode(3);
    EXPECT_EQ(test::TextRow(pc.machine, 0), "");
    EXPECT_EQ(pc.machine.vga.state.text[0], 0x0720);
  });
}

TEST(Console, LinesAppearAtTheCursorAndClearEmptiesTheScreen) {
  VirtualPc pc;
  pc.Run([&] {
    pc::ConsoleWriteLine("first");
    pc::ConsoleWriteLine("second");
    EXPECT_EQ(test::TextRow(pc.machine, 0), "first");
    EXPECT_EQ(test::TextRow(pc.machine, 1), "second");
    EXPECT_EQ(pc.machine.vga.state.cursorRow, 2);
    for (int i = 0; i < 30; ++i) pc::ConsoleWriteLine(("line " + std::to_string(i)).c_str());
    EXPECT_EQ(test::TextRow(pc.machine, 23), "line 29");   // the screen scrolled
    pc::ConsoleClear();
    EXPECT_EQ(test::TextRow(pc.machine, 23), "");
    EXPECT_EQ(pc.machine.vga.state.cursorRow, 0);
  });
}

// ---- Keyboard ------------------------------------------------------------------------------

TEST(Keyboard, PeekingNeverConsumesAndReadingWaitsForTheScript) {
  VirtualPc pc;
  pc.backend.ScheduleChar(pc::TicksFromMs(500), 'x');
  pc.Run([&] {
    EXPECT_FALSE(pc::BiosKeyAvailable());
    EXPECT_EQ(pc::BiosReadKey() & 0xFF, 'x');     // waits until 500 ms
    EXPECT_GE(pc.machine.Now(), pc::TicksFromMs(500));
  });
  pc.backend.ScheduleChar(pc.machine.Now() + 10, 'y');
  pc.Run([] {
    pc::Delay(1);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pc::BiosKeyAvailable());
    EXPECT_EQ(pc::BiosReadKey(), pc::KeyWordForChar('y'));
    EXPECT_FALSE(pc::BiosKeyAvailable());
  });
}

TEST(Keyboard, AKeyScheduledWhileTheProgramRunsArrivesOnTime) {
  VirtualPc pc;
  pc.Run([&] {
    pc::EndOfFrame();                        // at a retrace: nothing else is due for 1 ms
    pc::Delay(2);
    const std::uint64_t at = pc.machine.Now() + pc::TicksFromMs(3);
    pc.backend.ScheduleChar(at, 'k');        // as the capture does when the scroller starts
    pc::Delay(2);
    EXPECT_FALSE(pc::BiosKeyAvailable());
    pc::Delay(2);
    EXPECT_TRUE(pc::BiosKeyAvailable());
  });
}

TEST(Keyboard, WaitingForAKeyTheScriptNeverGivesEndsTheRun) {
  VirtualPc pc;
  EXPECT_EQ(pc.Run([] { pc::BiosReadKey(); }), 3);
  ASSERT_EQ(pc.errors.size(), 1u);
}

TEST(Keyboard, AFullBufferLosesFurtherPresses) {
  pc::Keyboard keyboard;
  for (int i = 0; i < pc::Keyboard::kCapacity; ++i) EXPECT_TRUE(keyboard.Push(std::uint16_t(i)));
  EXPECT_FALSE(keyboard.Push(99));
  EXPECT_EQ(keyboard.Pop(), 0);
}

// ---- Heap ----------------------------------------------------------------------------------

TEST(Heap, RoundsToSixteenBytesAndKnowsItsLargestFreeBlock) {
  pc::Heap heap;
  heap.Reset(256 * 1024);
  void* a = heap.Alloc(65535);
  void* b = heap.Alloc(65535);
  void* c = heap.Alloc(65535);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(heap.MaxAvail(), 65536u);
  EXPECT_FALSE(heap.Free(b, 100));          // not its size
  EXPECT_TRUE(heap.Free(b, 65535));
  EXPECT_EQ(heap.MaxAvail(), 65536u);       // two holes of 64 KB, not joined
  EXPECT_TRUE(heap.Free(c, 65535));
  EXPECT_EQ(heap.MaxAvail(), 3u * 65536u);  // b, c and the rest are one range again
  EXPECT_EQ(heap.FreeBytes(), 3u * 65536u);
}

TEST(Heap, ExhaustionEndsTheProgramWithTheOutOfMemoryReport) {
  pc::MachineConfig config;
  config.heapBytes = 200 * 1024;
  VirtualPc pc(".", config);
  int taken = 0;
  EXPECT_EQ(pc.Run([&] {
              for (;;) {
                pc::HeapAlloc(65535);
                ++taken;
              }
            }),
            203);
  EXPECT_EQ(taken, 3);
  ASSERT_EQ(pc.errors.size(), 1u);
  EXPECT_NE(pc.errors[0].find("203"), std::string::npos);
}

// ---- Files ---------------------------------------------------------------------------------

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("mode13-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "ten.bin", std::ios::binary) << "0123456789";
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

TEST_F(FilesTest, AnOutOfMemoryReportSaysWhereTheMemoryWent) {
  struct Case {
    const char* what;
    bool failWhileReading;   // the last request comes with the file still open
    std::string says;
  };
  const Case cases[] = {
      // A file's reading took the memory (a module's samples), then the program's own
      // request fails: the report names that file.
      {"after", false, "65535 bytes asked with 8192 bytes free; reading \"ten.bin\" took 196590 bytes"},
      {"during", true, "65535 bytes asked with 8192 bytes free, while reading \"ten.bin\""},
  };
  for (const Case& c : cases) {
    pc::MachineConfig config;
    config.heapBytes = 200 * 1024;
    VirtualPc pc(folder.string(), config);
    EXPECT_EQ(pc.Run([&] {
                pc::File* f = pc::FileOpen("ten.bin");
                for (int i = 0; i < 3; ++i) pc::HeapAlloc(65530);
                if (!c.failWhileReading) pc::FileClose(f);
                pc::HeapAlloc(65535);
              }),
              203)
        << c.what;
    ASSERT_EQ(pc.errors.size(), 1u) << c.what;
    EXPECT_EQ(pc.errors[0], "Runtime error 203: Heap overflow error (out of memory): " + c.says) << c.what;
  }
}

TEST_F(FilesTest, ReadsFromTheDataFolder) {
  VirtualPc pc(folder.string());
  pc.Run([] {
    pc::File* f = pc::FileOpen("ten.bin");
    EXPECT_EQ(pc::FileSize(f), 10u);
    char buffer[4] = {};
    pc::FileSeek(f, 6);
    pc::FileRead(f, buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    pc::FileClose(f);
  });
  EXPECT_TRUE(pc.errors.empty());
}

TEST_F(FilesTest, MissingAndShortFilesEndTheProgramNamingTheFile) {
  struct Case {
    const char* what;
    std::function<void()> program;
    int exitCode;
  };
  const Case cases[] = {
      {"missing", [] { pc::FileOpen("mess.tga"); }, 2},
      {"short",
       [] {
         char buffer[16];
         pc::FileRead(pc::FileOpen("ten.bin"), buffer, 16);
       },
       100},
  };
  for (const Case& c : cases) {
    VirtualPc pc(folder.string());
    EXPECT_EQ(pc.Run(c.program), c.exitCode) << c.what;
    ASSERT_EQ(pc.errors.size(), 1u) << c.what;
    EXPECT_NE(pc.errors[0].find(c.exitCode == 2 ? "mess.tga" : "ten.bin"), std::string::npos) << pc.errors[0];
  }
}

// ---- Clocks and the run time ---------------------------------------------------------------

TEST(Clock, RealTimeClockRunsWithMachineTimeInBcd) {
  pc::MachineConfig config;
  config.year = 1999;
  config.month = 12;
  config.day = 31;
  config.hours = 23;
  config.minutes = 59;
  config.seconds = 58;
  VirtualPc pc(".", config);
  pc.Run([] {
    pc::Delay(3000);
    const pc::RtcTime t = pc::BiosReadRtcTime();
    const pc::RtcDate d = pc::BiosReadRtcDate();
    EXPECT_EQ(t.hoursBcd, 0x00);
    EXPECT_EQ(t.minutesBcd, 0x00);
    EXPECT_EQ(t.secondsBcd, 0x01);
    EXPECT_EQ(d.centuryBcd, 0x20);
    EXPECT_EQ(d.yearBcd, 0x00);
    EXPECT_EQ(d.monthBcd, 0x01);
    EXPECT_EQ(d.dayBcd, 0x01);
  });
}

TEST(Clock, DosTimeIsTheBiosTickCountAndCanBeSet) {
  VirtualPc pc;
  pc.Run([] {
    pc::DosSetDate(2001, 2, 3);
    pc::DosSetTime(12, 34, 56, 0);
    pc::DosDateTime t = pc::DosGetDateTime();
    EXPECT_EQ(t.year, 2001);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 3);
    EXPECT_EQ(t.hours, 12);
    EXPECT_EQ(t.minutes, 34);
    EXPECT_EQ(t.seconds, 56);                 // to within the tick count's 55 ms
    EXPECT_LT(t.hundredths, 6);
    pc::Delay(2000);                          // 36 or 37 ticks of the BIOS handler
    t = pc::DosGetDateTime();
    EXPECT_NEAR(t.seconds + t.hundredths / 100.0, 58.0, 0.06);
    pc::DosSetTime(25, 0, 0, 0);              // refused: the time stays
    EXPECT_EQ(pc::DosGetDateTime().hours, 12);
  });
}

TEST(RunTime, RandomIsRepeatableAndCoversItsRange) {
  VirtualPc pc;
  std::vector<int> first, again, later, counts(4);
  pc.Run([&] {
    pc::Randomize();
    for (int i = 0; i < 4000; ++i) first.push_back(pc::Random(4));
    pc::Randomize();                          // the same clock: the same sequence
    for (int i = 0; i < 4000; ++i) again.push_back(pc::Random(4));
    pc::Delay(100);
    pc::Randomize();
    for (int i = 0; i < 4000; ++i) later.push_back(pc::Random(4));
    EXPECT_EQ(pc::Random(0), 0);
  });
  for (int v : first) ++counts[v];
  for (int c : counts) EXPECT_NEAR(c, 1000, 120);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, later);
}

}  // namespace
